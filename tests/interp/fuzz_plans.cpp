// libFuzzer target: random bytes as a whole program, run twice — with the
// caches (token cache, literal values, variable sites, the compiled loops and
// functions) on and off. A run that ends on its own must print the same bytes both
// ways; a watchdog stops runs that take too long, and such pairs are not
// compared. Inputs of odd length run the caches within a budget so small that
// they empty themselves every few hundred characters read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_program.h"
#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/evaluator.h"
#include "interp/interpreter.h"
#include "interp/lexer.h"
#include "interp/statements.h"
#include "interp/token_cache.h"
#include "interp/value.h"

namespace {

std::string g_out;

// Pattern "x".
ScriptValue* Puts(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* v = a[0];
    if (g_out.size() < 100000) {
        if (!v) {
            g_out += "<none>";
        } else {
            int32_t len = 0;
            char* t = Value_ToCString(ip, v, &len);
            if (t) g_out.append(t, size_t(len));
            std::free(t);
            g_out += ':' + std::to_string(int(v->tag));
        }
        g_out += '\n';
    }
    return Value_NewInt32(VT_INT, 1);
}

// Pattern "x*": reads its argument, and the ")" only when the argument is odd
// (else the call stops after the argument).
ScriptValue* HalfRead(Interpreter*, BuiltinArgs& a) {
    const ScriptValue* v = a[0];
    if (!(Value_ToInt32(v) & 1)) a.Stop();
    return v ? Value_Copy(v) : nullptr;
}

// How long a run may take (QV_FUZZ_WATCHDOG_MS replays a saved input slowly).
long WatchdogMs() {
    static const long ms = [] {
        const char* env = std::getenv("QV_FUZZ_WATCHDOG_MS");
        long v = env ? std::atol(env) : 0;
        return v > 0 ? v : 60L;
    }();
    return ms;
}

// Runs the program; false when the watchdog had to stop it.
bool RunOnce(const uint8_t* data, size_t size, bool caches, std::string* out) {
    Interp_SetCachesEnabled(caches);
    g_out.clear();
    bool ended = fuzzprog::Run(data, size, WatchdogMs(), [](Interpreter* ip) {
        // A stack large enough that the call and nesting limits, not the
        // native stack (whose use differs between the two ways), end deep
        // recursion.
        Interpreter_RunOnLargeStack([](void* p) { Interpreter_CallFunction(static_cast<Interpreter*>(p), "main"); }, ip,
                                    size_t(1) << 30);
        // A limit that ended the run is part of what both ways must give.
        char message[256];
        if (Interpreter_FailureMessage(ip, message, sizeof message) > 0) g_out += std::string("failed: ") + message;
    });
    *out = g_out;
    return ended;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || fuzzprog::LongNumber(data, size)) return 0;
    static bool installed = [] {
        static const BuiltinRow rows[] = {{"puts", Puts, "x"}, {"cos", HalfRead, "x*"}};
        Builtin_InstallRows(rows);
        return true;
    }();
    (void)installed;
    std::string on, off;
    Interp_SetCacheBudget(size % 2 ? 4096 : 0);
    bool onDone = RunOnce(data, size, true, &on);
    Interp_SetCacheBudget(0);
    bool offDone = RunOnce(data, size, false, &off);
    Interp_SetCachesEnabled(true);
    if (onDone && offDone && on != off) {
        std::fprintf(stderr, "outputs differ\n--- caches on:\n%s\n--- caches off:\n%s\n", on.c_str(), off.c_str());
        std::abort();
    }
    return 0;
}
