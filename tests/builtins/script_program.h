// A program run in process through the real prescan, statements and
// evaluator, with every standard builtin installed and the console output
// captured byte for byte (line feeds stay single: the CR LF of the console is
// the front end's).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "builtins/builtin_args.h"
#include "host/hostsystem.h"
#include "interp/evaluator.h"
#include "interp/interpreter.h"
#include "interp/statements.h"
#include "interp/variables.h"
#include "variable_text.h"

namespace script_program {

inline bool Capture(void* ctx, uint8_t byte) {
    static_cast<std::string*>(ctx)->push_back(char(byte));
    return true;
}

struct Program {
    Interpreter ip;
    std::string out;  // what the program printed

    explicit Program(const std::string& text) {
        Builtins_InstallStandard();
        Interpreter_Construct(&ip);
        if (!ip.host) Interpreter_CreateHostSystem(&ip);
        HostSystemCallbacks cb{};
        cb.context = &out;
        cb.outputChar = Capture;
        HostSystem_SetCallbacks(ip.host, &cb);
        ip.programText = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(ip.programText, text.c_str(), text.size() + 1);
        ip.ownsText = 1;
        Interpreter_ResetScopePath(&ip);
        Interpreter_Prescan(&ip, ip.programText);
    }
    ~Program() { Interpreter_Destroy(&ip); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Runs main() on a large stack; returns what was printed.
    const std::string& RunMain() {
        Interpreter_RunOnLargeStack([](void* p) { Interpreter_CallFunction(static_cast<Interpreter*>(p), "main"); },
                                    &ip);
        return out;
    }

    // A global's text ("<none>" when it does not exist).
    std::string Global(const char* name) { return VariableText(&ip, name); }
};

}  // namespace script_program
