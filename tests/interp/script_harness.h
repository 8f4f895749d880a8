// Runs a small program text through the prescan and the statements and
// captures what it prints. The test builds its own output builtin ("puts":
// one argument, its text and a line feed) so that the interpreter core can be
// tested without the standard builtin library.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/evaluator.h"
#include "interp/interpreter.h"
#include "interp/lexer.h"
#include "interp/statements.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace harness {

inline std::string& Output() {
    static std::string out;
    return out;
}

// Text of a value as the harness prints it: "<none>" for no value, else the
// value's text with a type suffix when asked.
inline std::string Show(const Interpreter* ip, const ScriptValue* v, bool withTag = false) {
    if (!v) return "<none>";
    int32_t len = 0;
    char* t = Value_ToCString(ip, v, &len);
    std::string s = t ? std::string(t, size_t(len)) : std::string();
    std::free(t);
    if (withTag) {
        s += ':';
        s += std::to_string(int(v->tag));
    }
    return s;
}

// A "tan" the cached-run tests install: the radix becomes 16 when its argument is 2,
// else 10 (a builtin that changes how the rest of a run reads numbers).
// Pattern "x".
inline ScriptValue* RadixSwitch(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* v = a[0];
    Interpreter_SetRadix(ip, v && Value_ToInt32(v) == 2 ? 16 : 10);
    return v ? Value_Copy(v) : nullptr;
}

// puts(x): one value argument (pattern "x"), printed.
inline ScriptValue* PutsHandler(Interpreter* ip, BuiltinArgs& a) {
    Output() += Show(ip, a[0]);
    Output() += '\n';
    return Value_NewInt32(VT_INT, 1);
}

// tag(x): prints the value with its tag, e.g. "6:40".
inline ScriptValue* TagHandler(Interpreter* ip, BuiltinArgs& a) {
    Output() += Show(ip, a[0], true);
    Output() += '\n';
    return Value_NewInt32(VT_INT, 1);
}

inline void InstallBuiltins() {
    static const BuiltinRow rows[] = {{"puts", PutsHandler, "x"}, {"debug", TagHandler, "x"}};
    Builtin_InstallRows(rows);
}

struct Program {
    Interpreter ip;
    explicit Program(const std::string& text) {
        InstallBuiltins();
        Interpreter_Construct(&ip);
        ip.programText = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(ip.programText, text.c_str(), text.size() + 1);
        ip.ownsText = 1;
        Interpreter_ResetScopePath(&ip);
        Output().clear();
        Interpreter_Prescan(&ip, ip.programText);
    }
    ~Program() { Interpreter_Destroy(&ip); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Calls a function by name (arguments already queued); returns the output.
    std::string Call(const char* name) {
        struct Job {
            Program* run;
            const char* name;
        } job{this, name};
        Interpreter_RunOnLargeStack(
            [](void* p) {
                auto* j = static_cast<Job*>(p);
                Interpreter_CallFunction(&j->run->ip, j->name);
            },
            &job, size_t(1) << 30);
        return Output();
    }
    std::string Global(const char* name) {
        ScriptValue* v = Interpreter_LookupVariable(&ip, name);
        return v ? Show(&ip, v) : "<none>";
    }
};

// Runs main() of the program and returns what it printed.
inline std::string RunMain(const std::string& text) {
    Program r(text);
    return r.Call("main");
}

// Runs main() with the stop flag *stop, lowered first, and returns what it
// printed (and, given global, the text of the global variable "g" after it).
inline std::string RunMainWithStop(const std::string& text, int32_t* stop, std::string* global = nullptr) {
    *stop = 0;
    Program p(text);
    Interpreter_SetStopFlag(&p.ip, stop);
    std::string out = p.Call("main");
    Interpreter_SetStopFlag(&p.ip, nullptr);
    if (global) *global = p.Global("g");
    return out;
}

}  // namespace harness
