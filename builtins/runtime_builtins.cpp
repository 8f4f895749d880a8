// Runtime-library builtins: C strings and characters, number parsing, time,
// random numbers, the environment, handle kinds and exit.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>

#include "builtins/builtin_args.h"
#include "builtins/runtime_lib.h"
#include "interp/builtin_table.h"
#include "interp/func_plan.h"
#include "interp/script_token.h"
#include "interp/variables.h"
#include "numeric/winstr.h"

namespace {

// (Used only for the value a handler returns: compiled code may take it
// without a record, Builtin_TakeSmallResult.)
ScriptValue* Int(int32_t n) {
    return Builtin_TakeSmallResult(VT_INT, n) ? Builtin_SmallResultMark() : Value_NewInt32(VT_INT, n);
}

int32_t Sign(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

// Bytes of a string value's text before its first NUL byte.
int32_t TextLength(const ScriptValue* s) { return Value_TextLength(s); }

ScriptValue* StringValue(const char* bytes, int32_t length) {
    if (!bytes || length <= 0) return Value_NewEmptyString();
    return Value_NewFromBuffer(nullptr, VT_STRING, bytes, length);
}

// ---- strings ----

ScriptValue* H_strlen(Interpreter*, BuiltinArgs& a) { return Int(TextLength(a[0])); }

// (string, string)
template <int (*Compare)(const char*, const char*)> ScriptValue* H_Compare(Interpreter*, BuiltinArgs& args) {
    const ScriptValue *a = args[0], *b = args[1];
    if (a->length <= 0 || b->length <= 0) return Int(0);
    return Int(Sign(Compare(a->text, b->text)));
}

// (string, string, count)
template <int (*Compare)(const char*, const char*, size_t)> ScriptValue* H_CompareN(Interpreter*, BuiltinArgs& args) {
    const ScriptValue *a = args[0], *b = args[1];
    const uint32_t count = Value_ToUInt32(args[2]);
    if (count == 0 || a->length <= 0 || b->length <= 0) return Int(0);
    return Int(Sign(Compare(a->text, b->text, count)));
}

// (output, string src): the variable takes a copy of src.
ScriptValue* H_strcpy(Interpreter* ip, BuiltinArgs& a) {
    Interpreter_AssignVariable(ip, a.Output(0), a[0]);
    return Int(TextLength(a[0]));
}

// (output, string src, integer n): the variable takes src's first n bytes,
// up to its first NUL byte; nothing is stored for n <= 0 or an empty src.
ScriptValue* H_strncpy(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* src = a[0];
    const int32_t limit = a.Int(1);
    const int32_t len = limit < src->length ? limit : src->length;
    if (len <= 0 || src->length <= 0) return Int(0);
    ScriptValue* v = StringValue(src->text, int32_t(strnlen(src->text, size_t(len))));
    if (v) Interpreter_AssignVariable(ip, a.Output(0), v);
    Value_Free(v);
    return Int(len);
}

// strcat(var, src) and strncat(var, src, n): the variable is an output that
// is also the string read. When it is the variable alone and the rest of the
// list only reads, it is the variable's own record: the text is extended
// where it is kept.

// strcat on the variable itself: the joined text (see H_strcat) made in place.
// A source that is the variable is a copy (the reader makes it).
ScriptValue* StrcatInPlace(ScriptValue* var, const ScriptValue* src) {
    const int64_t sum = int64_t(var->length) + src->length;
    if (sum <= 0) return Int(0);
    if (sum > kMaxTextLength) Interp_OutOfMemory();  // a text no value can hold, as "+" meets it
    const int32_t a = TextLength(var);
    const int32_t b = TextLength(src);
    var->length = a;
    Value_KnowNulFree(var, a);
    Value_AppendBytes(var, src->text, b);
    // The source's bytes hold no NUL either: the next strcat on the variable
    // reads past none of them.
    Value_KnowNulFree(var, a + b);
    Value_AppendBytes(var, nullptr, int32_t(sum) - a - b);
    return Int(int32_t(sum));
}

ScriptValue* H_strcat(Interpreter* ip, BuiltinArgs& args) {
    const ScriptValue *var = args[0], *src = args[1];
    if (ScriptValue* target = args.OutputRecord(0); target == var) return StrcatInPlace(target, src);
    const int64_t sum = int64_t(var->length) + src->length;
    if (sum <= 0) return Int(0);
    if (sum > kMaxTextLength) Interp_OutOfMemory();  // a text no value can hold, as "+" meets it
    // The joined texts, then NUL bytes up to the sum of the byte lengths.
    char* joined = static_cast<char*>(std::calloc(size_t(sum) + 1, 1));
    if (!joined) Interp_OutOfMemory();  // as the in-place form's append
    const int32_t a = TextLength(var);
    const int32_t b = TextLength(src);
    if (a > 0) std::memcpy(joined, var->text, size_t(a));
    if (b > 0) std::memcpy(joined + a, src->text, size_t(b));
    ScriptValue* v = Value_NewFromBuffer(ip, VT_STRING, joined, int32_t(sum));
    std::free(joined);
    if (!v) return nullptr;
    Interpreter_AssignVariable(ip, args.Output(0), v);
    Value_Free(v);
    return Int(int32_t(sum));
}

// strncat on the variable itself: the joined text (see H_strncat) made in
// place.
ScriptValue* StrncatInPlace(ScriptValue* var, const ScriptValue* src, int32_t b) {
    const int32_t a = TextLength(var);
    if (int64_t(a) + b > kMaxTextLength) Interp_OutOfMemory();  // as in strcat
    if (a + b == 0) {                                           // the empty string
        std::free(var->text);
        var->text = nullptr;
        var->length = 0;
        Value_ForgetNul(var);
        return Int(0);
    }
    var->length = a;
    Value_KnowNulFree(var, a);
    Value_AppendBytes(var, src->text, b);
    Value_KnowNulFree(var, a + b);
    return Int(a + b);
}

ScriptValue* H_strncat(Interpreter* ip, BuiltinArgs& args) {
    const ScriptValue *var = args[0], *src = args[1];
    int32_t b = TextLength(src);
    const int32_t limit = args.Int(2);
    if (limit >= 0 && limit < b) b = limit;
    if (ScriptValue* target = args.OutputRecord(0); target == var) return StrncatInPlace(target, src, b);
    const int32_t a = TextLength(var);
    if (int64_t(a) + b > kMaxTextLength) Interp_OutOfMemory();
    std::string joined;
    joined.reserve(size_t(a) + size_t(b));
    if (a > 0) joined.append(var->text, size_t(a));
    if (b > 0) joined.append(src->text, size_t(b));
    ScriptValue* v = StringValue(joined.data(), int32_t(joined.size()));
    if (!v) return nullptr;
    Interpreter_AssignVariable(ip, args.Output(0), v);
    Value_Free(v);
    return Int(int32_t(joined.size()));
}

// (string, character)
template <bool Last> ScriptValue* H_FindChar(Interpreter*, BuiltinArgs& a) {
    const ScriptValue* s = a[0];
    const char ch = char(a.Int(1) & 0xFF);
    const int32_t len = TextLength(s);
    if (ch == 0 || len == 0) return Value_NewEmptyString();
    const char* hit = Last ? static_cast<const char*>(memrchr(s->text, ch, size_t(len)))
                           : static_cast<const char*>(std::memchr(s->text, ch, size_t(len)));
    if (!hit) return Value_NewEmptyString();
    return StringValue(hit, int32_t(s->text + len - hit));
}

// ---- characters ----

template <int (*Fn)(int), bool Boolean> ScriptValue* H_CharFn(Interpreter*, BuiltinArgs& a) {
    // The low byte as a signed character: bytes 128 to 255 arrive negative.
    const int c = int(static_cast<signed char>(a.Int(0) & 0xFF));
    // The "C" locale knows no character beyond 127: the negative ones are
    // no letters and convert to themselves.
    if (c < 0) return Int(Boolean ? 0 : c);
    const int r = Fn(c);
    return Int(Boolean ? (r != 0) : r);
}

ScriptValue* H_isdigit(Interpreter*, BuiltinArgs& a) {
    const int c = a.Int(0) & 0xFF;
    return Int(c >= '0' && c <= '9');
}

ScriptValue* H_isascii(Interpreter*, BuiltinArgs& a) { return Int((a.Int(0) & 0x80) == 0); }

// ---- numbers ----

ScriptValue* H_atoi(Interpreter*, BuiltinArgs& a) {
    const ScriptValue* s = a[0];
    if (s->length <= 0) return Int(0);
    return Int(Win32_strtol(s->text, nullptr, 10));
}

ScriptValue* H_atoll(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* s = a[0];
    const BigInteger n = BigInteger_Parse(s->length > 0 ? s->text : nullptr, 10);
    return Value_NewFromBigInteger(ip, VT_BIGINT, n);
}

ScriptValue* H_atof(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* s = a[0];
    const BigFloat x = BigFloat_Parse(s->length > 0 ? s->text : nullptr, 10);
    return Value_NewFromBigFloat(ip, VT_BIGFLOAT, x);
}

// ---- time ----

ScriptValue* H_time(Interpreter*, BuiltinArgs&) { return Value_NewUInt32(VT_UINT32, uint32_t(std::time(nullptr))); }

enum TmField { kYear, kMon, kMday, kHour, kMin, kSec, kWday, kYday };

template <TmField F> ScriptValue* H_Localtime(Interpreter*, BuiltinArgs& a) {
    // A 32-bit time: values from 2^31 on are negative and are not converted.
    const int32_t t32 = int32_t(Value_ToUInt32(a[0]));
    if (t32 < 0) return Int(-1);
    std::tm tm{};
    if (!Runtime_LocalTime(t32, &tm)) return Int(-1);
    switch (F) {
        case kYear: return Int(tm.tm_year);
        case kMon: return Int(tm.tm_mon);
        case kMday: return Int(tm.tm_mday);
        case kHour: return Int(tm.tm_hour);
        case kMin: return Int(tm.tm_min);
        case kSec: return Int(tm.tm_sec);
        case kWday: return Int(tm.tm_wday);
        case kYday: return Int(tm.tm_yday);
    }
    return Int(-1);
}

// ---- random numbers ----

ScriptValue* H_rand(Interpreter*, BuiltinArgs&) { return Int(Runtime_Rand()); }

ScriptValue* H_srand(Interpreter*, BuiltinArgs& a) {
    Runtime_Srand(Value_ToUInt32(a[0]));
    return nullptr;
}

// ---- environment ----

ScriptValue* H_getenv(Interpreter*, BuiltinArgs& a) {
    const ScriptValue* s = a[0];
    std::string value;
    if (s->length <= 0 || !Runtime_GetEnv(s->text, &value)) return Value_NewEmptyString();
    return StringValue(value.data(), int32_t(value.size()));
}

// (name, value)
ScriptValue* H_setenv(Interpreter*, BuiltinArgs& a) {
    const ScriptValue *name = a[0], *value = a[1];
    if (TextLength(name) == 0 || TextLength(value) == 0) return Int(0);
    return Int(Runtime_SetEnv(name->text, value->text) ? 1 : 0);
}

// ---- handles and control ----

ScriptValue* H_handletype(Interpreter*, BuiltinArgs& a) {
    const HandleRecord* record = Value_GetHandle(a[0]);
    if (!record || record->kind == 0 || !record->object) return Int(0);
    return Int(record->kind);
}

ScriptValue* H_exit(Interpreter* ip, BuiltinArgs& a) {
    const int32_t status = a.Int(0);
    if (ip->stopFlag) {
        __atomic_store_n(ip->stopFlag, 1, __ATOMIC_RELEASE);
        return Int(status);
    }
    Runtime_Exit(status);
}

int ToLower(int c) { return std::tolower(c); }
int ToUpper(int c) { return std::toupper(c); }
int IsAlpha(int c) { return std::isalpha(c); }
int IsAlnum(int c) { return std::isalnum(c); }
int IsCntrl(int c) { return std::iscntrl(c); }
int IsXdigit(int c) { return std::isxdigit(c); }

// Builtin family: Formatted output, console and runtime library
// The rows whose handlers take values, in the order of the builtin table.
const BuiltinRow kRows[] = {
    {"strlen", H_strlen, "s"},
    {"strcmp", H_Compare<std::strcmp>, "ss"},
    {"strcasecmp", H_Compare<::strcasecmp>, "ss"},
    {"strncmp", H_CompareN<std::strncmp>, "ssi"},
    {"strncasecmp", H_CompareN<::strncasecmp>, "ssi"},
    {"strcat", H_strcat, "wss", kBuiltinNameBuffer},
    {"strncat", H_strncat, "wssi", kBuiltinNameBuffer},
    {"strcpy", H_strcpy, "vs", kBuiltinNameBuffer},
    {"strncpy", H_strncpy, "vsi", kBuiltinNameBuffer},
    {"strchr", H_FindChar<false>, "si"},
    {"strrchr", H_FindChar<true>, "si"},
    {"tolower", H_CharFn<ToLower, false>, "i"},
    {"isalpha", H_CharFn<IsAlpha, true>, "i"},
    {"isalnum", H_CharFn<IsAlnum, true>, "i"},
    {"isascii", H_isascii, "i"},
    {"iscntrl", H_CharFn<IsCntrl, true>, "i"},
    {"isdigit", H_isdigit, "i"},
    {"isxdigit", H_CharFn<IsXdigit, true>, "i"},
    {"toupper", H_CharFn<ToUpper, false>, "i"},
    {"atoi", H_atoi, "s"},
    {"atoll", H_atoll, "s"},
    {"atof", H_atof, "s"},
    {"time", H_time, ""},
    {"localtime_year", H_Localtime<kYear>, "i"},
    {"localtime_mon", H_Localtime<kMon>, "i"},
    {"localtime_mday", H_Localtime<kMday>, "i"},
    {"localtime_hour", H_Localtime<kHour>, "i"},
    {"localtime_min", H_Localtime<kMin>, "i"},
    {"localtime_sec", H_Localtime<kSec>, "i"},
    {"localtime_wday", H_Localtime<kWday>, "i"},
    {"localtime_yday", H_Localtime<kYday>, "i"},
    {"rand", H_rand, ""},
    {"srand", H_srand, "i"},
    {"getenv", H_getenv, "s"},
    {"setenv", H_setenv, "ss"},
    {"handletype", H_handletype, "h"},
    {"exit", H_exit, "i"},
};

}  // namespace

void Builtins_InstallRuntime() {
    Builtin_InstallRows(kRows);
    FuncPlan_SetTextLengthBuiltin(H_strlen);  // (compiled functions read it as the text's length)
}
