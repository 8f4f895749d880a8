// The archive rows called with values, without program text: a zip made here
// opened, its entry looked up, read into an output variable and sought; then
// the session closed under its entry and file references, which give their
// failure values.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/archive_install.h"
#include "host/hostsystem.h"
#include "tests/archive/zip_test_util.h"
#include "tests/builtins/value_call_fixture.h"

namespace {

class ArchiveValues : public ValueCallTest {
protected:
    void SetUp() override {
        Archive_InstallBuiltins();
        ValueCallTest::SetUp();
        ip.host = &host;
        path = ::testing::TempDir() + "qv_archive_values_" + std::to_string(getpid()) + ".zip";
        const std::string zip = ZipOf(Member("dir/a.txt", "hello, archive"));
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(zip.data(), 1, zip.size(), f), zip.size());
        std::fclose(f);
    }
    void TearDown() override {
        ip.host = nullptr;
        ValueCallTest::TearDown();
        std::remove(path.c_str());
    }

    std::string TextOf(const char* name) {
        const ScriptValue* v = Var(name);
        return v && v->tag == VT_STRING ? std::string(v->text ? v->text : "", size_t(v->length)) : "<not text>";
    }
    std::string Call1(const char* row, const ScriptValue* h) { return Result(Builtin_CallWithValues(&ip, row, {h})); }

    HostSystem host;
    std::string path;
};

TEST_F(ArchiveValues, AnEntryIsFoundReadAndSought) {
    Declare("data", VT_STRING);
    Owned session{Builtin_CallWithValues(&ip, "ArchiveManager_Create", {})};
    ASSERT_NE(session.v, nullptr);
    Owned file{Text(path)}, one{Int(1)}, name{Text("dir/a.txt")};
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "ArchiveManager_Open", {session.v, file.v, one.v})), "1");
    Owned entry{Builtin_CallWithValues(&ip, "ArchiveManager_GetEntry", {session.v, name.v})};
    ASSERT_NE(entry.v, nullptr);
    EXPECT_EQ(Call1("ArchiveEntry_GetSize", entry.v), "14");
    EXPECT_EQ(Call1("ArchiveEntry_GetFilename", entry.v), "\"dir/a.txt\"");

    Owned data{Builtin_CallWithValues(&ip, "ArchiveFile_Open", {entry.v})};
    ASSERT_NE(data.v, nullptr);
    Owned five{Int(5)}, seven{Int(7)}, zero{Int(0)}, many{Int(1000)};
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "ArchiveFile_Read", {data.v, five.v}, {"data"})), "5");
    EXPECT_EQ(TextOf("data"), "hello");
    EXPECT_EQ(Call1("ArchiveFile_Tell", data.v), "5");
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "ArchiveFile_Seek", {data.v, seven.v, zero.v})), "7");
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "ArchiveFile_Read", {data.v, many.v}, {"data"})), "7");
    EXPECT_EQ(TextOf("data"), "archive");
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "ArchiveFile_Read", {data.v, many.v}, {"data"})), "0");
    EXPECT_EQ(TextOf("data"), "");

    // The session closed: its references hold nothing, and a session handle is
    // no entry or file reference.
    EXPECT_EQ(Call1("ArchiveManager_Close", session.v), "none");
    struct Case {
        const char* row;
        const ScriptValue* reference;  // an entry or file reference of the session
        const char* closed;            // its value for the reference
        const char* wrongKind;         // its value for the session handle
    } cases[] = {
        {"ArchiveEntry_GetSize", entry.v, "-1", "-1"},       {"ArchiveEntry_GetFilename", entry.v, "\"\"", "\"\""},
        {"ArchiveEntry_GetTimeModify", entry.v, "-1", "-1"}, {"ArchiveEntry_GetOwner", entry.v, "-1", "-1"},
        {"ArchiveEntry_GetType", entry.v, "0", "0"},         {"ArchiveManager_GetNextEntry", entry.v, "handle", "none"},
        {"ArchiveFile_Open", entry.v, "handle", "none"},     {"ArchiveFile_Tell", data.v, "-1", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(Call1(c.row, c.reference), c.closed);
        EXPECT_EQ(Call1(c.row, session.v), c.wrongKind);
    }
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "ArchiveFile_Read", {data.v, five.v}, {"data"})), "-1");
    EXPECT_EQ(Call1("ArchiveFile_Close", data.v), "none");
    EXPECT_EQ(Call1("ArchiveManager_CloseEntry", entry.v), "none");
    // Closed references give the failure values too.
    EXPECT_EQ(Call1("ArchiveFile_Tell", data.v), "-1");
    EXPECT_EQ(Call1("ArchiveEntry_GetSize", entry.v), "-1");
}

}  // namespace
