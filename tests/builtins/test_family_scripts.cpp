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

#include "script_program.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string RunScript(const std::string& text) {
    script_program::Program program(text);
    return program.RunMain();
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
