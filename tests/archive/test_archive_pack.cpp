// The pack format: our writer's archives read back through the manager, and
// hand-made headers for the reader's rules.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "archive/pack_archive.h"
#include "tests/archive/archive_test_util.h"

namespace {

// One hand-made pack header. The reader test expects kind 0 to list as type 1, the default kind 1
// as type 0, kind 3 as type 2, and kind 7 as type 3.
struct PackSpec {
    std::string name;
    uint32_t kind = 1;
    uint64_t dataSize = 0;
    uint32_t modifyTime = 0;
    uint32_t permission = 0644;
    // PackHeader writes name.size() while this holds UINT32_MAX, so a test can set it only to make
    // the length field disagree with the name bytes that follow.
    uint32_t nameLength = UINT32_MAX;  // the name's length unless set
    // Written as four raw bytes at offset 28. The reader test sets a different value to make the
    // reader stop.
    std::string signature = "4qvj";
};

// Builds PACK_HEADER_SIZE zero bytes, writes 32-bit little-endian fields at fixed offsets, and
// appends the name. The caller appends the data bytes after the returned string.
std::string PackHeader(const PackSpec& s) {
    std::string h(PACK_HEADER_SIZE, '\0');
    auto put32 = [&h](size_t at, uint32_t v) {
        // Little-endian: byte i holds bits 8i to 8i+7. For example, 0644 (420, 0x1A4) becomes A4
        // 01 00 00.
        for (int i = 0; i < 4; i++) h[at + size_t(i)] = char(v >> (8 * i));
    };
    put32(0, 1);
    put32(4, s.nameLength != UINT32_MAX ? s.nameLength : uint32_t(s.name.size()));
    put32(16, s.permission);
    put32(20, 1000);
    put32(24, 100);
    h.replace(28, 4, s.signature);
    put32(36, s.modifyTime);
    // The 64-bit size is split into a low half at 44 and a high half at 48. For example, 999 gives
    // 999 and 0.
    put32(44, uint32_t(s.dataSize));
    put32(48, uint32_t(s.dataSize >> 32));
    put32(60, s.kind);
    return h + s.name;
}

TEST(PackArchive, OurArchivesRoundTripThroughTheManager) {
    ScratchDir dir;
    mkdir((dir / "in").c_str(), 0755);
    mkdir((dir / "in/folder").c_str(), 0750);
    dir.Write("in/empty", "");
    dir.Write("in/small", "ten bytes!");
    dir.Write("in/b513", Pattern(513, 9));
    dir.Write("in/big", Pattern(50000, 10));
    // Pins the small file's modification time so the check after the loop can compare it with a
    // known value.
    ASSERT_EQ(RunCommand("touch -d @1600000000 '" + (dir / "in/small") + "'"), 0);
    struct Member {
        const char* source;
        const char* name;
        uint8_t type;
    };
    // Odd indexes are added through the host file system and even ones with a null one, so a
    // single archive exercises both source paths.
    const std::vector<Member> members = {
        {"in/small", "small", ARCHIVE_ENTRY_FILE},
        {"in/empty", "a\\b\\empty", ARCHIVE_ENTRY_FILE},  // both separators become '/'
        {"in/b513", "a/b513", ARCHIVE_ENTRY_FILE},
        {"in/folder", "folder", ARCHIVE_ENTRY_DIRECTORY},
        {"in/big", "big", ARCHIVE_ENTRY_FILE},
    };
    // One archive with the small file alone (under 512 bytes), one with all.
    for (size_t count : {size_t(1), members.size()}) {
        SCOPED_TRACE(count);
        const std::string packFile = dir / ("p" + std::to_string(count) + ".pack");
        {
            ArchiveStack s;
            ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, packFile.c_str(), FS_OPEN_CREATE, ARCHIVE_TYPE_PACK));
            for (size_t i = 0; i < count; i++) {
                const std::string source = dir / members[i].source;
                EXPECT_EQ(
                    ArchiveManager_AddFile(&s.manager, source.c_str(), members[i].name, i % 2 ? &s.hostFs : nullptr),
                    1);
            }
            // The archive is closed inside this block, so everything is written before the second
            // ArchiveStack reopens the same file.
            ArchiveManager_CloseArchive(&s.manager);
        }
        if (count == 1) {
            // One header, the five-byte name and ten data bytes come to under 512, so the writer
            // does not round a member up to a 512-byte block.
            EXPECT_LT(dir.Read("p1.pack").size(), 512u);
        }
        ArchiveStack s;
        ASSERT_EQ(ArchiveManager_DetectType(&s.manager, packFile.c_str()), ARCHIVE_TYPE_PACK);
        ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, packFile.c_str(), FS_OPEN_READ, 0));
        // The pack archive is expected to accept a password and still read normally afterwards.
        EXPECT_EQ(ArchiveManager_StorePassword(&s.manager, "secret"), 1);
        for (size_t i = 0; i < count; i++) {
            std::string path = members[i].name;
            // Lookups use the '/' form because the writer stored the backslashes as '/'.
            std::replace(path.begin(), path.end(), '\\', '/');
            ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, path.c_str());
            ASSERT_NE(e, nullptr) << path;
            EXPECT_EQ(e->type, members[i].type);
            struct stat st;
            ASSERT_EQ(stat((dir / members[i].source).c_str(), &st), 0);
            // Compared with the whole st_mode, so the file-type bits must survive as well as the
            // permission bits.
            EXPECT_EQ(e->permission, uint64_t(st.st_mode));
            EXPECT_EQ(e->owner, uint64_t(st.st_uid));
            EXPECT_EQ(e->modifyTime, Timestamp_FromTime(st.st_mtime));
            if (members[i].type == ARCHIVE_ENTRY_FILE) {
                EXPECT_EQ(e->size, uint64_t(st.st_size));
                EXPECT_EQ(ReadWholeEntry(&s.manager, e), dir.Read(members[i].source));
            }
        }
        EXPECT_EQ(ArchiveManager_FindEntry(&s.manager, "small")->modifyTime, Timestamp_FromTime(1600000000));
    }
}

TEST(PackArchive, WriterRefusesWhatTheReaderCouldNotRead) {
    ScratchDir dir;
    dir.Write("src", "x");
    ArchiveStack s;
    const std::string packFile = dir / "w.pack";
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, packFile.c_str(), FS_OPEN_CREATE, ARCHIVE_TYPE_PACK));
    // A name one byte over PACK_MAX_NAME is refused with 0.
    EXPECT_EQ(
        ArchiveManager_AddFile(&s.manager, (dir / "src").c_str(), std::string(PACK_MAX_NAME + 1, 'n').c_str(), nullptr),
        0);
    EXPECT_EQ(ArchiveManager_AddFile(&s.manager, (dir / "missing").c_str(), "m", nullptr), 0);
    EXPECT_EQ(
        ArchiveManager_AddFile(&s.manager, (dir / "src").c_str(), std::string(PACK_MAX_NAME, 'n').c_str(), nullptr), 1);
    ArchiveManager_CloseArchive(&s.manager);
    // One header, a PACK_MAX_NAME name and the single byte "x" make up the whole file, so the two
    // refused adds wrote nothing.
    EXPECT_EQ(dir.Read("w.pack").size(), PACK_HEADER_SIZE + PACK_MAX_NAME + 1);
}

TEST(PackArchive, ReaderRulesOnHandMadeHeaders) {
    ScratchDir dir;
    std::string pack;
    // A directory whose size field is not 0: the next header follows its name.
    PackSpec d{"dir"};
    d.kind = 0;
    // A size of 999 on a directory is reported as the entry's size, but the reader does not skip
    // 999 data bytes for it.
    d.dataSize = 999;
    pack += PackHeader(d);
    PackSpec f{"dir/File.txt"};
    f.dataSize = 5;
    f.modifyTime = 0;
    pack += PackHeader(f) + "first";
    PackSpec empty{"empty"};
    pack += PackHeader(empty);  // size 0: the next header follows at once
    PackSpec other{"other"};
    other.kind = 7;
    pack += PackHeader(other);
    PackSpec link{"link"};
    link.kind = 3;
    pack += PackHeader(link);
    // The path differs only in case, so the expected listing has no second entry. Lookup sees
    // permission 0600 and the data "second", while the listed name stays "File.txt" from the first
    // header.
    PackSpec again{"DIR/file.TXT"};  // the same entry, later data
    again.dataSize = 6;
    again.permission = 0600;
    pack += PackHeader(again) + "second";
    PackSpec broken{"after"};
    broken.signature = "XXXX";
    // After a bad signature the reader stops indexing, so neither "after" nor the valid "hidden"
    // header behind it is listed.
    pack += PackHeader(broken);
    PackSpec hidden{"hidden"};
    pack += PackHeader(hidden);
    dir.Write("h.pack", pack);

    ArchiveStack s;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, (dir / "h.pack").c_str(), FS_OPEN_READ, ARCHIVE_TYPE_PACK));
    std::vector<std::string> names;
    // Names are each entry's last path component, listed in header order.
    for (const ArchiveEntry* e : EntryList(&s.manager)) names.push_back(e->name + ":" + std::to_string(e->type));
    EXPECT_EQ(names, (std::vector<std::string>{"dir:1", "File.txt:0", "empty:0", "other:3", "link:2"}));
    EXPECT_EQ(ArchiveManager_FindEntry(&s.manager, "dir")->size, 999u);
    ArchiveEntry* file = ArchiveManager_FindEntry(&s.manager, "dir/file.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->permission, 0600u);
    EXPECT_EQ(file->modifyTime, Timestamp_FromTime(0));  // a zero time is the moment 0, not "no time"
    EXPECT_NE(file->modifyTime, 0u);
    ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&s.manager, file);
    char b[16];
    // Seeking to 4 within the six-byte "second" leaves two bytes. The read of 16 returns 2, and
    // the next read returns 0 at the end.
    EXPECT_EQ(ArchiveManager_SeekEntryFile(&s.manager, h, 4, 0), 4);
    EXPECT_EQ(ArchiveManager_ReadEntryFile(&s.manager, h, b, 16), 2);
    EXPECT_EQ(std::string(b, 2), "nd");
    EXPECT_EQ(ArchiveManager_ReadEntryFile(&s.manager, h, b, 16), 0);
    ArchiveManager_CloseEntryFile(&s.manager, h);

    // An empty file indexes with no entries.
    dir.Write("empty.pack", "");
    // The same manager is reopened on another archive, replacing the indexed entries.
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, (dir / "empty.pack").c_str(), FS_OPEN_READ, ARCHIVE_TYPE_PACK));
    EXPECT_TRUE(EntryList(&s.manager).empty());
}

}  // namespace
