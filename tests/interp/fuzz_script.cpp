// libFuzzer target: random bytes as a whole program, prescanned and run from
// main() (and from f() when there is one). A watchdog raises the stop flag after
// a short time, so scripts that loop for ever still end; everything else must
// end on its own without a crash or a read outside the text.
#include <cstddef>
#include <cstdint>

#include "fuzz_program.h"
#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/evaluator.h"
#include "interp/interpreter.h"
#include "interp/lexer.h"
#include "interp/statements.h"
#include "interp/value.h"

namespace {

// Pattern "x": its one value.
ScriptValue* OneArgument(Interpreter*, BuiltinArgs& a) { return a[0] ? Value_Copy(a[0]) : nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || fuzzprog::LongNumber(data, size)) return 0;
    static bool installed = [] {
        static const BuiltinRow rows[] = {{"puts", OneArgument, "x"}, {"debug", OneArgument, "x"}};
        Builtin_InstallRows(rows);
        return true;
    }();
    (void)installed;
    fuzzprog::Run(data, size, 300, [](Interpreter* ip) {
        Interpreter_CallFunction(ip, "main");
        Interpreter_PushArgument(ip, Value_NewInt32(VT_INT, 3));
        Interpreter_CallFunction(ip, "f");
    });
    return 0;
}
