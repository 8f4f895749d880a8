#include "interp/builtin_table.h"

#include "interp/interpreter.h"

#include <atomic>
#include <cstring>

#include "interp/name_hash.h"
#include "interp/program_changes.h"
#include "interp/value.h"

namespace {

BuiltinEntry g_table[kBuiltinCount + 1] = {
    // Mathematics (from row 1)
    {"log10", nullptr},
    {"log", nullptr},
    {"logbn", nullptr},
    {"sin", nullptr},
    {"cos", nullptr},
    {"tan", nullptr},
    {"sinh", nullptr},
    {"cosh", nullptr},
    {"tanh", nullptr},
    {"asin", nullptr},
    {"acos", nullptr},
    {"atan", nullptr},
    {"asinh", nullptr},
    {"acosh", nullptr},
    {"atanh", nullptr},
    {"sin_r", nullptr},
    {"cos_r", nullptr},
    {"tan_r", nullptr},
    {"sinh_r", nullptr},
    {"cosh_r", nullptr},
    {"tanh_r", nullptr},
    {"asin_r", nullptr},
    {"acos_r", nullptr},
    {"atan_r", nullptr},
    {"asinh_r", nullptr},
    {"acosh_r", nullptr},
    {"atanh_r", nullptr},
    {"sin_g", nullptr},
    {"cos_g", nullptr},
    {"tan_g", nullptr},
    {"sinh_g", nullptr},
    {"cosh_g", nullptr},
    {"tanh_g", nullptr},
    {"asin_g", nullptr},
    {"acos_g", nullptr},
    {"atan_g", nullptr},
    {"asinh_g", nullptr},
    {"acosh_g", nullptr},
    {"atanh_g", nullptr},
    {"sqrt", nullptr},
    {"sqrtn", nullptr},
    {"minussqr", nullptr},
    {"pow", nullptr},
    {"powe", nullptr},
    {"pow10", nullptr},
    {"pow3", nullptr},
    {"pow2", nullptr},
    {"gete", nullptr},
    {"getpi", nullptr},
    {"getppm", nullptr},
    {"getpercent", nullptr},
    {"abs", nullptr},
    {"ncr", nullptr},
    {"npr", nullptr},
    {"fact", nullptr},
    {"MAX", nullptr},
    {"MIN", nullptr},
    {"DIFF", nullptr},
    // Matrices (from row 59)
    {"matrix_add", nullptr},
    {"matrix_sub", nullptr},
    {"matrix_mul", nullptr},
    {"matrix_div", nullptr},
    // Polynomial equations (from row 63)
    {"equation_1", nullptr},
    {"equation_2", nullptr},
    {"equation_3", nullptr},
    {"equation_4", nullptr},
    // Finance (from row 67)
    {"finance_saving", nullptr},
    {"finance_deposit", nullptr},
    // Formatted output, console and runtime library (from row 69)
    {"debug", nullptr},
    {"printf", nullptr},
    {"sprintf", nullptr},
    {"puts", nullptr},
    {"scanf", nullptr},
    {"strlen", nullptr},
    {"strcmp", nullptr},
    {"strcasecmp", nullptr},
    {"strncmp", nullptr},
    {"strncasecmp", nullptr},
    {"strcpy", nullptr},
    {"strncpy", nullptr},
    {"strcat", nullptr},
    {"strncat", nullptr},
    {"strchr", nullptr},
    {"strrchr", nullptr},
    {"tolower", nullptr},
    {"getchar", nullptr},
    {"isalpha", nullptr},
    {"isalnum", nullptr},
    {"isascii", nullptr},
    {"iscntrl", nullptr},
    {"isdigit", nullptr},
    {"isxdigit", nullptr},
    {"toupper", nullptr},
    {"atoi", nullptr},
    {"atoll", nullptr},
    {"atof", nullptr},
    {"time", nullptr},
    {"localtime_year", nullptr},
    {"localtime_mon", nullptr},
    {"localtime_mday", nullptr},
    {"localtime_hour", nullptr},
    {"localtime_min", nullptr},
    {"localtime_sec", nullptr},
    {"localtime_wday", nullptr},
    {"localtime_yday", nullptr},
    {"rand", nullptr},
    {"srand", nullptr},
    {"getenv", nullptr},
    {"setenv", nullptr},
    {"handletype", nullptr},
    {"exit", nullptr},
    // Timestamps and the lunar calendar (from row 112)
    {"QVTimestamp_ConvertToString", nullptr},
    {"QVTimestamp_DateWeek", nullptr},
    {"QVTimestamp_MFTTimeToTimestamp", nullptr},
    {"QVTimestamp_UnixTimeToTimestamp", nullptr},
    {"QVTimestamp_MacTimeToTimestamp", nullptr},
    {"QVTimestamp_GetTotalDaysCountOfYear", nullptr},
    {"QVTimestamp_GetTotalDaysCountBetweenOfDate", nullptr},
    {"QVTimestamp_GetTotalMinuteBetweenOfTimestamp", nullptr},
    {"QVTimestamp_GetTimestampFromTimestampByMinute", nullptr},
    {"QVTimestamp_GetGanjiFromDate", nullptr},
    {"QVTimestamp_GetLunarDate", nullptr},
    {"QVTimestamp_GetGanjiTimestamp", nullptr},
    {"QVTimestamp_Get24Datestamp", nullptr},
    {"QVTimestamp_SolarToLunar", nullptr},
    {"QVTimestamp_LunarToSolar", nullptr},
    // Files and directories (from row 127)
    {"fopen", nullptr},
    {"fisfailed", nullptr},
    {"fclose", nullptr},
    {"fread", nullptr},
    {"fwrite", nullptr},
    {"flength", nullptr},
    {"fseek", nullptr},
    {"ftell", nullptr},
    {"fprintf", nullptr},
    {"freadline", nullptr},
    {"fcopy", nullptr},
    {"ffill", nullptr},
    {"dopen", nullptr},
    {"disfailed", nullptr},
    {"dclose", nullptr},
    {"dnextentry", nullptr},
    {"dentryclose", nullptr},
    {"dentryfullpath", nullptr},
    {"dentryfilename", nullptr},
    {"dentryfilesize", nullptr},
    {"dentryfilectime", nullptr},
    {"dentryfileatime", nullptr},
    {"dentryfilemtime", nullptr},
    {"dentryfiletype", nullptr},
    {"mkdir", nullptr},
    {"rmdir", nullptr},
    {"unlink", nullptr},
    {"stat", nullptr},
    {"chdir", nullptr},
    // Strings (from row 156)
    {"QVStr_IndexOf", nullptr},
    {"QVStr_LastIndexOf", nullptr},
    {"QVStr_StringToInteger", nullptr},
    {"QVStr_StringToFloat", nullptr},
    {"QVStr_Substring", nullptr},
    {"QVStr_StringReplace", nullptr},
    {"QVStr_StartsWith", nullptr},
    {"QVStr_EndsWith", nullptr},
    {"QVStr_SplitPath", nullptr},
    {"QVStr_Trim", nullptr},
    {"QVStr_TokenValue", nullptr},
    {"QVStr_TokenGet", nullptr},
    {"QVStr_TokenCount", nullptr},
    {"QVStr_FindKeyword", nullptr},
    {"QVStr_GetTokenValue", nullptr},
    {"QVStr_ConvertIntToCommaInt", nullptr},
    {"QVStr_Convert_QueryDecode", nullptr},
    {"QVStr_Convert_QueryEncode", nullptr},
    {"QVStr_CharAt", nullptr},
    {"QVStr_SetCharAt", nullptr},
    {"QVStr_Utf8ToUtf16", nullptr},
    {"QVStr_Utf16ToUtf8", nullptr},
    {"QVStr_IsUtf8", nullptr},
    {"QVStr_UUDecode", nullptr},
    {"QVStr_BASE64Encode", nullptr},
    {"QVStr_BASE64Decode", nullptr},
    {"QVStr_URLDecode", nullptr},
    {"QVStr_URLEncode", nullptr},
    {"QVStr_DetectEncoding", nullptr},
    {"QVStr_BytesToHexString", nullptr},
    {"QVStr_HexStringToBytes", nullptr},
    {"QVStr_UnicodeConvertEncode", nullptr},
    {"QVStr_MakeRandomBytes", nullptr},
    {"QVStr_GetRealPath", nullptr},
    // Regular expressions (from row 190)
    {"QVPattern_RegCompile", nullptr},
    {"QVPattern_IsRegMatched", nullptr},
    {"QVPattern_RegGetSubString", nullptr},
    {"QVPattern_RegClose", nullptr},
    // Memory buffers (from row 194)
    {"memset", nullptr},
    {"memcpy", nullptr},
    {"memcmp", nullptr},
    {"malloc", nullptr},
    {"sizeof", nullptr},
    {"mempack", nullptr},
    {"memunpack", nullptr},
    // Processes, commands and threads (from row 201)
    {"system", nullptr},
    {"popen", nullptr},
    {"pread", nullptr},
    {"pwrite", nullptr},
    {"peof", nullptr},
    {"pclose", nullptr},
    {"sleep", nullptr},
    {"usleep", nullptr},
    {"fork", nullptr},
    {"thread_create", nullptr},
    {"thread_delete", nullptr},
    {"thread_isRunning", nullptr},
    {"native_call", nullptr},
    // Networking (from row 214)
    {"NetConnectHost", nullptr},
    {"NetTimeoutConnectHost", nullptr},
    {"NetSetBlockMode", nullptr},
    {"NetGetMyPort", nullptr},
    {"NetGetDestPort", nullptr},
    {"NetGetHostname", nullptr},
    {"NetGetIPAddress", nullptr},
    {"NetGetDestIPAddress", nullptr},
    {"NetPrintf", nullptr},
    {"NetReadline", nullptr},
    {"NetRead", nullptr},
    {"NetWrite", nullptr},
    {"NetClose", nullptr},
    {"NetTCPListenSocket", nullptr},
    {"socket", nullptr},
    {"bind", nullptr},
    {"listen", nullptr},
    {"accept", nullptr},
    {"closesocket", nullptr},
    {"NetReadTimeout", nullptr},
    {"NetWriteTimeout", nullptr},
    {"FD_ZERO", nullptr},
    {"FD_SET", nullptr},
    {"FD_ISSET", nullptr},
    {"FD_CLOSE", nullptr},
    {"select", nullptr},
    {"QVNet_FTPClient_GetHandle", nullptr},
    {"QVNet_FTPClient_SetUserID", nullptr},
    {"QVNet_FTPClient_SetPassword", nullptr},
    {"QVNet_FTPClient_SetServerAddr", nullptr},
    {"QVNet_FTPClient_SetServerPort", nullptr},
    {"QVNet_FTPClient_SetTimeout", nullptr},
    {"QVNet_FTPClient_GetFileList", nullptr},
    {"QVNet_FTPClient_GetFilenameList", nullptr},
    {"QVNet_FTPClient_GetFileToBuffer", nullptr},
    {"QVNet_FTPClient_GetFile", nullptr},
    {"QVNet_FTPClient_GetFileSize", nullptr},
    {"QVNet_FTPClient_PutFileFromBuffer", nullptr},
    {"QVNet_FTPClient_PutFile", nullptr},
    {"QVNet_FTPClient_SetDir", nullptr},
    {"QVNet_FTPClient_GetCurrentDir", nullptr},
    {"QVNet_FTPClient_DoLogin", nullptr},
    {"QVNet_FTPClient_CloseHandle", nullptr},
    {"QVNet_HTTPClient_GetHandle", nullptr},
    {"QVNet_HTTPClient_SetURL", nullptr},
    {"QVNet_HTTPClient_SetProxyServer", nullptr},
    {"QVNet_HTTPClient_SetProxyPort", nullptr},
    {"QVNet_HTTPClient_SetTimeout", nullptr},
    {"QVNet_HTTPClient_ResetBrowser", nullptr},
    {"QVNet_HTTPClient_ResetPage", nullptr},
    {"QVNet_HTTPClient_GetContentsToBuffer", nullptr},
    {"QVNet_HTTPClient_GetContents", nullptr},
    {"QVNet_HTTPClient_RequestHeader_Set", nullptr},
    {"QVNet_HTTPClient_RequestHeader_Get", nullptr},
    {"QVNet_HTTPClient_RequestHeader_SetDefault", nullptr},
    {"QVNet_HTTPClient_ReplyHeader_Get", nullptr},
    {"QVNet_HTTPClient_UserValue_Set", nullptr},
    {"QVNet_HTTPClient_UserValue_Get", nullptr},
    {"QVNet_HTTPClient_UserValue_Reset", nullptr},
    {"QVNet_HTTPClient_Cookie_Set", nullptr},
    {"QVNet_HTTPClient_Cookie_Get", nullptr},
    {"QVNet_HTTPClient_Cookie_Reset", nullptr},
    {"QVNet_HTTPClient_CloseHandle", nullptr},
    // Bit strings (from row 277)
    {"BITPROC_MakeBitString", nullptr},
    {"BITPROC_RightShiftString", nullptr},
    {"BITPROC_LeftShiftString", nullptr},
    {"BITPROC_XorMask", nullptr},
    // Cryptography (from row 281)
    {"Crypt_Init", nullptr},
    {"Crypt_DoCipher", nullptr},
    {"Crypt_Reset", nullptr},
    {"Crypt_Free", nullptr},
    {"Crypt_AlgGetHandle", nullptr},
    {"Crypt_AlgFree", nullptr},
    {"Crypt_AlgSetKey", nullptr},
    {"Crypt_AlgSetInput", nullptr},
    {"Crypt_AlgDoIt", nullptr},
    {"Crypt_AlgSetOption", nullptr},
    {"Crypt_AlgGetOption", nullptr},
    {"Crypt_AlgSetEncryptMode", nullptr},
    // Image tools (from row 293)
    {"QVImageTools_CreateFromFile", nullptr},
    {"QVImageTools_Create", nullptr},
    {"QVImageTools_CreateFromHandle", nullptr},
    {"QVImageTools_Free", nullptr},
    {"QVImageTools_LoadFromRGB", nullptr},
    {"QVImageTools_LoadFromRGBA", nullptr},
    {"QVImageTools_GetType", nullptr},
    {"QVImageTools_IsValid", nullptr},
    {"QVImageTools_ConvertThumnail", nullptr},
    {"QVImageTools_Save", nullptr},
    {"QVImageTools_GetImageData", nullptr},
    {"QVImageTools_GetImageHeight", nullptr},
    {"QVImageTools_GetImageWidth", nullptr},
    {"QVImageTools_GetXDPI", nullptr},
    {"QVImageTools_GetYDPI", nullptr},
    {"QVImageTools_SetXDPI", nullptr},
    {"QVImageTools_SetYDPI", nullptr},
    {"QVImageTools_GetBPP", nullptr},
    {"QVImageTools_GetJpgQuality", nullptr},
    {"QVImageTools_SetJpgQuality", nullptr},
    {"QVImageTools_Resize", nullptr},
    {"QVImageTools_SplitRGB", nullptr},
    {"QVImageTools_SplitCMYK", nullptr},
    {"QVImageTools_SplitHSL", nullptr},
    {"QVImageTools_SplitXYZ", nullptr},
    {"QVImageTools_SplitYIQ", nullptr},
    {"QVImageTools_SplitYUV", nullptr},
    {"QVImageTools_SetGrayScale", nullptr},
    {"QVImageTools_SetMirror", nullptr},
    {"QVImageTools_SetFlip", nullptr},
    {"QVImageTools_SetNegative", nullptr},
    {"QVImageTools_TransEnhancedRGB", nullptr},
    {"QVImageTools_GetEnhancedRGBAvg", nullptr},
    {"QVImageTools_TransPinch", nullptr},
    {"QVImageTools_TransPunch", nullptr},
    {"QVImageTools_TransTwirl", nullptr},
    {"QVImageTools_TransCylinder", nullptr},
    {"QVImageTools_TransBathroom", nullptr},
    {"QVImageTools_TransSkew", nullptr},
    {"QVImageTools_TransRotate", nullptr},
    {"QVImageTools_TransRotateSimple", nullptr},
    {"QVImageTools_Trans3DRotate", nullptr},
    {"QVImageTools_TransCrop", nullptr},
    {"QVImageTools_TransWave", nullptr},
    {"QVImageTools_EffectLight", nullptr},
    {"QVImageTools_EffectContrast", nullptr},
    {"QVImageTools_EffectGamma", nullptr},
    {"QVImageTools_EffectColorizeHSL", nullptr},
    {"QVImageTools_EffectShiftRGB", nullptr},
    {"QVImageTools_EffectThreshold", nullptr},
    {"QVImageTools_EffectRedEyeRemove", nullptr},
    {"QVImageTools_EffectNoise", nullptr},
    {"QVImageTools_EffectMosaic", nullptr},
    {"QVImageTools_EffectGlassTile", nullptr},
    {"QVImageTools_EffectNoisify", nullptr},
    {"QVImageTools_EffectEmboss", nullptr},
    {"QVImageTools_EffectSolarize", nullptr},
    {"QVImageTools_EffectPosterize", nullptr},
    {"QVImageTools_EffectOilpaint", nullptr},
    {"QVImageTools_Effect3DGrids", nullptr},
    {"QVImageTools_EffectImpressLight", nullptr},
    {"QVImageTools_EffectImpressDark", nullptr},
    {"QVImageTools_EffectUnsharpMask", nullptr},
    {"QVImageTools_EffectIllusion", nullptr},
    {"QVImageTools_BPPIncrease", nullptr},
    {"QVImageTools_BPPDecrease", nullptr},
    {"QVImageTools_SetTransColor", nullptr},
    {"QVImageTools_IsInsidePixel", nullptr},
    {"QVImageTools_GetPixelIndex", nullptr},
    {"QVImageTools_GetColor", nullptr},
    {"QVImageTools_SelectionClear", nullptr},
    {"QVImageTools_SelectionAddRect", nullptr},
    {"QVImageTools_SelectionCopyImage", nullptr},
    {"QVImageTools_SelectionCutImage", nullptr},
    {"QVImageTools_SelectionPasteImage", nullptr},
    {"QVImageTools_GetBits", nullptr},
    {"QVImageTools_GetBitsSize", nullptr},
    {"RGB", nullptr},
    {"RGBA", nullptr},
    {"RGBA_R", nullptr},
    {"RGBA_G", nullptr},
    {"RGBA_B", nullptr},
    {"RGBA_A", nullptr},
    // Archives and compression (from row 376)
    {"ArchiveManager_Create", nullptr},
    {"ArchiveManager_SetPassword", nullptr},
    {"ArchiveManager_Open", nullptr},
    {"ArchiveManager_Close", nullptr},
    {"ArchiveManager_GetFirstEntry", nullptr},
    {"ArchiveManager_GetNextEntry", nullptr},
    {"ArchiveManager_GetEntry", nullptr},
    {"ArchiveManager_CloseEntry", nullptr},
    {"ArchiveFile_Open", nullptr},
    {"ArchiveFile_Read", nullptr},
    {"ArchiveFile_Close", nullptr},
    {"ArchiveFile_Seek", nullptr},
    {"ArchiveFile_Tell", nullptr},
    {"ArchiveEntry_GetSize", nullptr},
    {"ArchiveEntry_GetFilename", nullptr},
    {"ArchiveEntry_GetTimeCreate", nullptr},
    {"ArchiveEntry_GetTimeModify", nullptr},
    {"ArchiveEntry_GetTimeAccess", nullptr},
    {"ArchiveEntry_GetOwner", nullptr},
    {"ArchiveEntry_GetGroup", nullptr},
    {"ArchiveEntry_GetPermission", nullptr},
    {"ArchiveEntry_GetType", nullptr},
    {"QVComp_GZIP_CompressBuffer", nullptr},
    {"QVComp_GZIP_UncompressBuffer", nullptr},
    {"QVComp_ZIP_DeflateBuffer", nullptr},
    {"QVComp_ZIP_InflateBuffer", nullptr},
    {"QVComp_BZ2_CompressBuffer", nullptr},
    {"QVComp_BZ2_UncompressBuffer", nullptr},
    // Native plug-in libraries (from row 404)
    {"LoadLibrary", nullptr},
    {"FreeLibrary", nullptr},
    {nullptr, nullptr},
};

// Open-addressing index over the row names: 1024 slots (load below 0.4),
// each holding row + 1 (0 = empty).
constexpr unsigned kIndexSlots = 1024;

struct BuiltinIndex {
    uint16_t slot[kIndexSlots] = {};
    BuiltinIndex() {
        for (int row = 0; row < kBuiltinCount; ++row) {
            unsigned i = unsigned(NameHash(g_table[row].name)) & (kIndexSlots - 1);
            while (slot[i] != 0) i = (i + 1) & (kIndexSlots - 1);
            slot[i] = uint16_t(row + 1);
        }
    }
};

const BuiltinIndex& Index() {
    static const BuiltinIndex index;
    return index;
}

std::atomic<PluginLookupFn> g_pluginLookup{nullptr};
std::atomic<PluginCallFn> g_pluginCall{nullptr};
std::atomic<int32_t> g_lastError{0};
std::atomic<BuiltinValueCaller> g_valueCaller{nullptr};

// The row's handler called at the cursor.
inline ScriptValue* CallRow(Interpreter* ip, const BuiltinEntry& e, const char** cursor) {
    BuiltinValueCaller caller = g_valueCaller.load(std::memory_order_acquire);
    return e.values && caller ? caller(ip, e, cursor) : nullptr;
}

}  // namespace

BuiltinEntry* Builtin_Table() { return g_table; }

namespace {

// Row of the name whether or not its family has installed a handler.
int FindRow(std::string_view name) {
    const BuiltinIndex& index = Index();
    unsigned i = unsigned(NameHash(name)) & (kIndexSlots - 1);
    while (index.slot[i] != 0) {
        int row = index.slot[i] - 1;
        const char* n = g_table[row].name;
        if (std::strlen(n) == name.size() && std::memcmp(n, name.data(), name.size()) == 0) return row;
        i = (i + 1) & (kIndexSlots - 1);
    }
    return -1;
}

}  // namespace

// A row joins the builtins only once its family has installed the handler: the
// names of families that are not built are ordinary names.
int Builtin_Find(std::string_view name) {
    int row = FindRow(name);
    return row >= 0 && g_table[row].values ? row : -1;
}

bool Builtin_Installed(int row) {
    return row >= 0 && row < kBuiltinCount && g_table[row].values;
}

bool Builtin_SetValueHandler(const char* name, BuiltinValueHandler handler, const char* pattern, uint16_t nameSize) {
    if (!name || (handler && !pattern)) return false;
    int row = FindRow(name);
    if (row < 0) return false;
    BuiltinEntry& e = g_table[row];
    e.values = handler;
    e.pattern = handler ? pattern : nullptr;
    e.nameSize = nameSize;
    e.computedFixed = -1;
    e.computedTail = false;
    e.computedOutputs = 0;
    const size_t letters = e.pattern ? std::strlen(e.pattern) : 0;
    if (e.pattern && !std::strpbrk(e.pattern, "a+w") && letters <= size_t(kBuiltinGivenMax)) {
        e.computedTail = letters > 0 && e.pattern[letters - 1] == '*';
        e.computedFixed = int8_t(letters - (e.computedTail ? 1 : 0));
        for (size_t k = 0; k < letters; ++k) e.computedOutputs = uint8_t(e.computedOutputs + (e.pattern[k] == 'v'));
    }
    Builtin_BumpGeneration();
    return true;
}

void Builtin_SetValueCaller(BuiltinValueCaller caller) { g_valueCaller.store(caller, std::memory_order_release); }

namespace {
std::atomic<BuiltinComputedCaller> g_computedCaller{nullptr};
}

void Builtin_SetComputedCaller(BuiltinComputedCaller caller) {
    g_computedCaller.store(caller, std::memory_order_release);
}

bool Builtin_CallComputed(Interpreter* ip, int row, const BuiltinComputedList& list, const char** cursor,
                          BuiltinSmallResult* slot, ScriptValue** result) {
    BuiltinComputedCaller caller = g_computedCaller.load(std::memory_order_acquire);
    *result = nullptr;
    return caller && caller(ip, row, list, cursor, slot, result);
}

const char* Builtin_Pattern(int row) {
    // (A list holding an array reference, a tail of items or an output that is
    // also a value is read from the text only.)
    const char* p = Builtin_Installed(row) ? g_table[row].pattern : nullptr;
    return p && !std::strpbrk(p, "a+w") ? p : nullptr;
}

void Builtin_SetPluginLookup(PluginLookupFn fn) {
    g_pluginLookup.store(fn);
    Builtin_BumpGeneration();
}

void Builtin_SetPluginCall(PluginCallFn fn) { g_pluginCall.store(fn); }

constinit thread_local BuiltinSmallResult* t_builtinSmallResult = nullptr;
ScriptValue g_builtinSmallMark;

namespace {
// Offers the slot (or none) while it lives, and puts back what was offered
// before, also when a failure ends the run through the handler.
class SmallResultOffer {
public:
    explicit SmallResultOffer(BuiltinSmallResult* slot) : saved_(t_builtinSmallResult) { t_builtinSmallResult = slot; }
    ~SmallResultOffer() { t_builtinSmallResult = saved_; }
    SmallResultOffer(const SmallResultOffer&) = delete;
    SmallResultOffer& operator=(const SmallResultOffer&) = delete;

private:
    BuiltinSmallResult* saved_;
};
}  // namespace

ScriptValue* Interpreter_CallBuiltinRow(Interpreter* ip, int row, const char** cursor) {
    if (row < 0 || row >= kBuiltinCount) return nullptr;
    const BuiltinEntry& e = g_table[row];
    // (A call made while a handler runs under an offered slot is offered none.)
    if (__builtin_expect(t_builtinSmallResult != nullptr, 0)) {
        SmallResultOffer none(nullptr);
        return CallRow(ip, e, cursor);
    }
    return CallRow(ip, e, cursor);
}

ScriptValue* Interpreter_CallBuiltinRowSmall(Interpreter* ip, int row, const char** cursor, BuiltinSmallResult* slot) {
    if (row < 0 || row >= kBuiltinCount) return nullptr;
    const BuiltinEntry& e = g_table[row];
    if (!e.values) return nullptr;
    SmallResultOffer offer(slot);
    return CallRow(ip, e, cursor);
}

ScriptValue* Builtin_CallValueHandlerSmall(Interpreter* ip, const BuiltinEntry& e, BuiltinArgs& args,
                                           BuiltinSmallResult* slot) {
    SmallResultOffer offer(slot);
    return e.values(ip, args);
}

bool Builtin_Replayed(Interpreter* ip, const char** cursor, ScriptValue** value) {
    BuiltinReplay* r = ip->builtinReplay;
    if (r->next >= r->count || *cursor != r->calls[r->next].at) {
        if (r->next < r->count && r->calls[r->next].outer && *cursor >= r->calls[r->next].outer &&
            *cursor < r->calls[r->next].at)
            return false;
        ip->builtinReplay = nullptr;
        return false;
    }
    BuiltinReplay::Call& c = r->calls[r->next++];
    *value = c.value;
    c.value = nullptr;
    *cursor = c.end;
    if (r->next == r->count) ip->builtinReplay = nullptr;
    return true;
}

ScriptValue* Interpreter_CallBuiltin(Interpreter* ip, std::string_view name, const char** cursor) {
    int row = Builtin_Find(name);
    if (row >= 0) return Interpreter_CallBuiltinRow(ip, row, cursor);
    PluginCallFn call = g_pluginCall.load(std::memory_order_relaxed);
    return call ? call(ip, name, cursor) : nullptr;
}

bool Plugin_HasFunctionName(std::string_view name) {
    PluginLookupFn fn = g_pluginLookup.load(std::memory_order_relaxed);
    return fn && fn(name);
}

std::atomic<uint64_t> g_builtinGeneration{1};
void Builtin_BumpGeneration() {
    g_builtinGeneration.fetch_add(1, std::memory_order_acq_rel);
    Program_Changed();
}

void Builtin_SetLastError(int32_t code) { g_lastError.store(code, std::memory_order_relaxed); }
int32_t Builtin_GetLastError() { return g_lastError.load(std::memory_order_relaxed); }
