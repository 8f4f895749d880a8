// Tar archives made by GNU tar (ustar, gnu and posix formats, long names,
// links, sparse members) read through the archive manager, and archives made
// by our writer listed and extracted by GNU tar.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/archive/archive_test_util.h"

namespace {

// Used both for tar's --mtime and for touch, so every expected time compares against
// Timestamp_FromTime of this value.
constexpr int64_t kFixedTime = 1600000000;

// Wraps a path in single quotes so it reaches the shell as one word.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A directory with the members every format test archives.
struct SourceTree {
    // The long directory name is 70 + 10 = 80 bytes and the long file name is 60 + 9 = 69, so the
    // joined path is 80 + 1 + 69 = 150 bytes, past ustar's 100-byte name field. The link is a
    // symlink to b513.
    explicit SourceTree(const ScratchDir& dir) : root(dir / "src") {
        longDir = std::string(70, 'd') + "-directory";
        longFile = std::string(60, 'f') + "-file.txt";
        mkdir(root.c_str(), 0755);
        mkdir((root + "/sub").c_str(), 0755);
        mkdir((root + "/" + longDir).c_str(), 0755);
        files = {{"empty", ""},
                 {"b512", Pattern(512, 1)},
                 {"b513", Pattern(513, 2)},
                 {longDir + "/" + longFile, Pattern(1000, 3)}};
        for (const auto& [name, bytes] : files) dir.Write("src/" + name, bytes);
        symlink("b513", (root + "/link").c_str());
    }
    std::string root;
    std::string longDir, longFile;
    // Relative path under root mapped to its exact bytes, used for comparison after reading.
    std::map<std::string, std::string> files;
};

struct FormatCase {
    const char* format;
    // A byte string searched for in the raw archive to prove the long name took that form.
    const char* longNameForm;  // what carries the name of more than 100 bytes
};

class GnuTarFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(GnuTarFormats, MembersListAndReadWithTheirAttributes) {
    ScratchDir dir;
    SourceTree src(dir);
    const std::string longPath = src.longDir + "/" + src.longFile;
    ASSERT_GT(longPath.size(), 100u);
    const std::string tarFile = dir / "x.tar";
    // Owner, group, mode and time are forced on the command line, so each member's attributes can
    // be checked exactly, whatever the source files carry.
    ASSERT_EQ(
        RunCommand("cd " + Quote(src.root) + " && tar --format=" + GetParam().format +
                   " --owner=1000 --group=1000 --numeric-owner --mode=0644 --mtime=@" + std::to_string(kFixedTime) +
                   " -cf " + Quote(tarFile) + " empty b512 b513 sub link " + Quote(longPath)),
        0);
    // The long name really is in the form the case is about.
    const std::string raw = dir.Read("x.tar");
    EXPECT_NE(raw.find(GetParam().longNameForm), std::string::npos);

    ArchiveStack s;
    ASSERT_EQ(ArchiveManager_DetectType(&s.manager, tarFile.c_str()), ARCHIVE_TYPE_TAR);
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, tarFile.c_str(), FS_OPEN_READ, 0));
    EXPECT_EQ(s.manager.type, ARCHIVE_TYPE_TAR);

    struct Expect {
        std::string path;
        uint64_t size;
        uint8_t type;
    };
    const std::vector<Expect> expected = {
        {"empty", 0, ARCHIVE_ENTRY_FILE},    {"b512", 512, ARCHIVE_ENTRY_FILE}, {"b513", 513, ARCHIVE_ENTRY_FILE},
        {"sub", 0, ARCHIVE_ENTRY_DIRECTORY}, {"link", 0, ARCHIVE_ENTRY_LINK},   {longPath, 1000, ARCHIVE_ENTRY_FILE},
    };
    for (const Expect& x : expected) {
        SCOPED_TRACE(x.path);
        ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, x.path.c_str());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, x.size);
        EXPECT_EQ(e->type, x.type);
        // 420 is 0644. Because of --mode, the directory and the link get it too.
        EXPECT_EQ(e->permission, 420u);
        EXPECT_EQ(e->owner, 1000u);
        EXPECT_EQ(e->group, 1000u);
        EXPECT_EQ(e->modifyTime, Timestamp_FromTime(kFixedTime));
        if (x.type == ARCHIVE_ENTRY_FILE) {
            EXPECT_EQ(ReadWholeEntry(&s.manager, e), src.files.at(x.path));
        }
    }
    // The long name's directory exists only as a component of the path.
    ArchiveEntry* longDir = ArchiveManager_FindEntry(&s.manager, src.longDir.c_str());
    ASSERT_NE(longDir, nullptr);
    EXPECT_EQ(longDir->type, ARCHIVE_ENTRY_DIRECTORY);
    // No record of the long-name machinery turns into an entry.
    for (const ArchiveEntry* e : EntryList(&s.manager)) {
        EXPECT_EQ(e->name.find("LongLink"), std::string::npos);
        EXPECT_EQ(e->name.find("PaxHeaders"), std::string::npos);
    }

    // Random access inside a member.
    ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, "B513");
    ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&s.manager, e);
    ASSERT_NE(h, nullptr);
    char b[16];
    // Whence 2 counts from the end, so -5 gives 513 - 5 = 508.
    EXPECT_EQ(ArchiveManager_SeekEntryFile(&s.manager, h, -5, 2), 508);
    EXPECT_EQ(ArchiveManager_ReadEntryFile(&s.manager, h, b, 16), 5);
    EXPECT_EQ(std::string(b, 5), src.files["b513"].substr(508));
    // After reading the last 5 bytes, the position is the member's size.
    EXPECT_EQ(ArchiveManager_TellEntryFile(&s.manager, h), 513);
    EXPECT_EQ(ArchiveManager_EntryFileSize(&s.manager, h), 513);
    ArchiveManager_CloseEntryFile(&s.manager, h);
}

// The generator names each instance after its format, such as
// Formats/GnuTarFormats.MembersListAndReadWithTheirAttributes/gnu.
INSTANTIATE_TEST_SUITE_P(Formats, GnuTarFormats,
                         ::testing::Values(FormatCase{"ustar", "ddddddddd-directory\0"},
                                           FormatCase{"gnu", "././@LongLink"}, FormatCase{"posix", "path="}),
                         [](const auto& info) { return std::string(info.param.format); });

// One line of `tar tvf`: the fields that matter here.
struct ListedMember {
    std::string mode, owner;
    uint64_t size;
    std::string name;
};

// Runs tar tvf with stderr sent to a side file, returns that text through errors, and parses each
// stdout line. The name is the rest of the line after the time, so embedded spaces stay.
std::vector<ListedMember> ListWithGnuTar(const std::string& tarFile, std::string* errors) {
    const std::string errFile = tarFile + ".err";
    const std::string out = CommandOutput("tar tvf " + Quote(tarFile) + " 2>" + Quote(errFile));
    std::ifstream ef(errFile);
    *errors = std::string((std::istreambuf_iterator<char>(ef)), std::istreambuf_iterator<char>());
    std::vector<ListedMember> members;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        ListedMember m;
        std::string date, time;
        // Matches GNU tar's verbose layout of mode, owner/group, size, date, time, then name.
        fields >> m.mode >> m.owner >> m.size >> date >> time;
        std::getline(fields >> std::ws, m.name);
        members.push_back(m);
    }
    return members;
}

TEST(TarWriter, GnuTarListsAndExtractsWhatWeWrite) {
    ScratchDir dir;
    mkdir((dir / "in").c_str(), 0755);
    mkdir((dir / "in/dir").c_str(), 0755);
    const std::string n100(100, 'n');
    // A 150-byte path that fits ustar's split: the 80-byte prefix goes in the prefix field (at
    // most 155) and the 69-byte rest goes in the name field (at most 100).
    const std::string prefixed = std::string(80, 'p') + "/" + std::string(69, 'q');  // 150: prefix form
    // 292 bytes that cannot be split. A prefix of the a's leaves 120 + 1 + 50 = 171 bytes for the
    // name, over 100, and a prefix reaching the b's is 241, over 155, so the writer must use a
    // long-name record.
    const std::string gnuLong = std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(50, 'c');
    struct Member {
        std::string name;  // in the archive
        std::string bytes;
    };
    const std::vector<Member> members = {
        {"w0", ""},
        {"w512", Pattern(512, 4)},
        {"w513", Pattern(513, 5)},
        {"big", Pattern(200000, 6)},
        {n100, "exactly one hundred"},
        {prefixed, "prefix and name"},
        {gnuLong, "a long name"},
    };
    for (size_t i = 0; i < members.size(); i++) dir.Write("in/f" + std::to_string(i), members[i].bytes);
    // Only f1 (w512) gets mode 640 and the fixed time. The listing, the extraction and the reader
    // each check that it kept them.
    ASSERT_EQ(RunCommand("chmod 640 " + Quote(dir / "in/f1") + " && touch -d @" + std::to_string(kFixedTime) + " " +
                         Quote(dir / "in/f1")),
              0);

    const std::string tarFile = dir / "out.tar";
    {
        ArchiveStack s;
        ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, tarFile.c_str(), FS_OPEN_CREATE, ARCHIVE_TYPE_TAR));
        for (size_t i = 0; i < members.size(); i++) {
            // Through the host file system and straight from the platform, in turn.
            FileSystem* sourceFs = i % 2 == 0 ? &s.hostFs : nullptr;
            const std::string source = dir / ("in/f" + std::to_string(i));
            EXPECT_EQ(ArchiveManager_AddFile(&s.manager, source.c_str(), members[i].name.c_str(), sourceFs), 1) << i;
        }
        // The directory is added last, so it is the last line tar lists.
        EXPECT_EQ(ArchiveManager_AddFile(&s.manager, (dir / "in/dir").c_str(), "dir", nullptr), 1);
        ArchiveManager_CloseArchive(&s.manager);
    }

    std::string errors;
    const std::vector<ListedMember> listed = ListWithGnuTar(tarFile, &errors);
    EXPECT_EQ(errors, "");
    ASSERT_EQ(listed.size(), members.size() + 1);
    for (size_t i = 0; i < members.size(); i++) {
        EXPECT_EQ(listed[i].name, members[i].name);
        EXPECT_EQ(listed[i].size, members[i].bytes.size());
        EXPECT_EQ(listed[i].mode[0], '-');
        // GNU tar shows root/root for every file this writer stored.
        EXPECT_EQ(listed[i].owner, "root/root");
    }
    EXPECT_EQ(listed[1].mode, "-rw-r-----");
    EXPECT_EQ(listed.back().mode[0], 'd');

    ASSERT_EQ(mkdir((dir / "ex").c_str(), 0755), 0);
    // Extraction must recreate the directories of the prefixed and long-name paths for the reads
    // below to find the files.
    ASSERT_EQ(RunCommand("tar xf " + Quote(tarFile) + " -C " + Quote(dir / "ex")), 0);
    for (const Member& m : members) EXPECT_EQ(dir.Read("ex/" + m.name), m.bytes) << m.name;
    struct stat st;
    ASSERT_EQ(stat((dir / "ex/w512").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kFixedTime);

    // And our reader reads it back.
    ArchiveStack s;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, tarFile.c_str(), FS_OPEN_READ, 0));
    for (const Member& m : members) {
        ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, m.name.c_str());
        ASSERT_NE(e, nullptr) << m.name;
        EXPECT_EQ(ReadWholeEntry(&s.manager, e, 4096), m.bytes);
    }
    EXPECT_EQ(ArchiveManager_FindEntry(&s.manager, "w512")->permission, 0640u);
    EXPECT_EQ(ArchiveManager_FindEntry(&s.manager, "dir")->type, ARCHIVE_ENTRY_DIRECTORY);
}

TEST(TarWriter, HeadersCarryTheChecksumAndTheDirectoryForm) {
    ScratchDir dir;
    mkdir((dir / "d").c_str(), 0755);
    ArchiveStack s;
    const std::string tarFile = dir / "d.tar";
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, tarFile.c_str(), FS_OPEN_CREATE, ARCHIVE_TYPE_TAR));
    // Added with a null name. The result must be exactly one 512-byte block holding the
    // directory's header.
    ASSERT_EQ(ArchiveManager_AddFile(&s.manager, (dir / "d").c_str(), nullptr, &s.hostFs), 1);
    ArchiveManager_CloseArchive(&s.manager);
    const std::string raw = dir.Read("d.tar");
    ASSERT_EQ(raw.size(), 512u);
    // '5' in the type flag at offset 156 is the ustar directory type. Offset 124 holds the size as
    // eleven octal zeros and a NUL.
    EXPECT_EQ(raw[156], '5');
    EXPECT_EQ(raw.substr(124, 12), std::string("00000000000\0", 12));
    EXPECT_EQ(raw.substr(257, 8), std::string("ustar\0 \0", 8));
    unsigned sum = 0;
    // The checksum is the sum of all header bytes, with its own eight bytes at 148 to 155 counted
    // as spaces. It is stored as octal digits at 148 followed by a NUL at 155.
    for (size_t i = 0; i < raw.size(); i++) sum += (i >= 148 && i < 156) ? unsigned(' ') : (unsigned char)raw[i];
    EXPECT_EQ(std::stoul(raw.substr(148, 7), nullptr, 8), sum);
    EXPECT_EQ(raw[155], '\0');

    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, tarFile.c_str(), FS_OPEN_READ, 0));
    auto* tar = static_cast<TarArchive*>(ArchiveManager_GetArchive(&s.manager));
    char block[TAR_BLOCK];
    // Block 0 is the header written above. Asking for block 1 fails because the file holds only
    // one block.
    EXPECT_TRUE(TarArchive_ReadBlock(tar, block, 0));
    EXPECT_EQ(std::string(block, TAR_BLOCK), raw);
    EXPECT_FALSE(TarArchive_ReadBlock(tar, block, 1));
}

TEST(TarNumbers, OctalAndBase256FieldsAreReadStrictly) {
    struct Case {
        std::string field;
        bool ok;
        int64_t value;
    };
    const std::vector<Case> cases = {
        {"0000644", true, 420},
        {"0001750", true, 1000},
        {"  1750 ", true, 1000},
        {std::string("00000001750\0", 12), true, 1000},
        {std::string(12, '\0'), true, 0},
        {"-1000", false, 0},
        {"0000 644", false, 0},
        {"00000009", false, 0},
        {"1000000000000000000000", false, 0},  // 2^63: beyond int64
        {std::string("\x80\0\0\0\0\0\0\0\0\0\x10\0", 12), true, 4096},
        {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12), true, -1},
        {std::string("\x80\0\0\x01\0\0\0\0\0\0\0\0", 12), false, 0},  // more than 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Preset, so a success that never writes v still fails the comparison.
        int64_t v = 12345;
        EXPECT_EQ(Tar_ParseNumber(reinterpret_cast<const uint8_t*>(c.field.data()), c.field.size(), &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    // What the writer formats reads back, in octal and in base-256.
    for (int64_t v : {int64_t(0), int64_t(8589934591), int64_t(8589934592), int64_t(1) << 40, int64_t(-7)}) {
        uint8_t field[12];
        ASSERT_TRUE(Tar_FormatNumber(field, 12, v));
        EXPECT_EQ((field[0] & 0x80) != 0, v < 0 || v > 8589934591);
        int64_t back;
        ASSERT_TRUE(Tar_ParseNumber(field, 12, &back));
        EXPECT_EQ(back, v);
    }
}

// Peak resident size of this process in KiB.
long PeakRssKib() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB and records a peak, so it never falls between two calls.
    return usage.ru_maxrss;
}

TEST(TarSparse, AGigabyteSparseMemberStreamsInConstantMemory) {
    ScratchDir dir;
    // A sparse source: 1 GiB of holes with three marked regions.
    const std::string big = dir / "big";
    const int64_t kSize = int64_t(1) << 30;
    const std::vector<std::pair<int64_t, std::string>> marks = {
        {0, "start of the file"}, {(int64_t(300) << 20) + 77, "in the middle"}, {kSize - 6, "tail!\n"}};
    {
        FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (const auto& [at, text] : marks) {
            // Seeking past the end and writing leaves the skipped range unallocated.
            std::fseek(f, long(at), SEEK_SET);
            std::fwrite(text.data(), 1, text.size(), f);
        }
        std::fclose(f);
    }
    // -S makes tar store only the data regions and a map of them, which is why the archive stays
    // under 1 MiB.
    ASSERT_EQ(RunCommand("cd " + Quote(dir.path()) + " && tar --format=gnu -S -cf big.tar big"), 0);
    struct stat st;
    ASSERT_EQ(stat((dir / "big.tar").c_str(), &st), 0);
    EXPECT_LT(st.st_size, 1 << 20);  // the archive holds the map and the marked blocks only

    ArchiveStack s;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, (dir / "big.tar").c_str(), FS_OPEN_READ, 0));
    ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, "big");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->size, uint64_t(kSize));
    EXPECT_EQ(e->type, ARCHIVE_ENTRY_FILE);

    // Taken after indexing, so growth counts only opening and streaming the member.
    const long before = PeakRssKib();
    ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&s.manager, e);
    ASSERT_NE(h, nullptr);
    constexpr int32_t kPiece = 1 << 20;
    std::vector<char> buffer(kPiece), expect(kPiece);
    int64_t at = 0;
    size_t mismatches = 0;
    for (;;) {
        const int32_t n = ArchiveManager_ReadEntryFile(&s.manager, h, buffer.data(), kPiece);
        if (n <= 0) break;
        // The expected piece is zeros plus any mark bytes that fall inside [at, at + n), checked
        // byte by byte, so a mark that straddles two pieces is still covered.
        std::fill(expect.begin(), expect.begin() + n, '\0');
        for (const auto& [m, text] : marks) {
            for (size_t i = 0; i < text.size(); i++) {
                if (m + int64_t(i) >= at && m + int64_t(i) < at + n) expect[size_t(m + int64_t(i) - at)] = text[i];
            }
        }
        if (std::memcmp(buffer.data(), expect.data(), size_t(n)) != 0) mismatches++;
        at += n;
    }
    EXPECT_EQ(at, kSize);
    EXPECT_EQ(mismatches, 0u);
    // Reads near the marks after seeks.
    char b[32];
    // Three bytes before the middle mark, so the 16 bytes read are three zeros and the 13 bytes of
    // "in the middle".
    EXPECT_EQ(ArchiveManager_SeekEntryFile(&s.manager, h, marks[1].first - 3, 0), marks[1].first - 3);
    ASSERT_EQ(ArchiveManager_ReadEntryFile(&s.manager, h, b, 16), 16);
    EXPECT_EQ(std::string(b, 16), std::string(3, '\0') + marks[1].second);
    // Eight bytes before the end. The read of 32 is cut to 8: two hole bytes, then the six-byte
    // tail.
    EXPECT_EQ(ArchiveManager_SeekEntryFile(&s.manager, h, -8, 2), kSize - 8);
    ASSERT_EQ(ArchiveManager_ReadEntryFile(&s.manager, h, b, 32), 8);
    EXPECT_EQ(std::string(b, 8), std::string(2, '\0') + "tail!\n");
    ArchiveManager_CloseEntryFile(&s.manager, h);
    // Streaming 1 GiB through a 1 MiB buffer must not grow the peak resident
    // size by anything near the member's size.
    const long growth = PeakRssKib() - before;
    RecordProperty("peak_rss_growth_kib", std::to_string(growth));
    // 64 MiB, a small fraction of the 1 GiB member.
    EXPECT_LT(growth, 64 * 1024);
}

// For each pax sparse version GNU tar writes, the member must be found under its real name "sp"
// and read back with holes as zeros.
TEST(TarSparse, PaxSparseMembersReadWithTheirRealName) {
    ScratchDir dir;
    const int64_t kSize = 10 << 20;
    {
        FILE* f = std::fopen((dir / "sp").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // 18 bytes at 409605. The final 'Z' at kSize - 1 sets the file's length to 10 MiB.
        std::fseek(f, 4096 * 100 + 5, SEEK_SET);
        std::fputs("data in the middle", f);
        std::fseek(f, kSize - 1, SEEK_SET);
        std::fputc('Z', f);
        std::fclose(f);
    }
    for (const char* version : {"1.0", "0.1", "0.0"}) {
        SCOPED_TRACE(version);
        const std::string tarFile = dir / (std::string("sp-") + version + ".tar");
        ASSERT_EQ(RunCommand("cd " + Quote(dir.path()) + " && tar --format=posix -S --sparse-version=" + version +
                             " -cf " + Quote(tarFile) + " sp"),
                  0);
        ArchiveStack s;
        ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, tarFile.c_str(), FS_OPEN_READ, 0));
        const std::vector<const ArchiveEntry*> entries = EntryList(&s.manager);
        ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, "sp");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, uint64_t(kSize));
        const std::string data = ReadWholeEntry(&s.manager, e, 1 << 16);
        std::string expect(size_t(kSize), '\0');
        expect.replace(4096 * 100 + 5, 18, "data in the middle");
        expect.back() = 'Z';
        // EXPECT_TRUE on == reports only a false result on failure, so two 10 MiB strings are not
        // printed.
        EXPECT_TRUE(data == expect);
    }
}

}  // namespace
