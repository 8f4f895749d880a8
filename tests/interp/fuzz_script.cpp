// libFuzzer target: random bytes as a whole program, prescanned and run from
// main() (and from f() when there is one). A watchdog raises the stop flag after
// a short time, so scripts that loop for ever still end; everything else must
// end on its own without a crash or a read outside the text.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "interp/builtin_table.h"
#include "interp/evaluator.h"
#include "interp/interpreter.h"
#include "interp/lexer.h"
#include "interp/statements.h"
#include "interp/value.h"

namespace {

ScriptValue* OneArgument(Interpreter* ip, const char** cursor) {
    Interpreter_SkipToken(ip, cursor);
    ScriptValue* v = Interpreter_EvalExpression(ip, cursor, -1);
    Interpreter_SkipCloseParen(ip, cursor);
    return v;
}

bool LongNumber(const uint8_t* data, size_t size) {
    // Arrays of millions of elements are bounded work, but slow for a fuzzer.
    size_t run = 0;
    for (size_t i = 0; i < size; ++i) {
        run = (data[i] >= '0' && data[i] <= '9') || data[i] == 'x' ? run + 1 : 0;
        if (run > 4) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || LongNumber(data, size)) return 0;
    static bool installed = [] {
        Builtin_SetHandler("puts", OneArgument);
        Builtin_SetHandler("debug", OneArgument);
        return true;
    }();
    (void)installed;
    Interpreter ip;
    Interpreter_Construct(&ip);
    ip.programText = static_cast<char*>(std::malloc(size + 1));
    std::memcpy(ip.programText, data, size);
    ip.programText[size] = 0;
    ip.ownsText = 1;
    Interpreter_ResetScopePath(&ip);
    int32_t stop = 0;
    Interpreter_SetStopFlag(&ip, &stop);

    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return done; }))
            __atomic_store_n(&stop, 1, __ATOMIC_RELEASE);
    });
    Interpreter_Prescan(&ip, ip.programText);
    Interpreter_CallFunction(&ip, "main");
    Interpreter_PushArgument(&ip, Value_NewInt32(VT_INT, 3));
    Interpreter_CallFunction(&ip, "f");
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    Interpreter_Destroy(&ip);
    return 0;
}
