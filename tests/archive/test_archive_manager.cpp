// The archive manager: format detection, open modes, passwords, the entry
// walk, what becomes of entries and read handles when the archive changes,
// and a table of hostile archives that must each end quickly.
#include <new>

#include <gtest/gtest.h>

#include "archive/pack_archive.h"
#include "tests/archive/archive_test_util.h"
#include "tests/platform/work_meter.h"

namespace {

std::string TarWith(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string tar;
    for (const auto& [name, data] : files) {
        TarHeaderSpec spec{name};
        spec.size = OctalField(data.size(), 11);
        tar += TarHeader(spec) + TarData(data);
    }
    return tar + std::string(1024, '\0');
}

std::string PackWith(const std::string& name, const std::string& data) {
    std::string h(PACK_HEADER_SIZE, '\0');
    h[4] = char(name.size());
    h.replace(28, 4, "4qvj");
    h[44] = char(data.size());
    h[60] = 1;
    return h + name + data;
}

TEST(ArchiveManager, DetectsFormatsFromTheirFirstBytes) {
    ScratchDir dir;
    dir.Write("plain.txt", "hello");
    ASSERT_EQ(RunCommand("cd '" + dir.path() + "' && zip -q real.zip plain.txt"), 0);
    std::string upper = TarWith({{"a", "x"}});
    upper.replace(257, 5, "USTAR");
    std::string zipAndTar = upper;
    zipAndTar.replace(0, 4, std::string("PK\x03\x04", 4));
    std::string shortPack = PackWith("p", "tiny");
    struct Case {
        std::string name, bytes;
        int32_t type;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"real.zip", dir.Read("real.zip"), ARCHIVE_TYPE_ZIP, true},
        // A zip must start with a local header (after a spanning marker).
        {"empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), ARCHIVE_TYPE_ZIP, false},
        {"central.zip", std::string("PK\x01\x02", 4), ARCHIVE_TYPE_ZIP, false},
        {"spanned.zip", std::string("PK\x07\x08", 4), ARCHIVE_TYPE_ZIP, false},
        {"upper.tar", upper, ARCHIVE_TYPE_TAR, true},
        {"both.zip", zipAndTar, ARCHIVE_TYPE_ZIP, true},  // the zip test comes first
        {"short.pack", shortPack, ARCHIVE_TYPE_PACK, true},
        {"text.txt", std::string(600, 'x'), ARCHIVE_TYPE_NONE, false},
        {"three", "PK\x03", ARCHIVE_TYPE_NONE, false},
        {"v7.tar", TarWith({{"a", "x"}}).replace(257, 8, std::string(8, '\0')), ARCHIVE_TYPE_NONE, false},
        {"cut.tar", upper.substr(0, 511), ARCHIVE_TYPE_NONE, false},
    };
    ArchiveStack s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write(c.name, c.bytes);
        EXPECT_EQ(ArchiveManager_DetectType(&s.manager, (dir / c.name).c_str()), c.type);
        EXPECT_EQ(ArchiveManager_OpenArchive(&s.manager, (dir / c.name).c_str(), FS_OPEN_READ, 0), c.opens);
        EXPECT_EQ(s.manager.type, c.type);
        EXPECT_EQ(ArchiveManager_GetArchive(&s.manager) != nullptr, c.opens);
    }
    EXPECT_EQ(ArchiveManager_DetectType(&s.manager, (dir / "missing").c_str()), ARCHIVE_TYPE_NONE);
    EXPECT_FALSE(ArchiveManager_OpenArchive(&s.manager, (dir / "missing").c_str(), FS_OPEN_READ, ARCHIVE_TYPE_TAR));
    EXPECT_EQ(ArchiveManager_GetArchive(&s.manager), nullptr);
}

TEST(ArchiveManager, OpenModesNeverEmptyAnArchiveByAccident) {
    ScratchDir dir;
    const std::string tar = TarWith({{"keep.txt", "kept"}});
    dir.Write("a.tar", tar);
    ArchiveStack s;
    // Without the read bit the type must be given; the file is not touched.
    EXPECT_FALSE(ArchiveManager_OpenArchive(&s.manager, (dir / "a.tar").c_str(), FS_OPEN_CREATE, 0));
    EXPECT_EQ(dir.Read("a.tar"), tar);
    // Read and create: detected, read, and left as it was.
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, (dir / "a.tar").c_str(), FS_OPEN_READ | FS_OPEN_CREATE, 0));
    ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, "keep.txt");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ReadWholeEntry(&s.manager, e), "kept");
    ArchiveManager_CloseArchive(&s.manager);
    EXPECT_EQ(dir.Read("a.tar"), tar);
    // The same straight over the host file system.
    ArchiveManager direct;
    ArchiveManager_AttachFileSystem(&direct, &s.hostFs);
    ASSERT_TRUE(ArchiveManager_OpenArchive(&direct, (dir / "a.tar").c_str(), FS_OPEN_READ | FS_OPEN_CREATE, 0));
    EXPECT_NE(ArchiveManager_FindEntry(&direct, "keep.txt"), nullptr);
    EXPECT_EQ(dir.Read("a.tar"), tar);
}

TEST(ArchiveManager, PasswordsEntriesAndGenerations) {
    ScratchDir dir;
    dir.Write("a.tar", TarWith({{"d/one", "1"}, {"two", "22"}}));
    dir.Write("b.pack", PackWith("p", "packed"));
    ArchiveStack s;
    EXPECT_EQ(ArchiveManager_StorePassword(&s.manager, "pw"), 0);  // nothing open
    EXPECT_EQ(ArchiveManager_FirstEntry(&s.manager), nullptr);
    EXPECT_EQ(ArchiveManager_ReadEntryFile(&s.manager, nullptr, nullptr, 1), -1);

    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, (dir / "a.tar").c_str(), FS_OPEN_READ, 0));
    EXPECT_EQ(ArchiveManager_StorePassword(&s.manager, "pw"), 0);  // tar takes none
    ArchiveEntry* root = ArchiveManager_FirstEntry(&s.manager);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name, "TOPLEVEL");
    EXPECT_EQ(root->type, ARCHIVE_ENTRY_DIRECTORY);
    std::vector<std::string> order;
    for (const ArchiveEntry* e : EntryList(&s.manager)) order.push_back(e->name);
    EXPECT_EQ(order, (std::vector<std::string>{"d", "one", "two"}));

    const uint64_t generation = ArchiveManager_Generation(&s.manager);
    ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&s.manager, ArchiveManager_FindEntry(&s.manager, "two"));
    char b[4];
    EXPECT_EQ(ArchiveManager_ReadEntryFile(&s.manager, h, b, 1), 1);
    ArchiveManager_CloseArchive(&s.manager);
    EXPECT_NE(ArchiveManager_Generation(&s.manager), generation);
    EXPECT_EQ(ArchiveManager_FirstEntry(&s.manager), nullptr);
    EXPECT_EQ(ArchiveManager_ReadEntryFile(&s.manager, h, b, 1), -1);
    EXPECT_EQ(ArchiveManager_TellEntryFile(&s.manager, h), -1);

    // Reopening another archive: old handles stay dead, and a handle of one
    // format is never read as another's.
    const uint64_t closed = ArchiveManager_Generation(&s.manager);
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, (dir / "b.pack").c_str(), FS_OPEN_READ, 0));
    EXPECT_NE(ArchiveManager_Generation(&s.manager), closed);
    EXPECT_EQ(ArchiveManager_StorePassword(&s.manager, "pw"), 1);
    EXPECT_EQ(s.manager.archive->password, "pw");
    EXPECT_EQ(ArchiveManager_ReadEntryFile(&s.manager, h, b, 1), -1);
    EXPECT_EQ(ArchiveManager_SeekEntryFile(&s.manager, h, 0, 0), -1);
    ArchiveManager_CloseEntryFile(&s.manager, h);  // still freed
    ArchiveEntry* p = ArchiveManager_FindEntry(&s.manager, "P");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ReadWholeEntry(&s.manager, p), "packed");
    // A handle left open when the manager ends is still the caller's to free.
    ArchiveReadHandle* late = ArchiveManager_OpenEntryFile(&s.manager, p);
    s.manager.~ArchiveManager();
    new (&s.manager) ArchiveManager;
    ArchiveManager_CloseEntryFile(&s.manager, late);
}

// ---- Hostile archives --------------------------------------------------------

struct HostileCase {
    const char* name;
    std::string bytes;
    size_t entries;  // entries the walk keeps (after the root)
};

std::string Cat(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& p : parts) out += p;
    return out;
}

std::vector<HostileCase> HostileTable() {
    std::vector<HostileCase> t;
    const std::string good = TarHeader({"good"});
    auto tarSized = [](const std::string& name, const std::string& size, char flag = '0') {
        TarHeaderSpec spec{name};
        spec.size = size;
        spec.typeflag = flag;
        return TarHeader(spec);
    };
    const std::string base256Negative = std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xfc\x18", 12);
    const std::string base256Huge = std::string("\x80\0\0\0\x7f\xff\xff\xff\xff\xff\xff\xff", 12);  // 2^63 - 1
    t.push_back({"negative octal size", Cat({good, tarSized("neg", "-1000"), good}), 1});
    t.push_back({"negative base-256 size", Cat({good, tarSized("neg", base256Negative)}), 1});
    t.push_back({"size past every offset", Cat({good, tarSized("huge", base256Huge), good}), 1});
    t.push_back({"truncated header", Cat({good, good.substr(0, 300)}), 1});
    t.push_back({"data cut short", Cat({tarSized("cut", OctalField(100000, 11)), "abc"}), 1});
    t.push_back({"long name of a gigabyte", Cat({tarSized("././@LongLink", OctalField(1 << 30, 11), 'L'), good}), 0});
    t.push_back({"long name cut short", Cat({tarSized("././@LongLink", OctalField(5000, 11), 'L'), "name"}), 0});
    t.push_back({"pax record longer than its header",
                 Cat({tarSized("pax", OctalField(30, 11), 'x'), TarData("99999999999 path=evil\n"), good}), 0});
    t.push_back({"pax sizes that overflow",
                 Cat({tarSized("pax", OctalField(40, 11), 'x'), TarData("35 size=99999999999999999999999999\n"), good}),
                 1});
    {
        // An old GNU sparse member whose extension blocks never end.
        std::string s = tarSized("sparse", OctalField(0, 11), 'S');
        s[482] = 1;
        std::string ext(TAR_BLOCK, '\0');
        ext[504] = 1;
        std::string all = s;
        for (int i = 0; i < 200; i++) all += ext;
        t.push_back({"sparse extensions without end", all, 0});
        // One whose extent lies past its real size.
        std::string bad = tarSized("sparse", OctalField(512, 11), 'S');
        bad.replace(386, 11, OctalField(4096, 11));
        bad.replace(398, 11, OctalField(512, 11));
        bad.replace(483, 11, OctalField(1000, 11));
        t.push_back({"sparse extent past the real size", Cat({bad, TarData("x"), good}), 1});
    }
    t.push_back(
        {"pax 1.0 sparse map of 2^40 extents",
         Cat({tarSized("pax", OctalField(60, 11), 'x'), TarData("22 GNU.sparse.major=1\n22 GNU.sparse.minor=0\n"),
              tarSized("sp", OctalField(512, 11)), TarData("1099511627776\n"), good}),
         1});
    {
        // A name 60000 bytes long of one-letter directories, for the member after it.
        std::string deep;
        for (int i = 0; i < 30000; i++) deep += "a/";
        t.push_back({"deep long name",
                     Cat({tarSized("././@LongLink", OctalField(deep.size() + 1, 11), 'L'), TarData(deep + "f"), good}),
                     30001});  // the long name names the member after it
    }
    {
        // Many members in one directory.
        std::string many;
        for (int i = 0; i < 20000; i++) many += TarHeader({"dir/m" + std::to_string(i)});
        t.push_back({"twenty thousand siblings", many, 20001});
    }
    {
        // Pack: a size that wraps the next offset back to the start.
        std::string p(PACK_HEADER_SIZE, '\0');
        p[4] = 1;
        p.replace(28, 4, "4qvj");
        for (int i = 44; i < 52; i++) p[size_t(i)] = char(0xff);
        p[44] = char(0xbf);  // 2^64 - 65: next = 0 + 64 + 1 + size wraps to 0
        p[60] = 1;
        t.push_back({"pack size that wraps", p + "w", 1});
        std::string n = p;
        for (int i = 4; i < 8; i++) n[size_t(i)] = char(0xff);
        t.push_back({"pack name of 4 GiB", n + "w", 0});
        t.push_back({"pack header cut short", PackWith("a", "x") + p.substr(0, 40), 1});
    }
    return t;
}

TEST(ArchiveManager, HostileArchivesEndQuickly) {
    ScratchDir dir;
    for (const HostileCase& c : HostileTable()) {
        SCOPED_TRACE(c.name);
        const bool pack = c.bytes.size() >= 32 && c.bytes.compare(28, 4, "4qvj") == 0;
        const std::string path = dir / (pack ? "h.pack" : "h.tar");
        dir.Write(pack ? "h.pack" : "h.tar", c.bytes);
        const work_meter::Meter meter;
        ArchiveStack s;
        ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, path.c_str(), FS_OPEN_READ,
                                               pack ? ARCHIVE_TYPE_PACK : ARCHIVE_TYPE_TAR));
        const std::vector<const ArchiveEntry*> entries = EntryList(&s.manager);
        EXPECT_EQ(entries.size(), c.entries);
        // Every entry reads to its end (or to where the archive stops).
        uint64_t total = 0;
        for (const ArchiveEntry* e : entries) {
            if (e->type != ARCHIVE_ENTRY_FILE) continue;
            ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&s.manager, const_cast<ArchiveEntry*>(e));
            char b[4096];
            int32_t n;
            while ((n = ArchiveManager_ReadEntryFile(&s.manager, h, b, sizeof(b))) > 0) total += uint64_t(n);
            ArchiveManager_SeekEntryFile(&s.manager, h, -1, 2);
            ArchiveManager_CloseEntryFile(&s.manager, h);
        }
        ArchiveManager_CloseArchive(&s.manager);
        // Work in proportion to the archive, not to what its headers claim: a
        // few passes over the file, a piece per entry, and CPU time far below a
        // run away loop's (the wall clock only says how busy the machine is).
        EXPECT_LE(meter.Bytes(), 16 * int64_t(c.bytes.size()) + 65536 * int64_t(entries.size() + 1));
        EXPECT_LT(meter.CpuSeconds(), 30.0);
        EXPECT_LT(total, uint64_t(1) << 20);
    }
}

}  // namespace
