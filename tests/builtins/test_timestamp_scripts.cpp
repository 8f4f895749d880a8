// Runs the timestamp script tests (tests/scripts/timestamp_*.qvs) in process
// through the prescan, the statements and the real evaluator, with the
// standard builtins, and compares what main prints with the expected output
// (whose CR LF line ends are what the console adds on its way to the
// terminal). The same scripts also run through the qvscript binary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

#include "builtins/builtin_args.h"
#include "builtins/console_input.h"
#include "host/hostsystem.h"
#include "interp/evaluator.h"
#include "interp/interpreter.h"
#include "interp/statements.h"

namespace {

ScriptValue* Evaluate(Interpreter* ip, const char** cursor) { return Interpreter_EvalExpression(ip, cursor, -1); }

bool Capture(void* ctx, uint8_t byte) {
    static_cast<std::string*>(ctx)->push_back(char(byte));
    return true;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WithoutCarriageReturns(std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

// Runs main() of the script and returns what it printed.
std::string RunScript(const std::string& name) {
    const std::string dir = std::string(QV_SOURCE_DIR) + "/tests/scripts/";
    const std::string text = ReadFile(dir + name + ".qvs");
    EXPECT_FALSE(text.empty()) << name;

    Builtins_SetEvaluator(Evaluate);
    Builtins_InstallStandard();
    std::string out;
    HostSystem host;
    Interpreter ip;
    Interpreter_Construct(&ip);
    ip.host = &host;
    HostSystemCallbacks cb{};
    cb.context = &out;
    cb.outputChar = Capture;
    HostSystem_SetCallbacks(&host, &cb);
    ConsoleIn_SetEnded(true);

    ip.programText = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(ip.programText, text.c_str(), text.size() + 1);
    ip.ownsText = 1;
    Interpreter_ResetScopePath(&ip);
    Interpreter_Prescan(&ip, ip.programText);
    Interpreter_RunOnLargeStack([](void* p) { Interpreter_CallFunction(static_cast<Interpreter*>(p), "main"); },
                                &ip, size_t(1) << 28);
    ip.host = nullptr;
    Interpreter_Destroy(&ip);
    ConsoleIn_SetEnded(false);
    return out;
}

class TimestampScripts : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        hadTz_ = old != nullptr;
        if (hadTz_) oldTz_ = old;
    }
    void TearDown() override {
        if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_ = false;
    std::string oldTz_;
};

TEST_P(TimestampScripts, PrintsTheExpectedOutput) {
    const std::string name = GetParam();
    const std::string want =
        WithoutCarriageReturns(ReadFile(std::string(QV_SOURCE_DIR) + "/tests/scripts/" + name + ".out"));
    EXPECT_EQ(RunScript(name), want);
}

INSTANTIATE_TEST_SUITE_P(All, TimestampScripts,
                         ::testing::Values("timestamp_format", "timestamp_conversions", "timestamp_days",
                                           "timestamp_cycles", "timestamp_lunar"));

}  // namespace
