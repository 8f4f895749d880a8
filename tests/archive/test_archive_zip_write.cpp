// The zip writer judged by the zip tools: unzip -t, 7z t and Python's
// zipfile read every entry we write byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/archive/zip_write_util.h"

namespace fs = std::filesystem;

namespace {

constexpr time_t kTime = 1623752430;  // 2021-06-15 10:20:30 UTC (an even second)

struct Source {
    std::string name;  // in the archive
    std::string file;  // in the scratch directory
    std::string bytes;
};

// An empty file, five bytes, noise and text; `scale` divides the two large
// ones (Python deciphers at well under a megabyte per second).
std::vector<Source> MixedSources(size_t scale = 1) {
    std::string text;
    while (text.size() < 300000 / scale) text += "the quick brown fox jumps over the lazy dog 0123456789\n";
    return {
        {"empty.txt", "empty.txt", ""},
        {"five.txt", "five.txt", "hello"},
        {"dir/sub/noise.bin", "noise.bin", Pattern((1 << 20) / scale, 7)},
        {"text/story.txt", "story.txt", text},
    };
}

// Writes the sources into a zip; the entries for the oracle.
std::vector<std::pair<std::string, std::string>> WriteZip(const ScratchDir& dir, const std::string& zip,
                                                          const std::vector<Source>& sources, uint16_t method,
                                                          const std::string& password, int level = -1) {
    std::vector<std::pair<std::string, std::string>> entries;
    ZipOut out;
    EXPECT_TRUE(out.Create(zip));
    out.writer().options.method = method;
    out.writer().options.level = level;
    if (!password.empty()) out.SetPassword(password.c_str());
    for (const Source& s : sources) {
        dir.Write(s.file, s.bytes);
        chmod((dir / s.file).c_str(), 0640);
        SetMtime(dir / s.file, kTime);
        EXPECT_EQ(out.AddFile((dir / s.file).c_str(), s.name.c_str(), nullptr), 1) << s.name;
        entries.emplace_back(s.name, dir / s.file);
    }
    EXPECT_EQ(out.Close(), 1);
    return entries;
}

TEST(ZipWrite, EveryMethodWithAndWithoutPasswordPassesTheTools) {
    const struct {
        uint16_t method;
        const char* password;
    } cases[] = {
        {ZIP_METHOD_STORED, ""},   {ZIP_METHOD_DEFLATE, ""},       {ZIP_METHOD_BZIP2, ""},
        {ZIP_METHOD_STORED, "pw"}, {ZIP_METHOD_DEFLATE, "s3cr3t"}, {ZIP_METHOD_BZIP2, "a long pass phrase"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("method " + std::to_string(c.method) + " password '" + c.password + "'");
        ScratchDir dir;
        const std::string zip = dir / "out.zip";
        const bool encrypted = c.password[0] != '\0';
        const std::vector<Source> sources = MixedSources(encrypted ? 16 : 1);
        const auto entries = WriteZip(dir, zip, sources, c.method, c.password);
        EXPECT_TRUE(UnzipTests(zip, c.password));
        EXPECT_TRUE(SevenZipTests(zip, c.password));
        const std::string report = PythonReads(zip, entries, c.password);
        ASSERT_NE(report.find("\nok\n"), std::string::npos) << report;
        // Method, the encryption flag, sizes, the Unix mode and the DOS time.
        for (const Source& s : sources) {
            const std::string head = s.name + "|" + std::to_string(c.method) + "|" + (encrypted ? "1" : "0") + "|" +
                                     std::to_string(s.bytes.size()) + "|";
            const size_t at = report.find(head);
            ASSERT_NE(at, std::string::npos) << head << "\n" << report;
            const std::string line = report.substr(at, report.find('\n', at) - at);
            EXPECT_NE(line.find("|100640|" + LocalText(kTime) + "|0|3"), std::string::npos) << line;
        }
        // Our reader: the same bytes, sizes, mode and time; with a wrong
        // password an encrypted entry does not read.
        for (const char* password : {c.password, "wrong"}) {
            if (!encrypted && password != c.password) continue;
            SCOPED_TRACE(std::string("reading with '") + password + "'");
            ArchiveStack st;
            ASSERT_TRUE(ArchiveManager_OpenArchive(&st.manager, zip.c_str(), FS_OPEN_READ, 0));
            if (encrypted) ArchiveManager_StorePassword(&st.manager, password);
            for (const Source& src : sources) {
                ArchiveEntry* e = ArchiveManager_FindEntry(&st.manager, src.name.c_str());
                ASSERT_NE(e, nullptr) << src.name;
                EXPECT_EQ(e->size, src.bytes.size());
                EXPECT_EQ(e->permission, 0100640u);
                EXPECT_EQ(Timestamp_ToTime(e->modifyTime), kTime);
                if (password == c.password) {
                    EXPECT_EQ(ReadWholeEntry(&st.manager, e), src.bytes) << src.name;
                } else {
                    // (The header's check byte lets one wrong password in
                    // 256 through: the entry then fails at the latest where
                    // its CRC is checked, so it is read to its end.)
                    ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&st.manager, e);
                    char b[16];
                    int32_t got;
                    while ((got = ArchiveManager_ReadEntryFile(&st.manager, h, b, sizeof(b))) > 0) {
                    }
                    EXPECT_EQ(got, src.bytes.empty() ? 0 : -1);
                    ArchiveManager_CloseEntryFile(&st.manager, h);
                }
            }
        }
    }
}

TEST(ZipWrite, SplitVolumesReadBackThroughOurReader) {
    // Written over volumes of 1000 bytes: local headers, data and the central
    // directory cross volume ends; disks and offsets count within volumes.
    ScratchDir dir;
    const std::vector<Source> sources = MixedSources(64);
    ArchiveStack st;
    SplitVolume_Configure(&st.split, &st.hostFs, 1000, nullptr, nullptr);
    const std::string zip = dir / "split.zip";
    ASSERT_TRUE(ArchiveManager_OpenArchive(&st.manager, zip.c_str(), FS_OPEN_CREATE, ARCHIVE_TYPE_ZIP));
    auto* z = static_cast<ZipArchive*>(ArchiveManager_GetArchive(&st.manager));
    for (uint16_t method : {ZIP_METHOD_STORED, ZIP_METHOD_DEFLATE}) {
        z->writer.options.method = method;
        for (const Source& src : sources) {
            dir.Write(src.file, src.bytes);
            ASSERT_EQ(ArchiveManager_AddFile(&st.manager, (dir / src.file).c_str(),
                                             (std::to_string(method) + "/" + src.name).c_str(), nullptr),
                      1);
        }
    }
    EXPECT_GT(z->writer.Records().back().disk, 3u);
    ASSERT_EQ(z->Close(), 1);
    ArchiveManager_CloseArchive(&st.manager);
    EXPECT_TRUE(fs::exists(dir / "split.003.zip"));

    SplitVolume_Configure(&st.split, &st.hostFs, 0, nullptr, nullptr);
    ASSERT_TRUE(ArchiveManager_OpenArchive(&st.manager, zip.c_str(), FS_OPEN_READ, 0));
    for (uint16_t method : {ZIP_METHOD_STORED, ZIP_METHOD_DEFLATE}) {
        for (const Source& src : sources) {
            const std::string name = std::to_string(method) + "/" + src.name;
            ArchiveEntry* e = ArchiveManager_FindEntry(&st.manager, name.c_str());
            ASSERT_NE(e, nullptr) << name;
            EXPECT_EQ(ReadWholeEntry(&st.manager, e, 333), src.bytes) << name;
        }
    }
}

TEST(ZipWrite, OneFiveByteFileLaysOutOneEntry) {
    ScratchDir dir;
    const std::string zip = dir / "one.zip";
    WriteZip(dir, zip, {{"a.txt", "a.txt", "hello"}}, ZIP_METHOD_DEFLATE, "");
    const std::string bytes = dir.Read("one.zip");
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    ASSERT_GE(bytes.size(), 30u + 5 + 46 + 5 + 22);
    EXPECT_EQ(Zip_Load32(p), ZIP_SIG_LOCAL);
    ZipLocalHeader lh;
    ZipLocalHeader_Parse(p + 4, &lh);
    EXPECT_EQ(lh.uncompressedSize, 5u);
    EXPECT_EQ(lh.crc, uint32_t(crc32(0, reinterpret_cast<const Bytef*>("hello"), 5)));
    const size_t cdAt = 30 + 5 + lh.compressedSize;
    EXPECT_EQ(Zip_Load32(p + cdAt), ZIP_SIG_CENTRAL);
    const size_t endAt = bytes.size() - 22;
    ASSERT_EQ(Zip_Load32(p + endAt), ZIP_SIG_END);
    ZipEndRecord end;
    ZipEndRecord_Parse(p + endAt + 4, &end);
    EXPECT_EQ(end.totalEntries, 1);
    EXPECT_EQ(end.diskEntries, 1);
    EXPECT_EQ(end.directorySize, 46u + 5);
    EXPECT_EQ(end.directoryOffset, cdAt);
    EXPECT_EQ(endAt, cdAt + 46 + 5);
}

TEST(ZipWrite, ClosingWithoutEntriesWritesNothing) {
    ScratchDir dir;
    {
        ZipOut out;
        ASSERT_TRUE(out.Create(dir / "empty.zip"));
        EXPECT_EQ(out.Close(), 1);
    }
    struct stat st;
    ASSERT_EQ(stat((dir / "empty.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST(ZipWrite, NamesAreStoredWithSlashesAndWithoutRoot) {
    ScratchDir dir;
    dir.Write("f", "x");
    const struct {
        const char* given;  // null: the source path
        std::string stored;
    } cases[] = {
        {"a\\b\\c.txt", "a/b/c.txt"},
        {"/abs/name.txt", "abs/name.txt"},
        {"//twice", "twice"},
        {nullptr, (dir / "f").substr(1)},
    };
    ZipOut out;
    ASSERT_TRUE(out.Create(dir / "n.zip"));
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& c : cases) {
        EXPECT_EQ(out.AddFile((dir / "f").c_str(), c.given, nullptr), 1);
        entries.emplace_back(c.stored, dir / "f");
    }
    ASSERT_EQ(out.Close(), 1);
    const std::string report = PythonReads(dir / "n.zip", entries);
    EXPECT_NE(report.find("\nok\n"), std::string::npos) << report;
}

TEST(ZipWrite, RefusedSourcesAndModesWriteNothing) {
    ScratchDir dir;
    dir.Write("file", "data");
    ASSERT_EQ(mkdir((dir / "subdir").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    const struct {
        std::string source;
        const char* name;
    } sources[] = {
        {dir / "subdir", "subdir"},                        // a directory is no source file
        {dir / "fifo", "fifo"},                            // reading a FIFO would wait for a writer
        {dir / "missing", "missing"}, {dir / "file", ""},  // no name
        {dir / "file", "///"},                             // nothing left of the name
        {dir / "file", "dir\\"},                           // a name of a directory
    };
    {
        ZipOut out;
        ASSERT_TRUE(out.Create(dir / "r.zip"));
        for (const auto& s : sources) EXPECT_EQ(out.AddFile(s.source.c_str(), s.name, nullptr), 0) << s.source;
        const std::string longName(70000, 'n');
        EXPECT_EQ(out.AddFile((dir / "file").c_str(), longName.c_str(), nullptr), 0);
        EXPECT_EQ(out.Close(), 1);
    }
    EXPECT_EQ(dir.Read("r.zip"), "");

    // Only a freshly created archive is written. An existing zip opened to be
    // read (alone or with create) takes no entries; every append mode is
    // refused at the open. The zip keeps its bytes and its entry.
    ASSERT_EQ(RunCommand("cd " + Quote(dir.path()) + " && zip -q old.zip file"), 0);
    const std::string before = dir.Read("old.zip");
    const struct {
        uint32_t flags;
        bool opens;
    } modes[] = {
        {FS_OPEN_READ, true},
        {FS_OPEN_READ | FS_OPEN_CREATE, true},
        {FS_OPEN_APPEND, false},
        {FS_OPEN_CREATE | FS_OPEN_APPEND, false},
        {FS_OPEN_READ | FS_OPEN_CREATE | FS_OPEN_APPEND, false},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.flags);
        {
            ZipOut out;
            ASSERT_EQ(out.Create(dir / "old.zip", m.flags), m.opens);
            if (m.opens) {
                EXPECT_EQ(out.AddFile((dir / "file").c_str(), "second", nullptr), 0);
                EXPECT_EQ(out.Close(), 1);
            }
        }
        EXPECT_EQ(dir.Read("old.zip"), before);
    }
}

TEST(ZipWrite, EncryptionHeadersNeverRepeat) {
    // The header's first ten bytes come from the system's random source: no
    // two entries share them, within an archive or across archives.
    ScratchDir dir;
    dir.Write("same", std::string(1000, 'z'));
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(std::string(1000, 'z').data()), 1000));
    std::set<std::string> seen;
    for (int archive = 0; archive < 2; archive++) {
        const std::string zip = dir / ("e" + std::to_string(archive) + ".zip");
        {
            ZipOut out;
            ASSERT_TRUE(out.Create(zip));
            out.SetPassword("pw");
            for (int i = 0; i < 32; i++) {
                ASSERT_EQ(out.AddFile((dir / "same").c_str(), ("n" + std::to_string(i)).c_str(), nullptr), 1);
            }
            ASSERT_EQ(out.Close(), 1);
        }
        const std::string bytes = dir.Read("e" + std::to_string(archive) + ".zip");
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
        size_t at = 0;
        for (int i = 0; i < 32; i++) {
            ASSERT_EQ(Zip_Load32(p + at), ZIP_SIG_LOCAL);
            ZipLocalHeader lh;
            ZipLocalHeader_Parse(p + at + 4, &lh);
            uint8_t header[ZIP_CRYPT_HEADER_SIZE];
            std::memcpy(header, p + at + 30 + lh.nameLength, sizeof(header));
            ZipCryptoKeys keys;
            ZipCrypto_InitKeys(&keys, "pw", 2);
            ZipCrypto_Decrypt(&keys, header, sizeof(header));
            EXPECT_EQ(header[10], uint8_t(crc >> 16));
            EXPECT_EQ(header[11], uint8_t(crc >> 24));
            EXPECT_TRUE(seen.insert(std::string(reinterpret_cast<char*>(header), 10)).second) << "repeated header";
            at += 30 + lh.nameLength + lh.compressedSize;
        }
    }
}

TEST(ZipWrite, FailedWritesLeaveNoArchiveClaimingToBeComplete) {
    // Writes fail after a budget of bytes: inside the first local header, in
    // the data, in the second entry, in the central directory and in the end
    // record. No end record may follow a failure.
    ScratchDir dir;
    dir.Write("a", Pattern(100000, 1));
    dir.Write("b", Pattern(100000, 2));
    // Bytes written for each stored entry: its local header (31), its data
    // and the header again with the sizes (26); then both central headers in
    // one piece (2 x 47) and the end record (22). Budgets end inside the first
    // header, the first data, its header rewrite, the second data, the
    // central directory and the end record.
    const int64_t entry = 31 + 100000 + 26;
    for (int64_t budget : {int64_t(10), int64_t(5000), entry - 16, entry + 5000, 2 * entry + 50, 2 * entry + 94 + 10}) {
        SCOPED_TRACE(budget);
        HostSystem host;
        FaultyFileSystem fs(&host);
        fs.writeBudget = budget;
        const std::string zip = dir / "f.zip";
        {
            ZipOut out;
            ASSERT_TRUE(out.Create(zip, FS_OPEN_CREATE, &fs));
            out.writer().options.method = ZIP_METHOD_STORED;
            out.AddFile((dir / "a").c_str(), "a", nullptr);
            out.AddFile((dir / "b").c_str(), "b", nullptr);
            EXPECT_EQ(out.Close(), 0);
        }
        EXPECT_EQ(dir.Read("f.zip").find("PK\x05\x06"), std::string::npos);
        EXPECT_FALSE(UnzipTests(zip));
    }
}

TEST(ZipWrite, SourcesThatFailLeaveTheirEntryOut) {
    // A source that ends before its size, and an encrypted source that changes
    // between its CRC pass and its data pass: the entry fails, the entries
    // around it stay readable.
    ScratchDir dir;
    dir.Write("good1", "first good entry");
    dir.Write("bad", Pattern(200000, 3));
    dir.Write("good2", "second good entry");
    const struct {
        const char* what;
        const char* password;
        int64_t readBudget;
        bool flip;
        uint16_t method;
    } cases[] = {
        {"short, stored", "", 50000, false, ZIP_METHOD_STORED},
        {"short, deflated", "", 50000, false, ZIP_METHOD_DEFLATE},
        {"short, encrypted", "pw", 50000, false, ZIP_METHOD_DEFLATE},
        {"changed between passes", "pw", -1, true, ZIP_METHOD_DEFLATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostSystem host;
        FaultyFileSystem faulty(&host);
        faulty.readBudget = c.readBudget;
        faulty.flipSecondPass = c.flip;
        const std::string zip = dir / "s.zip";
        {
            ZipOut out;
            ASSERT_TRUE(out.Create(zip));
            out.writer().options.method = c.method;
            if (c.password[0] != '\0') out.SetPassword(c.password);
            EXPECT_EQ(out.AddFile((dir / "good1").c_str(), "good1", nullptr), 1);
            EXPECT_EQ(out.AddFile((dir / "bad").c_str(), "bad", &faulty), 0);
            EXPECT_EQ(out.AddFile((dir / "good2").c_str(), "good2", nullptr), 1);
            EXPECT_EQ(out.Close(), 1);
        }
        EXPECT_TRUE(UnzipTests(zip, c.password));
        EXPECT_TRUE(SevenZipTests(zip, c.password));
        const std::string report = PythonReads(zip, {{"good1", dir / "good1"}, {"good2", dir / "good2"}}, c.password);
        EXPECT_NE(report.find("\nok\n"), std::string::npos) << report;
    }
}

TEST(ZipWrite, AddCallbackSeesSourceAndWrittenBytes) {
    ScratchDir dir;
    const std::string data = Pattern(100000, 4);
    dir.Write("src", data);
    struct Seen {
        uint64_t in = 0, out = 0;
        int calls = 0;
    } seen;
    ZipOut out;
    ASSERT_TRUE(out.Create(dir / "c.zip"));
    out.SetPassword("pw");
    ArchiveManager_SetAddCallback(
        &out.manager,
        [](int32_t phase, void* user, const void*, int32_t count) {
            auto* s = static_cast<Seen*>(user);
            (phase == 0 ? s->in : s->out) += uint64_t(count);
            s->calls++;
        },
        &seen);
    ASSERT_EQ(out.AddFile((dir / "src").c_str(), "src", nullptr), 1);
    ASSERT_EQ(out.writer().Records().size(), 1u);
    EXPECT_EQ(seen.in, data.size());
    EXPECT_EQ(seen.out + ZIP_CRYPT_HEADER_SIZE, out.writer().Records()[0].compressedSize);
    EXPECT_GE(seen.calls, 4);  // pieces of 40960 bytes
    ASSERT_EQ(out.Close(), 1);
    EXPECT_TRUE(UnzipTests(dir / "c.zip", "pw"));
}

TEST(ZipWrite, SixtyFiveThousandEntriesGetTheZip64EndRecord) {
    // 65535 entries do not fit the end record's 16-bit counts (that value
    // says "see the zip64 record").
    ScratchDir dir;
    dir.Write("e", "");
    const std::string zip = dir / "many.zip";
    constexpr int kCount = 65535;
    {
        ZipOut out;
        ASSERT_TRUE(out.Create(zip));
        out.writer().options.method = ZIP_METHOD_STORED;
        for (int i = 0; i < kCount; i++)
            ASSERT_EQ(out.AddFile((dir / "e").c_str(), std::to_string(i).c_str(), nullptr), 1);
        ASSERT_EQ(out.Close(), 1);
    }
    // The tail: zip64 end record (56), its locator (20), the end record (22).
    std::ifstream in(zip, std::ios::binary);
    in.seekg(-98, std::ios::end);
    std::string tail(98, '\0');
    in.read(tail.data(), 98);
    EXPECT_EQ(tail.substr(0, 4), "PK\x06\x06");
    EXPECT_EQ(tail.substr(56, 4), "PK\x06\x07");
    EXPECT_EQ(tail.substr(76, 12), std::string("PK\x05\x06\0\0\0\0\xff\xff\xff\xff", 12));
    EXPECT_TRUE(UnzipTests(zip));
    const std::string count = CommandOutput(
        "/usr/bin/python3 -c 'import sys,zipfile; n=zipfile.ZipFile(sys.argv[1]).namelist(); "
        "print(len(n), n[0], n[-1])' " +
        Quote(zip));
    EXPECT_EQ(count, "65535 0 65534\n");
}

}  // namespace
