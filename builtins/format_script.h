// The format engine fed from a running script: each argument is the next
// expression of the builtin's argument list.
#pragma once

#include "builtins/builtin_args.h"
#include "builtins/format.h"
#include "interp/value.h"

struct Interpreter;

// Before each argument it passes over one separator token (unchecked) and
// evaluates one expression (Builtin_TakeArg: a planned variable or literal
// may be read where it is kept, released before the next is read). It
// delivers no argument once the cursor stands before the ")" that closes the
// call (or ";" or the end of the text), so a format with more conversions
// than arguments never reaches past the call.
class ScriptFormatSource : public FormatArgSource {
public:
    ScriptFormatSource(Interpreter* ip, const char** cursor) : ip_(ip), cursor_(cursor) {}
    ~ScriptFormatSource() override;
    bool Next(FormatArg* arg) override;
    void Release() override;

private:
    Interpreter* ip_;
    const char** cursor_;
    ScriptValue* current_ = nullptr;
    bool owned_ = true;  // current_ is this source's to free (not a value read in place)
};

// Format_Write over the script's arguments at the cursor (standing just after
// the format argument), in the interpreter's radix. The cursor is left after
// the last argument taken; the caller passes over the closing ")".
int32_t Format_WriteScript(Interpreter* ip, const char** cursor, const char* format, FormatSink sink,
                           void* context, uint32_t flags = 0);

// The format engine's arguments from the tail of a row's list (a pattern
// ending in '*'): each value evaluated when a conversion asks for it
// (BuiltinArgs::Next), so a format with fewer conversions than values leaves
// the rest unevaluated.
class BuiltinTailSource : public FormatArgSource {
public:
    explicit BuiltinTailSource(BuiltinArgs& args) : args_(args) {}
    bool Next(FormatArg* arg) override {
        const ScriptValue* v;
        if (!args_.Next(&v)) return false;
        arg->tag = v->tag;
        arg->bytes = v->text;
        arg->length = v->length;
        arg->number = Type_IsInteger(v->tag) ? &v->integer : Type_IsReal(v->tag) ? &v->real : nullptr;
        return true;
    }
    void Release() override { args_.Release(); }

private:
    BuiltinArgs& args_;
};

// Format_Write over the tail of the row's list, in the interpreter's radix.
inline int32_t Format_WriteTail(BuiltinArgs& args, const char* format, FormatSink sink, void* context,
                                uint32_t flags = 0) {
    BuiltinTailSource source(args);
    return Format_Write(&source, format, Value_Radix(args.ip), sink, context, flags);
}
