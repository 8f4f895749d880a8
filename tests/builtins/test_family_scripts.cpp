// The string, memory and bit-string script cases of tests/scripts run here
// through the real evaluator, statements and standard builtins, with the
// console output captured (line feeds stay single: the CR LF of the console
// is the front end's).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "builtins/builtin_args.h"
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
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string RunScript(const std::string& text) {
    Builtins_SetEvaluator(Evaluate);
    Builtins_InstallStandard();
    Interpreter ip;
    Interpreter_Construct(&ip);
    if (!ip.host) Interpreter_CreateHostSystem(&ip);
    std::string out;
    HostSystemCallbacks cb{};
    cb.context = &out;
    cb.outputChar = Capture;
    HostSystem_SetCallbacks(ip.host, &cb);
    ip.programText = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(ip.programText, text.c_str(), text.size() + 1);
    ip.ownsText = 1;
    Interpreter_ResetScopePath(&ip);
    Interpreter_Prescan(&ip, ip.programText);
    Interpreter_RunOnLargeStack([](void* p) { Interpreter_CallFunction(static_cast<Interpreter*>(p), "main"); }, &ip);
    Interpreter_Destroy(&ip);
    return out;
}

class FamilyScript : public ::testing::TestWithParam<const char*> {};

TEST_P(FamilyScript, PrintsTheExpectedOutput) {
    const std::string base = std::string(QV_SOURCE_DIR) + "/tests/scripts/" + GetParam();
    const std::string text = ReadFile(base + ".qvs");
    ASSERT_FALSE(text.empty()) << base;
    std::string expected = ReadFile(base + ".out");
    std::string lf;
    for (size_t i = 0; i < expected.size(); ++i)
        if (!(expected[i] == '\r' && i + 1 < expected.size() && expected[i + 1] == '\n')) lf.push_back(expected[i]);
    EXPECT_EQ(RunScript(text), lf);
}

INSTANTIATE_TEST_SUITE_P(Cases, FamilyScript,
                         ::testing::Values("strings_text", "strings_encodings", "memory", "bitstring"));

}  // namespace
