// Every builtin row, called from compiled code and from the text: for each
// row a program calls the builtin inside expressions (from their second run
// on the compiled form hands the handler the values it computed, or hands a
// list it does not take to the text) with good arguments, with each tail of
// them missing, with each argument in turn of the wrong class, and with one
// argument too many (a further value of a tail), the arguments written with
// and without side effects (assignments, "m++"), and prints every result,
// the counters and the output variables. The real qvscript runs it with the
// caches on and with QV_NO_CACHES=1 (the text evaluator alone); both must
// print the same bytes and end with the same status (the loop's statements
// "u = "" + call + "~";" run on the compiled form when their arguments have no side
// effects and the row's list is one it takes): a missing or mistyped
// argument stops the handler where reading the text stops it, and an
// argument after it is never evaluated.
//
// Strings are "127.0.0.1", integers 0, handles the empty handle, so that no
// call waits, reaches past the loopback address or leaves anything outside
// the run's own empty directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/console.h"
#include "interp/builtin_table.h"
#include "tests/interp/program_pair.h"

namespace {

struct Row {
    std::string name;
    std::string pattern;
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name << "(\"" << row.pattern << "\")"; }

std::vector<Row> PatternRows() {
    Console_InstallBuiltins();
    std::vector<Row> rows;
    for (int r = 0; r < Builtin_RowCount(); ++r)
        if (const BuiltinEntry& e = Builtin_Table()[r]; e.values && e.pattern) rows.push_back(Row{e.name, e.pattern});
    return rows;
}

// Rows whose good call ends the run or gives a value that differs from one
// run to the next: the call is made, its value is not printed.
const std::set<std::string> kEndsRun = {"exit"};
const std::set<std::string> kVolatile = {"time", "NetTCPListenSocket", "socket"};

// The pattern's arguments: one letter each, "w" with the letter after it as
// one, and a last "*" or "+" as one value or item of its tail.
std::vector<std::string> Slots(const std::string& pattern) {
    std::vector<std::string> slots;
    for (size_t i = 0; i < pattern.size(); ++i)
        slots.push_back(pattern[i] == 'w' && i + 1 < pattern.size() ? pattern.substr(i++, 2) : pattern.substr(i, 1));
    return slots;
}

// One argument of the slot: plain (variables, literals), with side effects,
// or of the wrong class (a value where a name or an array belongs, a number
// where a string does, a string where a number does). *names counts the
// output variables given so far.
std::string Argument(const std::string& slot, int form, int* names) {
    const char letter = slot[0];
    if (letter == 'v' || (letter == 'w' && slot[1] != 'i')) {
        if (form == 2) return "3";
        return std::string("o").append(std::to_string((*names)++));
    }
    if (letter == 'w') return form == 2 ? "3" : form == 0 ? "wi" : "wi + (m++ & 0)";  // an int output read as its value
    if (letter == 'a') return form == 2 ? "3" : "ar[]";
    if (letter == '*' || letter == '+') return form == 0 ? "s" : "(m++ & 0)";
    const bool handle = letter == 'h' || letter == 'f' || letter == 'd' || letter == 'e';
    if (form == 2) return letter == 's' || handle ? "m++" : "\"q\"";
    if (handle) return "h";
    switch (letter) {
        case 's': return form == 0 ? "s" : "t = s";
        case 'i': return form == 0 ? "z" : "(m++ & 0)";
        case 'n': return form == 0 ? "r" : "(m++ & 0) + r";
        case 'r': return form == 0 ? "r" : "r + (m++ & 0)";
        default: return form == 0 ? "s" : "(m++ & 0)";  // 'x'
    }
}

// The call with the first `count` arguments of the pattern, argument `wrong`
// of the wrong class, later ones with side effects when `effects`.
std::string Call(const Row& row, size_t count, int wrong, bool effects, const std::string& extra = "") {
    const std::vector<std::string> slots = Slots(row.pattern);
    std::string call = row.name + "(";
    int names = 0;
    for (size_t j = 0; j < count; ++j) {
        if (j > 0) call += ", ";
        call += Argument(slots[j], int(j) == wrong ? 2 : effects ? 1 : 0, &names);
    }
    if (!extra.empty()) call += (count > 0 ? ", " : "") + extra;
    return call + ")";
}

std::string Program(const Row& row) {
    std::vector<std::string> calls;
    const std::vector<std::string> slots = Slots(row.pattern);
    const size_t n = slots.size();
    if (!kEndsRun.count(row.name)) {
        calls.push_back(Call(row, n, -1, false));
        calls.push_back(Call(row, n, -1, true));
        calls.push_back(Call(row, n, -1, true, "k++"));
        if (n > 0 && (slots[n - 1] == "*" || slots[n - 1] == "+")) calls.push_back(Call(row, n, -1, false, "z, t, s"));
    }
    // (Arguments with side effects leave the statement to the text; without
    // them the compiled form computes the list.)
    for (bool effects : {false, true}) {
        for (size_t stop = 0; stop < n; ++stop) calls.push_back(Call(row, stop, -1, effects));
        for (size_t j = 0; j < n; ++j)
            if (slots[j] != "x" && slots[j] != "*" && slots[j] != "+") calls.push_back(Call(row, n, int(j), effects));
    }
    std::string p =
        "main() {\n"
        "    int i; int z = 0; int m = 0; int k = 0; int wi = 4; float64 r = 0.5; handle h; float64 ar[4];\n"
        "    string s = \"127.0.0.1\"; string t = \"\"; string u = \"\";\n"
        "    string o0 = \"a\"; string o1 = \"b\"; string o2 = \"c\"; string o3 = \"d\"; string o4 = \"e\";\n"
        "    string o5 = \"f\"; string o6 = \"g\"; string o7 = \"h\"; string o8 = \"i\";\n"
        "    srand(1);\n";
    // Each call in a loop of its own (a call the compiled form hands to the
    // text leaves the rest of its loop's pass to the text), with "~" after it
    // (missing where the call stops before its ")").
    for (const std::string& c : calls) {
        p += "    for (i = 0; i < 3; i++) {\n        u = \"\" + " + c + " + \"~\";\n";
        if (!kVolatile.count(row.name)) p += "        printf(\"[%s]\", u);\n";
        p += "        printf(\"| %d %d %d %s %s %s %s %s %s %s %s %s %s\\n\", m, k, wi, t, o0, o1, o2, o3, o4, o5, o6, o7, "
             "o8);\n    }\n";
    }
    p += "}\n";
    return p;
}

class PatternRow : public ::testing::TestWithParam<Row> {};

TEST_P(PatternRow, SameWithAndWithoutCaches) {
    const Row& row = GetParam();
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qv_argpat_" + std::to_string(getpid()) + "_" + row.name);
    fs::remove_all(dir);
    fs::create_directories(dir / "work");
    const std::string script = (dir / "call.qvs").string();
    const std::string text = Program(row);
    FILE* f = std::fopen(script.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    program_pair::Outcome both[2];
    for (int caches = 0; caches < 2; ++caches) {
        // Each run in the same empty directory (results may name it).
        fs::remove_all(dir / "work");
        fs::create_directories(dir / "work");
        both[caches] = program_pair::Run(QVSCRIPT_PATH, script, caches == 1, 120000, (dir / "work").string());
    }
    fs::remove_all(dir);
    const program_pair::Outcome &off = both[0], &on = both[1];
    ASSERT_FALSE(on.timedOut || off.timedOut) << text;
    EXPECT_FALSE(program_pair::SanitizerReport(on.err) || program_pair::SanitizerReport(off.err)) << on.err << off.err;
    EXPECT_EQ(on.status, off.status) << text;
    EXPECT_EQ(on.out, off.out) << text;
    EXPECT_EQ(on.err, off.err) << text;
    // The program ran its calls (a status other than 0 is the builtin's own doing).
    if (!kEndsRun.count(row.name)) {
        EXPECT_NE(on.out.find("| "), std::string::npos) << text << on.out << on.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PatternRow, ::testing::ValuesIn(PatternRows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
