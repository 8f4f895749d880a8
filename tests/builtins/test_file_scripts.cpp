// The script tests of the file, directory and regular-expression builtins
// (tests/scripts/<name>.qvs with <name>.out), run in process through the real
// prescan, statements and evaluator, in a fresh scratch directory, with the
// console output captured. The same cases also run through qvscript with the
// other script tests; here a failure points at the builtins without the
// console front end in between.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "script_program.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The console turns each line feed into CR LF on its way to descriptor 1.
std::string WithoutCarriageReturns(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out.push_back(s[i]);
    }
    return out;
}

std::string RunScript(const std::string& name) {
    const std::string base = std::string(QV_SOURCE_DIR) + "/tests/scripts/" + name;
    const std::string text = ReadAll(base + ".qvs");
    EXPECT_FALSE(text.empty()) << base;

    char before[4096];
    EXPECT_NE(getcwd(before, sizeof before), nullptr);
    char tmpl[] = "/tmp/qv_file_scripts_XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    EXPECT_EQ(chdir(tmpl), 0);

    std::string out;
    {
        script_program::Program program(text);
        out = program.RunMain();
    }
    EXPECT_EQ(chdir(before), 0);
    EXPECT_EQ(std::system((std::string("rm -rf '") + tmpl + "'").c_str()), 0);
    return out;
}

class FileScripts : public ::testing::TestWithParam<const char*> {};

TEST_P(FileScripts, OutputMatches) {
    const std::string name = GetParam();
    const std::string raw = ReadAll(std::string(QV_SOURCE_DIR) + "/tests/scripts/" + name + ".out");
    // The expected bytes are the console's: every line feed after a CR.
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\n') {
            ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << name << ".out: a bare line feed at " << i;
        }
    }
    const std::string expected = WithoutCarriageReturns(raw);
    EXPECT_EQ(RunScript(name), expected);
}

INSTANTIATE_TEST_SUITE_P(Builtins, FileScripts,
                         ::testing::Values("files_rw", "files_copy_fill", "files_dirs", "files_handles",
                                           "pattern_match"));

}  // namespace
