// String builtins (QVStr_*): searching, cutting, replacing, tokens, number
// parsing, query and URL escapes, byte access, UTF-8 / UTF-16, character-set
// conversion, Base64, uudecoding, hexadecimal text, random bytes and absolute
// paths. The handlers check and convert their arguments, size the result and
// store it; the text work is done by the StrUtil_* and Text_* helpers.
//
// Strings are byte strings with explicit lengths: the builtins that pass data
// through (bytes, encodings, hex, Base64, UTF-16) take every byte, NUL bytes
// included; the text builtins see the text up to its first NUL byte.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "builtins/alloc_guard.h"
#include "builtins/builtin_args.h"
#include "host/strutil.h"
#include "host/text_encoding.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"
#include "platform/fileio.h"
#include "platform/random.h"

namespace {

// The runtime's limit on a full path, terminator included.
constexpr size_t kMaxPath = 260;

// (Used only for the value a handler returns: compiled code may take it
// without a record, Builtin_TakeSmallResult.)
ScriptValue* Int(int32_t n) {
    return Builtin_TakeSmallResult(VT_INT, n) ? Builtin_SmallResultMark() : Value_NewInt32(VT_INT, n);
}
ScriptValue* UByte(uint8_t n) {
    return Builtin_TakeSmallResult(VT_BYTE, n) ? Builtin_SmallResultMark() : Value_NewUInt8(VT_BYTE, n);
}
ScriptValue* Byte(bool b) { return UByte(b ? 1 : 0); }

ScriptValue* Bytes(const Interpreter* ip, const char* p, size_t n) {
    if (!p || n == 0) return Value_NewEmptyString();
    if (n > size_t(INT32_MAX - 1)) n = size_t(INT32_MAX - 1);
    return Value_NewFromBuffer(ip, VT_STRING, p, int32_t(n));
}

// All bytes of a string value (NUL bytes included).
int32_t ByteLength(const ScriptValue* s) { return (s->text && s->length > 0) ? s->length : 0; }
// Bytes of a string value before its first NUL byte (found once per text).
int32_t TextLength(const ScriptValue* s) { return Value_TextLength(s); }
// The text of a string value (never null; "" for the empty string).
const char* Text(const ScriptValue* s) { return s->text ? s->text : ""; }
// n limited to [.., byte length].
int32_t AtMost(int32_t n, int32_t len) { return n < len ? n : len; }

bool Flag(const ScriptValue* v) { return Value_ToByte(v) != 0; }
char ByteArg(const ScriptValue* v) { return char(Value_ToByte(v)); }

// A string result made in place: a malloc'd buffer of `room` bytes (and one
// more for the terminator) that the value or the string variable taking the
// result adopts whole, so a large result is never copied. A buffer much
// larger than what it came to hold is trimmed first.
class ResultText {
public:
    explicit ResultText(size_t room) : p_(static_cast<char*>(std::malloc(room + 1))), room_(room) {
        if (!p_) throw std::bad_alloc();
    }
    ResultText(const ResultText&) = delete;
    ResultText& operator=(const ResultText&) = delete;
    ~ResultText() { std::free(p_); }
    char* data() { return p_; }
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(p_); }

    // Its first n bytes as a new string value.
    ScriptValue* Value(size_t n) {
        n = Fit(n);
        if (n == 0) return Value_NewEmptyString();
        ScriptValue* v = Value_New(VT_STRING);
        if (!v) return nullptr;
        v->text = Release(n);
        v->length = int32_t(n);
        return v;
    }
    // Stores its first n bytes into the named variable, converted to its kind.
    void Store(Interpreter* ip, const char* name, size_t n) {
        n = Fit(n);
        if (n > 0 && Builtin_AdoptBytes(ip, name, p_, int32_t(n))) {
            p_ = nullptr;  // (the variable took it)
            return;
        }
        Builtin_StoreBytes(ip, name, p_, n);
    }

private:
    size_t Fit(size_t n) const {
        if (n > room_) n = room_;
        return n > size_t(INT32_MAX - 1) ? size_t(INT32_MAX - 1) : n;
    }
    char* Release(size_t n) {
        if (n < room_ / 2)
            if (char* smaller = static_cast<char*>(std::realloc(p_, n + 1))) p_ = smaller;
        p_[n] = '\0';
        return std::exchange(p_, nullptr);
    }
    char* p_;
    size_t room_;
};

// Stores a text (up to its NUL) into the named variable.
void StoreText(Interpreter* ip, const char* name, const char* text) {
    Builtin_StoreBytes(ip, name, text, std::strlen(text));
}

// ---- searching and testing ----

ScriptValue* H_IndexOf(Interpreter*, BuiltinArgs& a) {
    const int32_t L = TextLength(a[0]);
    if (L == 0) return Int(-1);
    return Int(StrUtil_IndexOfIn(a[0]->text, size_t(L), Value_ToByte(a[1]), a.Int(2)));
}

ScriptValue* H_LastIndexOf(Interpreter*, BuiltinArgs& a) {
    const int32_t L = TextLength(a[0]);
    if (L == 0) return Int(-1);
    return Int(StrUtil_LastIndexOfIn(a[0]->text, size_t(L), Value_ToByte(a[1]), Value_ToInt32(a[2])));
}

template <bool Ends> ScriptValue* H_StartsEnds(Interpreter*, BuiltinArgs& a) {
    if (TextLength(a[0]) == 0 || TextLength(a[1]) == 0) return Byte(false);
    const bool fold = Flag(a[2]);
    return Byte(Ends ? StrUtil_EndsWith(Text(a[0]), Text(a[1]), fold)
                     : StrUtil_StartsWith(Text(a[0]), Text(a[1]), fold));
}

ScriptValue* H_FindKeyword(Interpreter*, BuiltinArgs& a) {
    const int32_t n = AtMost(Value_ToInt32(a[1]), ByteLength(a[0]));
    const int32_t k = AtMost(Value_ToInt32(a[3]), ByteLength(a[2]));
    if (n <= 0 || k < 0) return Int(0);
    const char* hit = StrUtil_FindKeyword(a[0]->text, n, Text(a[2]), k);
    return Int(hit ? int32_t(hit - a[0]->text) : 0);
}

ScriptValue* H_TokenCount(Interpreter*, BuiltinArgs& a) {
    if (TextLength(a[0]) == 0) return Int(0);
    return Int(StrUtil_TokenCount(Text(a[0]), ByteArg(a[1]), Flag(a[2])));
}

ScriptValue* H_CharAt(Interpreter*, BuiltinArgs& a) {
    const int32_t i = a.Int(1);
    if (i < 0 || i >= ByteLength(a[0])) return UByte(0);
    return UByte(uint8_t(a[0]->text[i]));
}

ScriptValue* H_IsUtf8(Interpreter*, BuiltinArgs& a) {
    const int32_t n = AtMost(Value_ToInt32(a[1]), ByteLength(a[0]));
    if (n <= 0) return Byte(false);
    return Byte(Text_IsUtf8(a[0]->text, uint32_t(n)));
}

ScriptValue* H_DetectEncoding(Interpreter*, BuiltinArgs& a) {
    const int32_t n = AtMost(Value_ToInt32(a[1]), ByteLength(a[0]));
    if (n <= 0) return Int(0);
    return Int(Text_DetectEncoding(a[0]->text, uint32_t(n)));
}

// ---- numbers ----

ScriptValue* H_StringToInteger(Interpreter* ip, BuiltinArgs& a) {
    const BigInteger n = BigInteger_Parse(ByteLength(a[0]) ? a[0]->text : nullptr, Value_Radix(ip));
    return Value_NewFromBigInteger(ip, VT_BIGINT, n);
}

ScriptValue* H_StringToFloat(Interpreter* ip, BuiltinArgs& a) {
    const BigFloat x = BigFloat_Parse(ByteLength(a[0]) ? a[0]->text : nullptr, Value_Radix(ip));
    return Value_NewFromBigFloat(ip, VT_BIGFLOAT, x);
}

// ---- builtins that store into a variable ----

ScriptValue* H_Substring(Interpreter*, BuiltinArgs& a) {
    const int32_t start = a.Int(1);
    const int32_t end = a.Int(2);
    const int32_t L = TextLength(a[0]);
    const bool go = end < 0 ? start < ByteLength(a[0]) : end > start;
    if (!go) return Int(0);
    // Only the piece is read: the bytes before the first NUL hold none.
    int32_t from = 0;
    const int32_t count = StrUtil_SubstringRange(size_t(L), start, end, &from);
    if (count > 0) a.StoreBytes(0, a[0]->text + from, size_t(count));
    return Int(count);
}

ScriptValue* H_StringReplace(Interpreter* ip, BuiltinArgs& a) {
    const size_t tl = size_t(TextLength(a[0]));
    const size_t ol = size_t(TextLength(a[1]));
    const size_t nl = size_t(TextLength(a[2]));
    if (tl == 0 || ol == 0) return Int(0);
    if (nl > 0 && ol > tl) return Int(0);
    // Room for every occurrence of the original text replaced once; later
    // passes that would need more end there.
    size_t room = tl + 1;
    if (nl > ol) room += (tl / ol) * (nl - ol);
    if (room > (size_t(1) << 30)) room = size_t(1) << 30;
    std::vector<char> out;
    try {
        out.resize(room);
    } catch (...) {
        StoreText(ip, a.Output(0), "");
        return Int(0);
    }
    const int32_t count =
        StrUtil_Replace(out.data(), out.size(), Text(a[0]), Text(a[1]), Text(a[2]), Flag(a[3]), Flag(a[4]));
    if (count < 0) return Int(0);
    StoreText(ip, a.Output(0), out.data());
    return Int(count);
}

// (path, var dir, var name, var ext)
ScriptValue* H_SplitPath(Interpreter* ip, BuiltinArgs& a) {
    if (TextLength(a[0]) == 0) return nullptr;
    char parts[3][STRUTIL_PATH_PART_SIZE] = {};
    StrUtil_SplitPath(Text(a[0]), parts[0], parts[1], parts[2]);
    for (int i = 0; i < 3; ++i) StoreText(ip, a.Output(i), parts[i]);
    return nullptr;
}

ScriptValue* H_Trim(Interpreter* ip, BuiltinArgs& a) {
    const int32_t L = TextLength(a[0]);
    if (L == 0) return Int(0);
    std::vector<char> out(size_t(L) + 1);
    const int32_t n = StrUtil_Trim(out.data(), out.size(), Text(a[0]));
    StoreText(ip, a.Output(0), out.data());
    return Int(n);
}

// (var, text, key, separator byte between name and value, delimiter byte between items)
ScriptValue* H_TokenValue(Interpreter* ip, BuiltinArgs& a) {
    const int32_t L = TextLength(a[0]);
    if (L == 0) return Int(0);
    std::vector<char> out(size_t(L) + 1);
    const char* key = TextLength(a[1]) ? Text(a[1]) : nullptr;
    const int32_t n = StrUtil_TokenValue(out.data(), out.size(), Text(a[0]), key, ByteArg(a[2]), ByteArg(a[3]));
    StoreText(ip, a.Output(0), n < 0 ? "" : out.data());
    return Int(n);
}

// (var, text, index, delimiter byte, skip flag)
ScriptValue* H_TokenGet(Interpreter* ip, BuiltinArgs& a) {
    const int32_t L = TextLength(a[0]);
    if (L == 0) return Int(0);
    std::vector<char> out(size_t(L) + 1);
    int32_t fieldLength = 0;
    const int32_t pos = StrUtil_TokenGet(out.data(), out.size(), Text(a[0]), Value_ToInt32(a[1]), ByteArg(a[2]),
                                         Flag(a[3]), &fieldLength);
    StoreText(ip, a.Output(0), out.data());
    return Int(pos);
}

// (data, n, key, k, var)
ScriptValue* H_GetTokenValue(Interpreter* ip, BuiltinArgs& a) {
    const int32_t n = AtMost(Value_ToInt32(a[1]), ByteLength(a[0]));
    const int32_t k = AtMost(Value_ToInt32(a[3]), ByteLength(a[2]));
    if (ByteLength(a[0]) == 0) return nullptr;
    std::vector<char> out(size_t(n > 0 ? n : 0) + 1);
    if (n > 0 && k > 0) StrUtil_GetTokenValue(a[0]->text, n, a[2]->text, k, out.data(), out.size());
    StoreText(ip, a.Output(0), out.data());
    return nullptr;
}

// (integer, var): the integer's text with "," between groups of three.
ScriptValue* H_ConvertIntToCommaInt(Interpreter* ip, BuiltinArgs& a) {
    int32_t len = 0;
    char* text = Value_ToCString(ip, a[0], &len);
    std::string out;
    for (int32_t i = 0; i < len; ++i) {
        out.push_back(text[i]);
        const int32_t after = len - 1 - i;
        if (after > 0 && after % 3 == 0) out.push_back(',');
    }
    std::free(text);
    a.StoreBytes(0, out.data(), out.size());
    return nullptr;
}

ScriptValue* H_QueryDecode(Interpreter* ip, BuiltinArgs& a) {
    const int32_t L = ByteLength(a[0]);
    if (L == 0) return Int(-1);
    ResultText out{size_t(L)};
    const int32_t n = StrUtil_QueryDecode(out.data(), size_t(L) + 1, a[0]->text, L);
    if (n > 0) out.Store(ip, a.Output(0), size_t(n));
    return Int(n);
}

ScriptValue* H_QueryEncode(Interpreter* ip, BuiltinArgs& a) {
    const int32_t L = ByteLength(a[0]);
    if (L == 0) return Int(-1);
    const uint32_t flags = Value_ToUInt32(a[1]);
    const int32_t need = StrUtil_QueryEncode(nullptr, 0, a[0]->text, L, flags);
    if (need <= 0) return Int(need);
    ResultText out{size_t(need)};
    const int32_t n = StrUtil_QueryEncode(out.data(), size_t(need) + 1, a[0]->text, L, flags);
    if (n > 0) out.Store(ip, a.Output(0), size_t(n));
    return Int(n);
}

// (var, index, byte): the variable is an output that is also the string
// read, changed where it is kept when it is the variable alone.
ScriptValue* H_SetCharAt(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* var = a[0];
    const int32_t i = a.Int(1);
    if (i < 0 || i >= ByteLength(var)) return nullptr;
    const char byte = char(Value_ToByte(a[2]));
    if (ScriptValue* target = a.OutputRecord(0); target == var) {
        target->text[i] = byte;
        Value_ForgetNul(target);
        return nullptr;
    }
    ScriptValue* changed = Value_Copy(var);
    if (!changed) return nullptr;
    changed->text[i] = byte;
    Value_ForgetNul(changed);
    Interpreter_AssignVariable(ip, a.Output(0), changed);
    Value_Free(changed);
    return nullptr;
}

ScriptValue* H_BytesToHexString(Interpreter* ip, BuiltinArgs& a) {
    const int32_t n = AtMost(Value_ToInt32(a[1]), ByteLength(a[0]));
    if (n <= 0) return Int(0);
    if (n > INT32_MAX / 2 - 1) return Int(0);
    ResultText out(size_t(n) * 2);
    const int32_t count = StrUtil_BytesToHex(out.data(), size_t(n) * 2 + 1, a[0]->text, n, Flag(a[2]));
    out.Store(ip, a.Output(0), size_t(count > 0 ? count : 0));
    return Int(count);
}

ScriptValue* H_HexStringToBytes(Interpreter* ip, BuiltinArgs& a) {
    const int32_t len = ByteLength(a[0]);
    const int32_t b = AtMost(Value_ToInt32(a[1]), len);
    if (b < 2) return Int(0);
    // An odd count reads its last byte from the last character and the one
    // after it, when the string holds one.
    const int32_t chars = (b % 2 == 1 && b < len) ? b + 1 : b;
    const size_t room = size_t(b) / 2 + 2;
    ResultText out(room);
    const int32_t count = StrUtil_HexToBytes(out.data(), room, a[0]->text, chars);
    out.Store(ip, a.Output(0), size_t(count > 0 ? count : 0));
    return Int(count);
}

// ---- builtins that return a string ----

ScriptValue* H_Utf8ToUtf16(Interpreter*, BuiltinArgs& a) {
    const int32_t n = AtMost(Value_ToInt32(a[1]), ByteLength(a[0]));
    if (n <= 0) return Value_NewEmptyString();
    // At most one unit per input byte, then the terminating unit.
    std::vector<uint16_t> units(size_t(n) + 1);
    uint32_t consumed = uint32_t(n);
    const int32_t count = Text_Utf8ToUtf16(a[0]->text, &consumed, units.data(), uint32_t(units.size() * 2));
    if (count <= 0) return Value_NewEmptyString();
    ResultText out(size_t(count) * 2);
    char* o = out.data();
    for (int32_t i = 0; i < count; ++i) {
        o[size_t(i) * 2] = char(units[size_t(i)] & 0xFF);
        o[size_t(i) * 2 + 1] = char(units[size_t(i)] >> 8);
    }
    return out.Value(size_t(count) * 2);
}

ScriptValue* H_Utf16ToUtf8(Interpreter*, BuiltinArgs& a) {
    const int32_t n = AtMost(Value_ToInt32(a[1]), ByteLength(a[0]) / 2);
    if (n <= 0) return Value_NewEmptyString();
    std::vector<uint16_t> units(static_cast<size_t>(n));
    const auto* p = reinterpret_cast<const unsigned char*>(a[0]->text);
    for (int32_t i = 0; i < n; ++i) units[size_t(i)] = uint16_t(p[2 * i] | (p[2 * i + 1] << 8));
    // At most three bytes per unit, and room for the terminator.
    const size_t room = size_t(n) * 3;
    ResultText out(room);
    const int32_t count = Text_Utf16ToUtf8(units.data(), uint32_t(n), out.data(), uint32_t(room + 1));
    return out.Value(size_t(count > 0 ? count : 0));
}

ScriptValue* H_UUDecode(Interpreter*, BuiltinArgs& a) {
    const int32_t len = ByteLength(a[0]);
    const int32_t n = AtMost(Value_ToInt32(a[1]), len);
    if (n <= 0) return Value_NewEmptyString();
    ResultText out(size_t(len) / 4 * 3 + 4);
    uint32_t consumed = uint32_t(len);
    const int32_t count = Text_UUDecode(a[0]->text, &consumed, out.bytes());
    return out.Value(size_t(count > 0 ? count : 0));
}

ScriptValue* H_Base64Encode(Interpreter*, BuiltinArgs& a) {
    const int32_t n = AtMost(Value_ToInt32(a[1]), ByteLength(a[0]));
    if (n <= 0) return Value_NewEmptyString();
    const size_t length = (size_t(n) + 2) / 3 * 4;
    ResultText out(length);
    Text_Base64Encode(reinterpret_cast<const unsigned char*>(a[0]->text), out.data(), uint32_t(n));
    return out.Value(length);
}

ScriptValue* H_Base64Decode(Interpreter*, BuiltinArgs& a) {
    const int32_t n = AtMost(Value_ToInt32(a[1]), ByteLength(a[0]));
    if (n <= 0) return Value_NewEmptyString();
    const size_t textLen = size_t(TextLength(a[0]));
    ResultText out((textLen + 3) / 4 * 3 + 3);
    uint32_t produced = 0;
    Text_Base64Decode(a[0]->text, out.bytes(), &produced);
    return out.Value(produced);
}

ScriptValue* H_URLDecode(Interpreter*, BuiltinArgs& a) {
    if (TextLength(a[0]) == 0) return Value_NewEmptyString();
    const int32_t need = Text_URLDecode(a[0]->text, nullptr);
    if (need <= 0) return Value_NewEmptyString();
    ResultText out{size_t(need)};
    const int32_t n = Text_URLDecode(a[0]->text, out.data());
    return out.Value(size_t(n > 0 ? n : 0));
}

ScriptValue* H_URLEncode(Interpreter*, BuiltinArgs& a) {
    if (TextLength(a[0]) == 0) return Value_NewEmptyString();
    const uint32_t flags = Value_ToUInt32(a[1]) & 0xFFFF;
    const int32_t need = Text_URLEncode(a[0]->text, nullptr, flags);
    if (need <= 0) return Value_NewEmptyString();
    ResultText out{size_t(need)};
    const int32_t n = Text_URLEncode(a[0]->text, out.data(), flags);
    return out.Value(size_t(n > 0 ? n : 0));
}

// (to charset, from charset, text)
ScriptValue* H_UnicodeConvertEncode(Interpreter*, BuiltinArgs& a) {
    const int32_t len = ByteLength(a[2]);
    if (len == 0 || TextLength(a[0]) == 0 || TextLength(a[1]) == 0) return Value_NewEmptyString();
    const size_t room = size_t(len) * 4;
    ResultText out(room);
    size_t inLeft = size_t(len), outLeft = room;
    if (!Text_ConvertEncoding(Text(a[1]), a[2]->text, &inLeft, Text(a[0]), out.data(), &outLeft))
        return Value_NewEmptyString();
    return out.Value(room - outLeft);
}

// Random bytes from the operating system, independent of the script's rand
// sequence and different on every call.
ScriptValue* H_MakeRandomBytes(Interpreter*, BuiltinArgs& a) {
    const int32_t n = Value_ToInt32(a[0]);
    if (n <= 0) return Value_NewEmptyString();
    ScriptValue* v = Value_New(VT_STRING);
    if (!v) return nullptr;
    v->text = static_cast<char*>(std::malloc(size_t(n) + 1));
    if (!v->text) {
        Builtin_SetLastError(17);
        return v;  // the empty string
    }
    if (!Platform_RandomBytes(v->text, size_t(n))) {
        std::free(v->text);
        v->text = nullptr;
        Builtin_SetLastError(15);
        return v;
    }
    v->text[n] = '\0';
    v->length = n;
    return v;
}

ScriptValue* H_GetRealPath(Interpreter* ip, BuiltinArgs& a) {
    if (TextLength(a[0]) == 0) return Value_NewEmptyString();
    char out[kMaxPath];
    const size_t n = Platform_FullPath(Text(a[0]), out, sizeof out);
    if (n == 0) return Value_NewEmptyString();
    return Bytes(ip, out, n);
}

// Builtin family: Strings
// The rows whose handlers take values, in the order of the builtin table.
const BuiltinRow kRows[] = {
    {"QVStr_IndexOf", Builtin_GuardValues<H_IndexOf>, "sii"},
    {"QVStr_LastIndexOf", Builtin_GuardValues<H_LastIndexOf>, "sii"},
    {"QVStr_StringToInteger", Builtin_GuardValues<H_StringToInteger>, "s"},
    {"QVStr_StringToFloat", Builtin_GuardValues<H_StringToFloat>, "s"},
    {"QVStr_Substring", Builtin_GuardValues<H_Substring>, "vsii"},
    {"QVStr_StringReplace", Builtin_GuardValues<H_StringReplace>, "vsssii"},
    {"QVStr_StartsWith", Builtin_GuardValues<H_StartsEnds<false>>, "ssi"},
    {"QVStr_EndsWith", Builtin_GuardValues<H_StartsEnds<true>>, "ssi"},
    {"QVStr_SplitPath", Builtin_GuardValues<H_SplitPath>, "svvv"},
    {"QVStr_Trim", Builtin_GuardValues<H_Trim>, "vs"},
    {"QVStr_TokenValue", Builtin_GuardValues<H_TokenValue>, "vssii"},
    {"QVStr_TokenGet", Builtin_GuardValues<H_TokenGet>, "vsiii"},
    {"QVStr_TokenCount", Builtin_GuardValues<H_TokenCount>, "sii"},
    {"QVStr_FindKeyword", Builtin_GuardValues<H_FindKeyword>, "sisi"},
    {"QVStr_GetTokenValue", Builtin_GuardValues<H_GetTokenValue>, "sisiv"},
    {"QVStr_ConvertIntToCommaInt", Builtin_GuardValues<H_ConvertIntToCommaInt>, "iv"},
    {"QVStr_Convert_QueryDecode", Builtin_GuardValues<H_QueryDecode>, "vs"},
    {"QVStr_Convert_QueryEncode", Builtin_GuardValues<H_QueryEncode>, "vsi"},
    {"QVStr_CharAt", Builtin_GuardValues<H_CharAt>, "si"},
    {"QVStr_SetCharAt", Builtin_GuardValues<H_SetCharAt>, "wsii"},
    {"QVStr_Utf8ToUtf16", Builtin_GuardValues<H_Utf8ToUtf16>, "si"},
    {"QVStr_Utf16ToUtf8", Builtin_GuardValues<H_Utf16ToUtf8>, "si"},
    {"QVStr_IsUtf8", Builtin_GuardValues<H_IsUtf8>, "si"},
    {"QVStr_UUDecode", Builtin_GuardValues<H_UUDecode>, "si"},
    {"QVStr_BASE64Encode", Builtin_GuardValues<H_Base64Encode>, "si"},
    {"QVStr_BASE64Decode", Builtin_GuardValues<H_Base64Decode>, "si"},
    {"QVStr_URLDecode", Builtin_GuardValues<H_URLDecode>, "s"},
    {"QVStr_URLEncode", Builtin_GuardValues<H_URLEncode>, "si"},
    {"QVStr_DetectEncoding", Builtin_GuardValues<H_DetectEncoding>, "si"},
    {"QVStr_BytesToHexString", Builtin_GuardValues<H_BytesToHexString>, "vsii"},
    {"QVStr_HexStringToBytes", Builtin_GuardValues<H_HexStringToBytes>, "vsi"},
    {"QVStr_UnicodeConvertEncode", Builtin_GuardValues<H_UnicodeConvertEncode>, "sss"},
    {"QVStr_MakeRandomBytes", Builtin_GuardValues<H_MakeRandomBytes>, "i"},
    {"QVStr_GetRealPath", Builtin_GuardValues<H_GetRealPath>, "s"},
};

}  // namespace

void Builtins_InstallStrings() { Builtin_InstallRows(kRows); }
