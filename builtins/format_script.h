// The format engine fed from a running script: each argument is the next
// value of the tail of the builtin's argument list.
#pragma once

#include "builtins/builtin_args.h"
#include "builtins/format.h"
#include "interp/value.h"

struct Interpreter;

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
        arg->number = Type_IsInteger(v->tag) ? &Value_Integer(v) : Type_IsReal(v->tag) ? &Value_Real(v) : nullptr;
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
