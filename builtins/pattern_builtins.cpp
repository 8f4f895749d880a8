// Regular-expression builtins over the Pattern object: compile into a handle
// of kind 12, match a subject, cut group texts out of the subject of the last
// match, close. A handle whose compile failed holds no Pattern: matching with
// it gives 0 and reading a group gives 0.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "builtins/builtin_args.h"
#include "builtins/handle_args.h"
#include "builtins/pattern.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"

namespace {

constexpr int32_t kErrBadArgument = 15;
constexpr int32_t kErrNoMemory = 17;

// (Used only for the value a handler returns: compiled code may take it
// without a record, Builtin_TakeSmallResult.)
ScriptValue* Int(int32_t n) {
    return Builtin_TakeSmallResult(VT_INT, n) ? Builtin_SmallResultMark() : Value_NewInt32(VT_INT, n);
}

// The subject's bytes: never null, so an empty subject is a valid empty text.
const char* SubjectBytes(const ScriptValue* s) { return s->text && s->length > 0 ? s->text : ""; }
int32_t SubjectLength(const ScriptValue* s) { return s->text && s->length > 0 ? s->length : 0; }

// The subject argument: a string variable, literal or element read where it
// is kept (no copy of a long text), anything else evaluated.
const ScriptValue* Subject(Interpreter* ip, const char** cursor, ArgList& args) {
    bool element;
    if (const ScriptValue* v = Builtin_StringArgView(ip, cursor, &element)) return v;
    return args.Keep(Builtin_EvalArg(ip, cursor));
}

// QVPattern_RegCompile(string expression, integer options, integer capacity)
ScriptValue* H_RegCompile(Interpreter* ip, BuiltinArgs& a) {
    // The expression up to its first NUL byte; the empty string is the empty
    // expression.
    char* text = Value_ToCString(ip, a[0], nullptr);
    Pattern* pattern = Pattern_Compile(text ? text : "", a.Int(1), a.Int(2));
    std::free(text);
    if (!pattern) Builtin_SetLastError(kErrBadArgument);
    return Builtin_NewHandle(HK_PATTERN, pattern, Pattern_Free);
}

// (The two rows below read their own lists: the handle is checked before the
// subject is evaluated, and RegGetSubString's output name may be up to 1,023
// bytes long.)

// QVPattern_IsRegMatched(handle, string subject, integer length, integer start offset)
ScriptValue* H_IsRegMatched(Interpreter* ip, const char** cursor) {
    ArgList args;
    Builtin_SkipOpen(ip, cursor);
    ScriptValue* h = args.Keep(Builtin_EvalArg(ip, cursor));
    HandleRecord* record;
    if (Builtin_ResolveHandle(h, HK_PATTERN, &record) == HandleArg::Refused) return nullptr;
    Builtin_SkipComma(ip, cursor);
    const ScriptValue* subject = Subject(ip, cursor, args);
    if (!Arg_IsString(subject)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    ScriptValue* length = args.Keep(Builtin_EvalArg(ip, cursor));
    if (!Arg_IsInteger(length)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    ScriptValue* start = args.Keep(Builtin_EvalArg(ip, cursor));
    if (!Arg_IsInteger(start)) return nullptr;
    Builtin_SkipClose(ip, cursor);

    Pattern* pattern = record ? static_cast<Pattern*>(record->object) : nullptr;
    if (!pattern) {
        Builtin_SetLastError(kErrBadArgument);
        return Int(0);
    }
    int32_t n = Value_ToInt32(length);
    if (n > SubjectLength(subject)) n = SubjectLength(subject);
    return Int(Pattern_Exec(pattern, SubjectBytes(subject), n, Value_ToInt32(start), 0));
}

// QVPattern_RegGetSubString(handle, string subject, integer group, var)
ScriptValue* H_RegGetSubString(Interpreter* ip, const char** cursor) {
    ArgList args;
    char name[kBuiltinNameBuffer];
    Builtin_SkipOpen(ip, cursor);
    ScriptValue* h = args.Keep(Builtin_EvalArg(ip, cursor));
    if (!Arg_IsHandle(h)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    const ScriptValue* subject = Subject(ip, cursor, args);
    if (!Arg_IsString(subject)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    ScriptValue* index = args.Keep(Builtin_EvalArg(ip, cursor));
    if (!Arg_IsInteger(index)) return nullptr;
    Builtin_SkipComma(ip, cursor);
    if (!Builtin_ReadName(ip, cursor, name, sizeof name)) return nullptr;
    HandleRecord* record;
    if (Builtin_ResolveHandle(h, HK_PATTERN, &record) == HandleArg::Refused) return nullptr;
    Builtin_SkipClose(ip, cursor);
    const Pattern* pattern = record ? static_cast<const Pattern*>(record->object) : nullptr;
    if (!pattern) {
        Builtin_SetLastError(kErrBadArgument);
        return Int(0);
    }
    // The offsets of the last match are checked against this subject's own
    // length: a different, shorter subject reads as -1, never past its end.
    std::string text;
    const int32_t len = Pattern_GetGroupText(pattern, SubjectBytes(subject), SubjectLength(subject),
                                             Value_ToInt32(index), &text);
    if (len > 0) {
        ScriptValue* v = Value_NewFromBuffer(ip, VT_STRING, text.data(), len);
        if (!v) {
            Builtin_SetLastError(kErrNoMemory);
            return nullptr;
        }
        Interpreter_AssignVariable(ip, name, v);
        Value_Free(v);
    }
    return Int(len);
}

// QVPattern_RegClose(handle): frees the pattern and closes every copy of the
// handle; other kinds of handle are left alone. No value in every case.
ScriptValue* H_RegClose(Interpreter*, BuiltinArgs& a) {
    if (Pattern* pattern = Builtin_TakeObject<Pattern>(a[0], HK_PATTERN)) Pattern_Free(pattern);
    return nullptr;
}

// The rows whose handlers take values, in the order of the builtin table.
const BuiltinRow kRows[] = {
    {"QVPattern_RegCompile", H_RegCompile, "sii"},
    {"QVPattern_RegClose", H_RegClose, "h"},
};

}  // namespace

void Builtins_InstallPatterns() {
    Builtin_InstallRows(kRows);
    Builtin_SetHandler("QVPattern_IsRegMatched", H_IsRegMatched, "xsii");
    Builtin_SetHandler("QVPattern_RegGetSubString", H_RegGetSubString, "hsiv");
}
