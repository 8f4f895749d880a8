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

// QVPattern_IsRegMatched(handle, string subject, integer length, integer start offset)
ScriptValue* H_IsRegMatched(Interpreter*, BuiltinArgs& a) {
    const HandleRecord* record = Value_GetHandle(a[0]);
    Pattern* pattern = record ? static_cast<Pattern*>(record->object) : nullptr;
    if (!pattern) {
        Builtin_SetLastError(kErrBadArgument);
        return Int(0);
    }
    const ScriptValue* subject = a[1];
    int32_t n = a.Int(2);
    if (n > SubjectLength(subject)) n = SubjectLength(subject);
    return Int(Pattern_Exec(pattern, SubjectBytes(subject), n, a.Int(3), 0));
}

// QVPattern_RegGetSubString(handle, string subject, integer group, var): the
// handle's kind is checked once the name is read, before the ")".
ScriptValue* H_RegGetSubString(Interpreter* ip, BuiltinArgs& a) {
    HandleRecord* record;
    if (Builtin_ResolveHandle(a[0], HK_PATTERN, &record) == HandleArg::Refused) {
        a.Stop();
        return nullptr;
    }
    const Pattern* pattern = record ? static_cast<const Pattern*>(record->object) : nullptr;
    if (!pattern) {
        Builtin_SetLastError(kErrBadArgument);
        return Int(0);
    }
    // The offsets of the last match are checked against this subject's own
    // length: a different, shorter subject reads as -1, never past its end.
    const ScriptValue* subject = a[1];
    std::string text;
    const int32_t len = Pattern_GetGroupText(pattern, SubjectBytes(subject), SubjectLength(subject), a.Int(2), &text);
    if (len > 0) {
        ScriptValue* v = Value_NewFromBuffer(ip, VT_STRING, text.data(), len);
        if (!v) {
            Builtin_SetLastError(kErrNoMemory);
            return nullptr;
        }
        Interpreter_AssignVariable(ip, a.Output(0), v);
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

// Builtin family: Regular expressions
// The rows whose handlers take values, in the order of the builtin table.
const BuiltinRow kRows[] = {
    {"QVPattern_RegCompile", H_RegCompile, "sii"},
    {"QVPattern_IsRegMatched", H_IsRegMatched, "psii"},
    {"QVPattern_RegGetSubString", H_RegGetSubString, "hsiv*", kBuiltinNameBuffer},
    {"QVPattern_RegClose", H_RegClose, "h"},
};

}  // namespace

void Builtins_InstallPatterns() { Builtin_InstallRows(kRows); }
