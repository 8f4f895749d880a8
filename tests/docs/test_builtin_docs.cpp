// The builtin pages of docs/builtins/ against the builtin table the program
// installs from its families' row tables: the table holds its 405 names once
// each, every one listed on exactly one page, and every name listed is a
// builtin.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/console.h"
#include "interp/builtin_table.h"

namespace {

// Name -> the pages that list it (a row "| `name` | ..." of a page's table).
std::map<std::string, std::vector<std::string>> DocumentedNames() {
    std::map<std::string, std::vector<std::string>> names;
    const std::filesystem::path dir = std::filesystem::path(QV_SOURCE_DIR) / "docs" / "builtins";
    const std::regex row(R"(^\| `([A-Za-z_][A-Za-z0-9_]*)` \|)");
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".md") continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_search(line, m, row)) names[m[1]].push_back(entry.path().filename().string());
    }
    return names;
}

TEST(BuiltinDocs, EveryBuiltinIsListedOnceAndNothingElse) {
    Console_InstallBuiltins();
    std::set<std::string> table;
    const BuiltinEntry* rows = Builtin_Table();
    ASSERT_EQ(Builtin_RowCount(), kBuiltinCount);
    for (int i = 0; i < kBuiltinCount; ++i) {
        ASSERT_NE(rows[i].name, nullptr);
        EXPECT_TRUE(table.insert(rows[i].name).second) << rows[i].name << " has two rows";
        EXPECT_TRUE(Builtin_Installed(i)) << rows[i].name << " has no handler";
        EXPECT_EQ(Builtin_Find(rows[i].name), i) << rows[i].name;
    }
    EXPECT_EQ(rows[kBuiltinCount].name, nullptr);

    const auto documented = DocumentedNames();
    for (const std::string& n : table) {
        auto it = documented.find(n);
        if (it == documented.end()) {
            ADD_FAILURE() << n << " is on no page of docs/builtins/";
        } else if (it->second.size() != 1) {
            std::string where;
            for (const std::string& p : it->second) where += " " + p;
            ADD_FAILURE() << n << " is listed " << it->second.size() << " times:" << where;
        }
    }
    for (const auto& [n, pages] : documented)
        EXPECT_TRUE(table.count(n) && Builtin_Find(n) >= 0) << n << " (" << pages.front() << ") is no builtin";
}

}  // namespace
