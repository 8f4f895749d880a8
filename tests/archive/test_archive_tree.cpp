// The archive base: the entry tree and its lookups, the host paths made from
// entries, and stored-entry reads through the read handles.
#include <gtest/gtest.h>

#include "archive/pack_archive.h"
#include "tests/archive/archive_test_util.h"

namespace {

std::vector<std::string> CreationOrder(Archive* a) {
    std::vector<std::string> out;
    for (ArchiveEntry* e = a->root; e != nullptr; e = e->next) out.push_back(e->name + ":" + std::to_string(e->type));
    return out;
}

TEST(ArchiveTree, AFreshArchiveHoldsOnlyTheRoot) {
    TarArchive a;
    EXPECT_EQ(CreationOrder(&a), std::vector<std::string>{"TOPLEVEL:1"});
    EXPECT_EQ(a.root->size, 0u);
    EXPECT_EQ(a.root->modifyTime, 0u);
    EXPECT_EQ(a.separator, '/');
    EXPECT_EQ(a.Close(), 0);  // no file system: nothing freed
    EXPECT_NE(a.root, nullptr);
}

TEST(ArchiveTree, PathsMakeDirectoriesAndFindEntriesIgnoringCase) {
    TarArchive a;
    a.separator = '\\';
    ASSERT_EQ(Archive_AddEntry(&a, "a\\b\\x.txt", 5, 1, 2, 3, 10, 20, 0644, ARCHIVE_ENTRY_FILE, 7, nullptr), 1);
    EXPECT_EQ(CreationOrder(&a), (std::vector<std::string>{"TOPLEVEL:1", "a:1", "b:1", "x.txt:0"}));
    ArchiveEntry* x = Archive_FindPath(&a, "a\\b\\x.txt", false);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->size, 5u);
    EXPECT_EQ(x->owner, 10u);
    EXPECT_EQ(x->parent->name, "b");
    EXPECT_EQ(x->parent->size, 0u);
    // The same path in other letter case rewrites the same entry.
    ASSERT_EQ(Archive_AddEntry(&a, "A\\B\\X.TXT", 9, 0, 0, 0, 0, 0, 0, ARCHIVE_ENTRY_LINK, 8, nullptr), 1);
    EXPECT_EQ(CreationOrder(&a).size(), 4u);
    EXPECT_EQ(x->size, 9u);
    EXPECT_EQ(x->type, ARCHIVE_ENTRY_LINK);
    // A leading separator is passed over; a trailing one marks a directory.
    EXPECT_EQ(Archive_FindPath(&a, "\\a", false), Archive_FindPath(&a, "a", false));
    ASSERT_EQ(Archive_AddEntry(&a, "f", 0, 0, 0, 0, 0, 0, 0, ARCHIVE_ENTRY_FILE, 0, nullptr), 1);
    ArchiveEntry* f = Archive_FindPath(&a, "f\\", false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, ARCHIVE_ENTRY_DIRECTORY);
    EXPECT_EQ(Archive_FindPath(&a, "", false), nullptr);
    EXPECT_EQ(Archive_FindPath(&a, "\\", false), nullptr);
    // Without create a missing component is null and nothing is made.
    const size_t before = CreationOrder(&a).size();
    EXPECT_EQ(Archive_FindPath(&a, "a\\zz\\q", false), nullptr);
    EXPECT_EQ(CreationOrder(&a).size(), before);

    // With '/' as separator a backslash is part of a name.
    a.separator = '/';
    ASSERT_EQ(Archive_AddEntry(&a, "dir\\file", 1, 0, 0, 0, 0, 0, 0, ARCHIVE_ENTRY_FILE, 0, nullptr), 1);
    EXPECT_EQ(a.tail->name, "dir\\file");
    EXPECT_EQ(a.tail->parent, a.root);
}

TEST(ArchiveTree, NamelessChildrenAndTheNameIndexAgree) {
    // A child without a name matches any name once the search reaches it. The
    // same lookups run on a parent small enough to be scanned and on one large
    // enough to have a name index.
    for (int children : {5, 40}) {
        SCOPED_TRACE(children);
        TarArchive a;
        ArchiveEntry* parent = Archive_FindChild(&a, "p", nullptr, true);
        const int nameless = children - 2;
        auto childName = [](int i) { return std::string(1, 'n').append(std::to_string(i)); };
        for (int i = 0; i < children; i++) {
            Archive_FindChild(&a, i == nameless ? "" : childName(i).c_str(), parent, true);
        }
        EXPECT_EQ(Archive_FindChild(&a, "N1", parent, false)->name, "n1");
        EXPECT_TRUE(Archive_FindChild(&a, childName(children - 1).c_str(), parent, false)->name.empty());
        EXPECT_TRUE(Archive_FindChild(&a, "absent", parent, false)->name.empty());
        EXPECT_EQ(Archive_FindChild(&a, nullptr, parent, false)->name, "n0");
        // Paths with two separators in a row pass through the nameless child.
        EXPECT_TRUE(Archive_FindPath(&a, "p//", false)->name.empty());
    }
}

TEST(ArchiveTree, HostPathsRefuseEscapes) {
    struct Case {
        const char* path;
        char separator;
        const char* relative;  // null: refused
    };
    const Case cases[] = {
        {"a/b/c.txt", '/', "a/b/c.txt"},
        {"/etc/passwd", '/', "etc/passwd"},  // the tree drops one leading separator
        {"./a/./b", '/', "a/b"},
        {"a/../../x", '/', nullptr},
        {"..", '/', nullptr},
        {"//etc/passwd", '/', nullptr},  // an empty first component: absolute
        {"a\\..\\..\\x", '/', nullptr},  // one component, but ".." once split at "\"
        {"C:/Windows/x", '/', nullptr},
        {"c:x", '/', nullptr},
        {"dir\\file", '\\', "dir/file"},
        {"dir/../x", '\\', nullptr},  // zip names keep "/" inside one component
        {"./.", '/', nullptr},        // nothing left
        {"a/C:/x", '/', "a/C:/x"},    // a drive prefix only counts first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TarArchive a;
        a.separator = c.separator;
        ASSERT_EQ(Archive_AddEntry(&a, c.path, 0, 0, 0, 0, 0, 0, 0100755 | 04000, ARCHIVE_ENTRY_FILE, 0, nullptr), 1);
        std::string out = "junk";
        const bool ok = ArchiveEntry_HostPath(a.tail, "/target", &out);
        if (c.relative == nullptr) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(out, std::string("/target/") + c.relative);
        }
        EXPECT_EQ(ArchiveEntry_HostMode(a.tail), 0755u);
    }
    TarArchive a;
    std::string out;
    EXPECT_FALSE(ArchiveEntry_RelativePath(a.root, &out));
}

TEST(ArchiveTree, DeepTreesAreFreedWithoutRecursion) {
    TarArchive a;
    std::string path;
    for (int i = 0; i < 100000; i++) path += "d/";
    path += "leaf";
    ASSERT_EQ(Archive_AddEntry(&a, path.c_str(), 1, 0, 0, 0, 0, 0, 0, ARCHIVE_ENTRY_FILE, 0, nullptr), 1);
    EXPECT_EQ(a.tail->name, "leaf");
}

// Stored entries read through handles: clamped reads and seeks, the read
// callback, and handles that outlive their archive's open session.
struct CallbackLog {
    std::vector<std::pair<int32_t, uint64_t>> calls;
};
void LogRead(void* user, const void*, int32_t count, uint64_t position) {
    static_cast<CallbackLog*>(user)->calls.emplace_back(count, position);
}

TEST(ArchiveTree, StoredHandlesClampAndGoStaleWhenTheArchiveCloses) {
    ScratchDir dir;
    dir.Write("a.pack", "0123456789abcdefXYZ");
    HostSystem host;
    HostFileSystem fs;
    HostFileSystem_Attach(&fs, &host);
    PackArchive a;
    Archive_AttachFileSystem(&a, &fs);
    ASSERT_TRUE(Archive_Open(&a, (dir / "a.pack").c_str(), FS_OPEN_READ));
    CallbackLog log;
    Archive_SetReadCallback(&a, LogRead, &log);
    Archive_AddEntry(&a, "e", 10, 0, 0, 0, 0, 0, 0, ARCHIVE_ENTRY_FILE, 6, nullptr);
    ArchiveReadHandle* h = a.OpenEntry(a.tail);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(a.Size(h), 10);
    char b[32] = {};
    EXPECT_EQ(a.Read(h, b, 4), 4);
    EXPECT_EQ(std::string(b, 4), "6789");
    EXPECT_EQ(a.Read(h, b, 32), 6);  // clamped to the bytes left
    EXPECT_EQ(std::string(b, 6), "abcdef");
    EXPECT_EQ(a.Read(h, b, 32), 0);
    EXPECT_EQ(a.Tell(h), 10);
    EXPECT_EQ(a.Seek(h, -3, 2), 7);
    EXPECT_EQ(a.Seek(h, 100, 1), 10);
    EXPECT_EQ(a.Seek(h, -100, 0), 0);
    EXPECT_EQ(a.Seek(h, 5, 9), 0);  // unknown whence: unchanged
    EXPECT_EQ(a.Seek(h, INT64_MAX, 1), 10);
    ASSERT_EQ(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[1], std::make_pair(int32_t(6), uint64_t(4)));

    // An entry whose data lies past the end of the file reads as empty.
    Archive_AddEntry(&a, "far", 10, 0, 0, 0, 0, 0, 0, ARCHIVE_ENTRY_FILE, 1000, nullptr);
    ArchiveReadHandle* far = a.OpenEntry(a.tail);
    EXPECT_EQ(a.Read(far, b, 10), 0);
    a.CloseEntry(far);

    EXPECT_EQ(a.Close(), 1);
    EXPECT_EQ(a.root, nullptr);
    EXPECT_EQ(Archive_FindPath(&a, "e", true), nullptr);  // no tree once closed
    EXPECT_EQ(a.Read(h, b, 4), -1);
    EXPECT_EQ(a.Seek(h, 0, 0), -1);
    ASSERT_TRUE(Archive_Open(&a, (dir / "a.pack").c_str(), FS_OPEN_READ));
    EXPECT_EQ(a.Read(h, b, 4), -1);  // a new session does not adopt old handles
    a.CloseEntry(h);
}

}  // namespace
