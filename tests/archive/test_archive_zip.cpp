// Zip archives made at test time by Info-ZIP zip, 7z, split and Python's
// zipfile (listed against Python's zipfile), and hand-made ones for the forms
// the tools do not write on request, read through the archive manager; the
// hostile table runs each damaged archive to its end under a time bound.
#include <sys/resource.h>
#include <sys/stat.h>

#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "archive/zip_archive.h"
#include "tests/archive/archive_test_util.h"
#include "tests/archive/zip_test_util.h"
#include "tests/platform/work_meter.h"

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct ReadResult {
    std::string data;
    int32_t last = 0;  // the read that ended it: 0 at the end, -1 on failure
};

ReadResult ReadAll(ArchiveManager* m, ArchiveEntry* e, int32_t piece) {
    ReadResult r;
    ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(m, e);
    if (h == nullptr) {
        r.last = -2;
        return r;
    }
    std::vector<char> buffer(static_cast<size_t>(piece));
    while ((r.last = ArchiveManager_ReadEntryFile(m, h, buffer.data(), piece)) > 0) {
        if (r.last > piece) ADD_FAILURE() << "read more than asked";
        r.data.append(buffer.data(), size_t(r.last));
    }
    ArchiveManager_CloseEntryFile(m, h);
    return r;
}

// Our listing as Python prints it below: name, size, wall-clock time.
std::string OurListing(ArchiveManager* m) {
    std::ostringstream out;
    for (const ArchiveEntry* e : EntryList(m)) out << e->name << '|' << e->size << '|' << e->modifyTime << '\n';
    return out.str();
}

std::string PythonListing(const std::string& zip) {
    return CommandOutput(
        "/usr/bin/python3 -c 'import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
        "    print(\"%s|%d|%04d%02d%02d%02d%02d%02d\" % ((i.filename, i.file_size) + i.date_time))' " +
        Quote(zip));
}

// The source files every tool archives, made once for the suite.
class ZipTools : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir;
        std::string text;
        for (int i = 0; text.size() < 300000; i++)
            text += "line " + std::to_string(i * 7919 % 100003) + " of the text\n";
        sources_ = {{"text.txt", text},
                    {"noise.bin", Pattern(200000, 7)},
                    {"empty.txt", ""},
                    {"small.txt", "hello zip\n"},
                    {"docs/a.txt", "in docs\n"}};
        mkdir((dir_->path() + "/docs").c_str(), 0755);
        for (const auto& [name, bytes] : sources_) dir_->Write(name, bytes);
        const std::string files = " text.txt noise.bin empty.txt small.txt docs docs/a.txt";
        const std::string in = "cd " + Quote(dir_->path()) + " && ";
        const char* commands[] = {
            "zip -q deflate.zip",
            "zip -q -0 stored.zip",
            "zip -q -Z bzip2 bzip2.zip",
            "zip -q -e -P secret -Z bzip2 enc-bzip2.zip",
            "zip -q -P secret enc-deflate.zip",
            "zip -q -0 -P secret enc-stored.zip",
            "zip -q -fz zip64.zip",
            "zip -q -s 64k split.zip",
        };
        for (const char* c : commands) ASSERT_EQ(RunCommand(in + c + files), 0) << c;
        ASSERT_EQ(RunCommand(in + "split -b 100000 -d -a 3 --numeric-suffixes=1 deflate.zip cut.zip."), 0);
        ASSERT_EQ(RunCommand(in + "7z a -tzip -mem=AES256 -psecret aes.zip small.txt text.txt >/dev/null"), 0);
        // Python writing to a pipe: sizes in data descriptors, 64-bit ones for
        // the member forced to zip64.
        ASSERT_EQ(
            RunCommand(in + "/usr/bin/python3 -c 'import sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.stdout.buffer, \"w\", zipfile.ZIP_DEFLATED)\n"
                            "for n in sys.argv[1:]:\n"
                            "    with open(n, \"rb\") as f, z.open(n, \"w\", force_zip64=n == \"noise.bin\") as o:\n"
                            "        o.write(f.read())\n"
                            "z.close()' text.txt noise.bin empty.txt small.txt > py-stream.zip"),
            0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static std::string Path(const std::string& name) { return *dir_ / name; }

    static ScratchDir* dir_;
    static std::map<std::string, std::string> sources_;
};

ScratchDir* ZipTools::dir_ = nullptr;
std::map<std::string, std::string> ZipTools::sources_;

TEST_F(ZipTools, ArchivesOfEveryToolListAsPythonAndReadByteIdentical) {
    struct Case {
        const char* archive;
        const char* password;
        bool python;  // Python's zipfile reads it (no split volumes)
    };
    const Case cases[] = {
        {"deflate.zip", nullptr, true},    {"stored.zip", nullptr, true},       {"bzip2.zip", nullptr, true},
        {"enc-bzip2.zip", "secret", true}, {"enc-deflate.zip", "secret", true}, {"enc-stored.zip", "secret", true},
        {"zip64.zip", nullptr, true},      {"split.zip", nullptr, false},       {"cut.zip", nullptr, false},
        {"cut.zip.001", nullptr, false},   {"py-stream.zip", nullptr, true},
    };
    const std::string expected = PythonListing(Path("deflate.zip"));
    ASSERT_NE(expected.find("docs/a.txt|8|"), std::string::npos) << expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        ArchiveStack s;
        ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, Path(c.archive).c_str(), FS_OPEN_READ, 0));
        EXPECT_EQ(s.manager.type, ARCHIVE_TYPE_ZIP);
        if (c.python) {
            EXPECT_EQ(OurListing(&s.manager), PythonListing(Path(c.archive)));
        } else {
            EXPECT_EQ(OurListing(&s.manager), expected);  // the same files, zipped the same way
        }
        if (c.password != nullptr) {
            ASSERT_EQ(ArchiveManager_StorePassword(&s.manager, c.password), 1);
        }
        size_t read = 0;
        for (const auto& [name, bytes] : sources_) {
            ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, name.c_str());
            if (e == nullptr) continue;  // Python's stream has no docs/
            const ReadResult r = ReadAll(&s.manager, e, 65536);
            EXPECT_EQ(r.last, 0) << name;
            EXPECT_TRUE(r.data == bytes) << name << ": " << r.data.size() << " bytes, not " << bytes.size();
            read++;
        }
        EXPECT_GE(read, 4u);
    }
}

TEST_F(ZipTools, EncryptedEntriesNeedTheirPassword) {
    for (const char* archive : {"enc-bzip2.zip", "enc-deflate.zip", "enc-stored.zip"}) {
        SCOPED_TRACE(archive);
        ArchiveStack s;
        ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, Path(archive).c_str(), FS_OPEN_READ, 0));
        ArchiveEntry* text = ArchiveManager_FindEntry(&s.manager, "text.txt");
        ArchiveEntry* small = ArchiveManager_FindEntry(&s.manager, "small.txt");
        ASSERT_NE(text, nullptr);
        ASSERT_NE(small, nullptr);
        // No password: -1, nothing delivered. A wrong one fails on the check
        // byte or, when that matches by chance (1 in 256), on decoding or the
        // CRC at the end. The handle opened before the right password is set
        // reads once it is.
        ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&s.manager, text);
        char buffer[64];
        EXPECT_EQ(ArchiveManager_ReadEntryFile(&s.manager, h, buffer, sizeof(buffer)), -1);
        const ReadResult none = ReadAll(&s.manager, small, 100);
        EXPECT_EQ(none.last, -1);
        EXPECT_EQ(none.data, "");
        ArchiveManager_StorePassword(&s.manager, "Secret");
        EXPECT_EQ(ReadAll(&s.manager, small, 100).last, -1);
        EXPECT_EQ(ReadAll(&s.manager, text, 65536).last, -1);
        ArchiveManager_StorePassword(&s.manager, "secret");
        ASSERT_EQ(ArchiveManager_ReadEntryFile(&s.manager, h, buffer, sizeof(buffer)), int32_t(sizeof(buffer)));
        EXPECT_EQ(std::string(buffer, sizeof(buffer)), sources_["text.txt"].substr(0, sizeof(buffer)));
        ArchiveManager_CloseEntryFile(&s.manager, h);
        EXPECT_EQ(ReadAll(&s.manager, small, 3).data, sources_["small.txt"]);
        // The empty member holds only its encryption header.
        const ReadResult empty = ReadAll(&s.manager, ArchiveManager_FindEntry(&s.manager, "empty.txt"), 10);
        EXPECT_EQ(empty.data, "");
        EXPECT_EQ(empty.last, 0);
    }
}

TEST_F(ZipTools, AesEntriesListAndReadMinusOne) {
    ArchiveStack s;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, Path("aes.zip").c_str(), FS_OPEN_READ, 0));
    ArchiveManager_StorePassword(&s.manager, "secret");
    EXPECT_EQ(OurListing(&s.manager), PythonListing(Path("aes.zip")));
    for (const char* name : {"small.txt", "text.txt"}) {
        ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->size, sources_[name].size());
        EXPECT_EQ(ReadAll(&s.manager, e, 4096).last, -1) << name;
    }
}

TEST_F(ZipTools, PiecewiseReadsEqualOneWholeRead) {
    // Every method, and a cipher on top of one, in pieces of odd sizes.
    for (const char* archive : {"stored.zip", "deflate.zip", "bzip2.zip", "enc-deflate.zip"}) {
        SCOPED_TRACE(archive);
        ArchiveStack s;
        ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, Path(archive).c_str(), FS_OPEN_READ, 0));
        ArchiveManager_StorePassword(&s.manager, "secret");
        for (const char* name : {"text.txt", "small.txt"}) {
            ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, name);
            const ReadResult whole = ReadAll(&s.manager, e, 1 << 20);
            ASSERT_EQ(whole.data, sources_[name]);
            for (int32_t piece : {3, 4093, 65536}) {
                const ReadResult r = ReadAll(&s.manager, e, piece);
                EXPECT_EQ(r.last, 0);
                EXPECT_TRUE(r.data == whole.data) << name << " in pieces of " << piece;
            }
        }
    }
}

TEST_F(ZipTools, RandomSeeksReadTheSourceBytes) {
    // Single file, zip -s volumes (entries cross volume ends) and a zip cut by
    // split: seeks forwards and backwards from every origin.
    for (const char* archive : {"deflate.zip", "stored.zip", "bzip2.zip", "split.zip", "cut.zip"}) {
        SCOPED_TRACE(archive);
        ArchiveStack s;
        ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, Path(archive).c_str(), FS_OPEN_READ, 0));
        std::mt19937 random(42);
        for (const char* name : {"noise.bin", "text.txt"}) {
            const std::string& source = sources_[name];
            ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&s.manager, ArchiveManager_FindEntry(&s.manager, name));
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(ArchiveManager_EntryFileSize(&s.manager, h), int64_t(source.size()));
            std::vector<char> buffer(70000);
            for (int i = 0; i < 60; i++) {
                const int64_t size = int64_t(source.size());
                const int32_t whence = int32_t(random() % 3);
                const int64_t target = int64_t(random() % uint64_t(size + 1));
                const int64_t offset = whence == 0   ? target
                                       : whence == 1 ? target - ArchiveManager_TellEntryFile(&s.manager, h)
                                                     : target - size;
                ASSERT_EQ(ArchiveManager_SeekEntryFile(&s.manager, h, offset, whence), target);
                const int32_t want = int32_t(random() % buffer.size()) + 1;
                const int32_t n = ArchiveManager_ReadEntryFile(&s.manager, h, buffer.data(), want);
                const int64_t expect = std::min<int64_t>(want, size - target);
                ASSERT_EQ(n, expect == 0 ? 0 : expect) << "at " << target;
                ASSERT_TRUE(std::string(buffer.data(), size_t(std::max(n, 0))) ==
                            source.substr(size_t(target), size_t(expect)))
                    << name << " at " << target;
                EXPECT_EQ(ArchiveManager_TellEntryFile(&s.manager, h), target + std::max(n, 0));
            }
            EXPECT_EQ(ArchiveManager_SeekEntryFile(&s.manager, h, 0, 3), -1);  // unknown whence
            ArchiveManager_CloseEntryFile(&s.manager, h);
        }
    }
}

TEST_F(ZipTools, SplitArchivesSpanTheirVolumes) {
    // The archive really is spread: a marker up front, several volumes, and an
    // entry whose data crosses from one volume into the next.
    EXPECT_EQ(dir_->Read("split.z01").substr(0, 4), std::string("PK\x07\x08", 4));
    EXPECT_FALSE(dir_->Read("split.z03").empty());
    ArchiveStack s;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, Path("split.zip").c_str(), FS_OPEN_READ, 0));
    const auto* info =
        dynamic_cast<const ZipEntryInfo*>(ArchiveManager_FindEntry(&s.manager, "noise.bin")->formatInfo.get());
    ASSERT_NE(info, nullptr);
    EXPECT_LT(info->dataPosition, 65536u);
    EXPECT_GT(info->dataPosition + info->compressedSize, 65536u);
}

TEST_F(ZipTools, Zip64SizesComeFromTheExtraBlocks) {
    // zip -fz writes 0xFFFFFFFF sizes with zip64 blocks and a zip64 end record.
    const std::string raw = dir_->Read("zip64.zip");
    EXPECT_NE(raw.find(std::string("PK\x06\x06", 4)), std::string::npos);
    ArchiveStack s;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, Path("zip64.zip").c_str(), FS_OPEN_READ, 0));
    for (const auto& [name, bytes] : sources_) {
        ArchiveEntry* e = ArchiveManager_FindEntry(&s.manager, name.c_str());
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->size, bytes.size()) << name;
    }
}

TEST(ZipTimes, DosTimesReadAsTheirWallClock) {
    // Far from UTC in both directions: the time zone must not shift the reading.
    for (const char* tz : {"America/Los_Angeles", "Asia/Seoul", "UTC"}) {
        SCOPED_TRACE(tz);
        ScopedTz zone(tz);
        ScratchDir dir;
        dir.Write("f.txt", "x");
        dir.Write("leap.txt", "y");
        const std::string env = std::string("TZ=") + tz + " ";
        ASSERT_EQ(RunCommand("cd " + Quote(dir.path()) + " && " + env + "touch -t 202403151230.44 f.txt && " + env +
                             "touch -t 198001010000.00 leap.txt && " + env + "zip -q -X t.zip f.txt leap.txt"),
                  0);
        ArchiveStack s;
        ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, (dir / "t.zip").c_str(), FS_OPEN_READ, 0));
        ArchiveEntry* f = ArchiveManager_FindEntry(&s.manager, "f.txt");
        EXPECT_EQ(f->modifyTime, 20240315123044u);
        EXPECT_EQ(ArchiveManager_FindEntry(&s.manager, "leap.txt")->modifyTime, 19800101000000u);
        EXPECT_EQ(f->createTime, 0u);
        EXPECT_EQ(f->accessTime, 0u);
    }
    // Words out of range count as the DOS day arithmetic does.
    EXPECT_EQ(Zip_DosTimestamp(0x6000, 0x5021), 20200101120000u);
    EXPECT_EQ(Zip_DosTimestamp(0, (44 << 9) | (2 << 5) | 30), 20240301000000u);  // 30 February 2024
}

// ---- Hand-made archives -----------------------------------------------------

struct Opened {
    ScratchDir dir;
    ArchiveStack s;
    bool ok = false;
    explicit Opened(const std::string& bytes, const char* password = nullptr) {
        dir.Write("h.zip", bytes);
        ok = ArchiveManager_OpenArchive(&s.manager, (dir / "h.zip").c_str(), FS_OPEN_READ, 0);
        if (ok && password != nullptr) ArchiveManager_StorePassword(&s.manager, password);
    }
    ArchiveEntry* Find(const char* name) { return ArchiveManager_FindEntry(&s.manager, name); }
    ReadResult Read(const char* name, int32_t piece = 1000) {
        ArchiveEntry* e = Find(name);
        return e != nullptr ? ReadAll(&s.manager, e, piece) : ReadResult{"<absent>", -3};
    }
};

TEST(ZipHandMade, EveryDataDescriptorFormIsWalkedWithOrWithoutEndRecord) {
    // Without the end record the local headers are walked: descriptors with
    // and without signature, 32- and 64-bit sizes, sizes known up front or
    // only behind the data (found by searching).
    const std::string text = Pattern(5000, 3);
    const std::string withPk = std::string("PK\x07\x08PK\x03\x04", 8) + Pattern(300, 4);  // signatures in the data
    for (ZipDescriptor form :
         {ZipDescriptor::Signed32, ZipDescriptor::Signed64, ZipDescriptor::Bare32, ZipDescriptor::Bare64}) {
        for (bool streamed : {false, true}) {
            for (bool endRecord : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << "form " << int(form) << " streamed " << streamed << " end " << endRecord);
                ZipBuilder b;
                for (uint16_t method : {ZIP_METHOD_STORED, ZIP_METHOD_DEFLATE, ZIP_METHOD_BZIP2}) {
                    ZipMember m;
                    m.name = "m" + std::to_string(method);
                    m.data = method == ZIP_METHOD_STORED ? withPk : text;
                    m.method = method;
                    m.password = method == ZIP_METHOD_DEFLATE ? "pw" : "";  // zip -e writes descriptors
                    m.descriptor = form;
                    m.streamed = streamed;
                    m.zip64 = form == ZipDescriptor::Signed64 || form == ZipDescriptor::Bare64;
                    b.Add(m);
                }
                ZipMember last;
                last.name = "last";
                last.data = "end";
                b.Add(last);
                std::string bytes = b.Finish();
                if (!endRecord) bytes.resize(bytes.size() - 22);
                Opened o(bytes, "pw");
                ASSERT_TRUE(o.ok);
                EXPECT_EQ(EntryList(&o.s.manager).size(), 4u);
                EXPECT_EQ(o.Read("m0").data, withPk);
                EXPECT_EQ(o.Read("m8").data, text);
                EXPECT_EQ(o.Read("m12").data, text);
                EXPECT_EQ(o.Read("last").data, "end");
            }
        }
    }
}

TEST(ZipHandMade, NamesCommentsAndZip64Records) {
    ZipBuilder b;
    ZipMember m;
    m.method = ZIP_METHOD_STORED;
    for (auto [name, data, comment] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"docs/", "", "a directory record"},
             {"docs/Readme.TXT", "first", "with a comment"},
             {"dir\\sub\\x.bin", "split at backslashes", ""},
             {"DOCS/README.txt", "second", ""},  // the same entry in other case: replaces it
         }) {
        m.name = name;
        m.data = data;
        m.comment = comment;
        b.Add(m);
    }
    m.name = "big64";
    m.data = Pattern(1000, 9);
    m.comment.clear();
    m.zip64 = true;
    m.method = ZIP_METHOD_DEFLATE;
    b.Add(m);
    Opened o(b.Finish(true));  // zip64 end record and locator, zip64 local offsets
    ASSERT_TRUE(o.ok);
    std::vector<std::string> names;
    for (const ArchiveEntry* e : EntryList(&o.s.manager)) names.push_back(e->name + ":" + std::to_string(e->type));
    EXPECT_EQ(names,
              (std::vector<std::string>{"docs/:0", "docs/Readme.TXT:0", "dir:1", "sub:1", "x.bin:0", "big64:0"}));
    EXPECT_EQ(o.Read("docs/readme.txt").data, "second");
    EXPECT_EQ(o.Find("docs/readme.txt")->size, 6u);
    EXPECT_EQ(o.Read("dir\\sub\\x.bin").data, "split at backslashes");
    EXPECT_EQ(o.Read("big64").data, Pattern(1000, 9));
    EXPECT_EQ(o.Find("big64")->size, 1000u);
}

TEST(ZipHandMade, DamagedDataAndUnknownMethodsReadMinusOne) {
    const std::string text = Pattern(100000, 5);
    ZipBuilder b;
    ZipMember m;
    m.data = text;
    m.name = "good";
    b.Add(m);
    m.name = "method14";  // LZMA: not read here
    m.method = 14;
    m.payload = "whatever";
    b.Add(m);
    m.name = "garbage";  // not deflate data
    m.method = ZIP_METHOD_DEFLATE;
    m.payload = std::string(500, '\xff');
    b.Add(m);
    m.name = "longer";  // claims more than its stream holds
    m.payload = RawDeflate("short stream");
    b.Add(m);
    m.name = "bz-garbage";
    m.method = ZIP_METHOD_BZIP2;
    m.payload = "BZh9" + std::string(200, 'x');
    b.Add(m);
    std::string bytes = b.Finish();
    Opened o(bytes);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.Read("good").data, text);
    EXPECT_EQ(o.Read("method14").last, -1);
    EXPECT_EQ(o.Read("garbage").last, -1);
    const ReadResult longer = o.Read("longer", 1 << 20);
    EXPECT_EQ(longer.data, "short stream");  // what there is, then -1
    EXPECT_EQ(longer.last, -1);
    EXPECT_EQ(o.Read("bz-garbage").last, -1);

    // One flipped byte: the stored entry reads to its end and fails there on
    // its CRC; the deflated one fails on decoding or its CRC. A read of the
    // stored entry that starts past the damage delivers its bytes (no CRC
    // covers them).
    for (uint16_t method : {ZIP_METHOD_STORED, ZIP_METHOD_DEFLATE}) {
        SCOPED_TRACE(method);
        std::string damaged = ZipOf(Member("x", text, method));
        damaged[30 + 1 + 5000] ^= 0x20;
        Opened od(damaged);
        ASSERT_TRUE(od.ok);
        const ReadResult r = od.Read("x", 4096);
        EXPECT_EQ(r.last, -1);
        if (method == ZIP_METHOD_STORED) {
            EXPECT_EQ(r.data.size(), text.size() - text.size() % 4096);  // all but the last read
            ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&od.s.manager, od.Find("x"));
            std::string tail(100, '\0');
            ArchiveManager_SeekEntryFile(&od.s.manager, h, -100, 2);
            EXPECT_EQ(ArchiveManager_ReadEntryFile(&od.s.manager, h, tail.data(), 100), 100);
            EXPECT_EQ(tail, text.substr(text.size() - 100));
            ArchiveManager_CloseEntryFile(&od.s.manager, h);
        }
    }
}

TEST(ZipHandMade, BombsStaySmallInMemory) {
    // 64 MiB of zeros in about 64 KiB, read in 64 KiB pieces.
    uint32_t crc;
    ZipMember bomb = Member("bomb", "");
    bomb.payload = RawDeflateZeros(64u << 20, &crc);
    bomb.declaredSize = int64_t(64) << 20;
    bomb.declaredCrc = crc;
    const std::string bytes = ZipOf(bomb);
    EXPECT_LT(bytes.size(), 100000u);
    Opened o(bytes);
    ASSERT_TRUE(o.ok);
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&o.s.manager, o.Find("bomb"));
    std::vector<char> buffer(65536);
    int64_t total = 0;
    int32_t n;
    while ((n = ArchiveManager_ReadEntryFile(&o.s.manager, h, buffer.data(), 65536)) > 0) total += n;
    ArchiveManager_CloseEntryFile(&o.s.manager, h);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(total, int64_t(64) << 20);
    const long growthKiB = after.ru_maxrss - before.ru_maxrss;
    EXPECT_LT(growthKiB, 16 * 1024);
    RecordProperty("peak_rss_growth_kib", int(growthKiB));
    std::printf("  peak RSS growth %ld KiB\n", growthKiB);
}

// The central headers of an archive made by ZipBuilder, each whole.
std::vector<std::string> CentralHeadersOf(const std::string& zip) {
    std::vector<std::string> out;
    const auto* p = reinterpret_cast<const uint8_t*>(zip.data());
    size_t at = Zip_Load32(p + zip.size() - ZIP_END_SIZE + 12);
    while (at + 46 <= zip.size() && Zip_Load32(p + at) == ZIP_SIG_CENTRAL) {
        const size_t length = 46 + size_t(Zip_Load16(p + at + 28)) + Zip_Load16(p + at + 30) + Zip_Load16(p + at + 32);
        out.push_back(zip.substr(at, length));
        at += length;
    }
    return out;
}

// The local part followed by these central headers and an end record.
std::string WithCentral(const std::string& local, const std::vector<std::string>& headers) {
    std::string directory;
    for (const std::string& h : headers) directory += h;
    ZipEndRecord end;
    end.diskEntries = end.totalEntries = uint16_t(headers.size());
    end.directorySize = uint32_t(directory.size());
    end.directoryOffset = uint32_t(local.size());
    uint8_t body[ZIP_END_SIZE];
    ZipEndRecord_Format(end, body);
    return local + directory + ZipBuilder::Le32(ZIP_SIG_END) + std::string(reinterpret_cast<char*>(body), sizeof(body));
}

// A central header with one 32-bit field (at `at`) set, or another name.
std::string Patched32(std::string header, size_t at, uint32_t value) {
    return header.replace(at, 4, ZipBuilder::Le32(value));
}
std::string Renamed(std::string header, const std::string& name) {
    const size_t length = Zip_Load16(reinterpret_cast<const uint8_t*>(header.data()) + 28);
    header.replace(46, length, name);
    return header.replace(28, 2, std::string{char(name.size() & 0xFF), char(name.size() >> 8)});
}

TEST(ZipHandMade, OverlappingEntriesKeepTheFirstInTheFile) {
    constexpr size_t kOffset = 42, kCompressedSize = 20;  // fields of a central header
    struct Case {
        std::string what;
        std::string bytes;
        std::vector<std::pair<std::string, std::string>> entries;  // listed, in order, and their data
    };
    std::vector<Case> cases;

    ZipBuilder sound;
    for (const char* name : {"a", "b", "c"}) sound.Add(Member(name, std::string(1000, name[0]), ZIP_METHOD_STORED));
    const std::vector<std::string> abc = CentralHeadersOf(sound.Finish());
    ASSERT_EQ(abc.size(), 3u);
    const std::string& local = sound.LocalPart();
    const std::string a(1000, 'a'), b(1000, 'b'), c(1000, 'c');
    cases.push_back({"sound, the directory in another order",
                     WithCentral(local, {abc[2], abc[0], abc[1]}),
                     {{"c", c}, {"a", a}, {"b", b}}});
    cases.push_back({"two headers on one member",
                     WithCentral(local, {abc[0], abc[1], Renamed(abc[0], "z"), abc[2]}),
                     {{"a", a}, {"b", b}, {"c", c}}});
    cases.push_back({"of two headers on one member the first listed wins",
                     WithCentral(local, {Renamed(abc[1], "y"), abc[0], abc[1]}),
                     {{"y", b}, {"a", a}}});
    // The first member's data declared 10 bytes longer: it reaches into the
    // second's local header, which is left out.
    cases.push_back({"data running over the next member",
                     WithCentral(local, {Patched32(abc[0], kCompressedSize, 1010), abc[1], abc[2]}),
                     {{"a", a}, {"c", c}}});
    cases.push_back({"data running into the directory",
                     WithCentral(local, {abc[0], abc[1], Patched32(abc[2], kCompressedSize, 1010)}),
                     {{"a", a}, {"b", b}}});
    {
        // A member whose stored data holds a whole member of its own: the inner
        // one's header is listed first, the outer one keeps its bytes.
        ZipBuilder inner;
        inner.Add(Member("inner", "hidden", ZIP_METHOD_STORED));
        const std::string outerData = "xxxx" + inner.LocalPart() + "yyyy";
        ZipBuilder outer;
        outer.Add(Member("outer", outerData, ZIP_METHOD_STORED));
        const std::string innerHeader = Patched32(CentralHeadersOf(inner.Finish())[0], kOffset, 30 + 5 + 4);
        cases.push_back({"a member inside another's data",
                         WithCentral(outer.LocalPart(), {innerHeader, CentralHeadersOf(outer.Finish())[0]}),
                         {{"outer", outerData}}});
    }
    {
        // 300 central headers on one 16 MiB member, with the end record and
        // without (the local headers walked): one entry, read once.
        const std::string big = Pattern(16u << 20, 3);
        ZipBuilder one;
        one.Add(Member("m000", big, ZIP_METHOD_STORED));
        const std::string header = CentralHeadersOf(one.Finish())[0];
        std::vector<std::string> headers;
        for (int i = 0; i < 300; i++) {
            char name[8];
            std::snprintf(name, sizeof(name), "m%03d", i);
            headers.push_back(Renamed(header, name));
        }
        const std::string bomb = WithCentral(one.LocalPart(), headers);
        cases.push_back({"300 headers on one member", bomb, {{"m000", big}}});
        cases.push_back({"300 headers on one member, no end record",
                         bomb.substr(0, bomb.size() - 4 - ZIP_END_SIZE),
                         {{"m000", big}}});
    }

    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Opened o(k.bytes);
        ASSERT_TRUE(o.ok);
        std::vector<std::pair<std::string, std::string>> got;
        for (const ArchiveEntry* e : EntryList(&o.s.manager)) {
            const ReadResult r = ReadAll(&o.s.manager, const_cast<ArchiveEntry*>(e), 1 << 20);
            EXPECT_EQ(r.last, 0) << e->name;
            got.push_back({e->name, r.data});
        }
        EXPECT_EQ(got.size(), k.entries.size());
        for (size_t i = 0; i < got.size() && i < k.entries.size(); i++) {
            EXPECT_EQ(got[i].first, k.entries[i].first);
            EXPECT_TRUE(got[i].second == k.entries[i].second)
                << got[i].first << ": " << got[i].second.size() << " bytes";
        }
    }
}

// Each damaged archive is opened (or refused), walked, and every entry read
// in part, sought and read again, with work in proportion to the archive:
// the bytes read from it bounded by a few passes over the file and a piece
// per entry, the CPU time far below what a run away loop would take (about
// four seconds for the slowest case under the sanitizers; the wall clock is
// not looked at, it only says how busy the machine is).
TEST(ZipHostile, DamagedArchivesEndInBoundedTime) {
    const std::string text = Pattern(20000, 1);
    const ZipMember plain = Member("a", text);
    const std::string good = ZipOf(plain);
    const size_t endAt = good.size() - 22;
    auto patched = [](std::string bytes, size_t at, const std::string& with) {
        return bytes.replace(at, with.size(), with);
    };

    std::vector<std::pair<std::string, std::string>> cases;
    cases.push_back({"directory outside the file", patched(good, endAt + 16, ZipBuilder::Le32(0x7FFFFFF0))});
    cases.push_back({"directory at the end record", patched(good, endAt + 16, ZipBuilder::Le32(uint32_t(endAt)))});
    {
        ZipBuilder b;
        b.Add(plain);
        cases.push_back({"65535 entries, none there", b.Finish(false, 65535, int64_t(b.LocalPart().size()) + 46 + 1)});
    }
    {
        ZipMember m = plain;
        m.zip64 = true;
        std::string bytes = ZipOf(m);
        // Both sizes 2^63 in the central zip64 block, 2^64-1 in the local one.
        const size_t central = bytes.find(std::string("PK\x01\x02", 4));
        bytes = patched(bytes, central + 46 + 1 + 4,
                        ZipBuilder::Le64(uint64_t(1) << 63) + ZipBuilder::Le64(uint64_t(1) << 63));
        bytes = patched(bytes, 30 + 1 + 4, ZipBuilder::Le64(~uint64_t(0)) + ZipBuilder::Le64(~uint64_t(0)));
        cases.push_back({"sizes of 2^63", bytes});
    }
    {
        ZipMember m = plain;
        uint32_t crc;
        m.payload = RawDeflateZeros(64u << 20, &crc);
        m.declaredSize = int64_t(64) << 20;
        m.declaredCrc = crc;
        cases.push_back({"zip bomb", ZipOf(m)});
    }
    {
        // Many central headers all pointing at one bomb: each reads alike.
        ZipMember m = plain;
        m.name = "name";
        m.data = std::string(8u << 20, '\0');
        std::string bytes = ZipOf(m);
        const size_t central = bytes.find(std::string("PK\x01\x02", 4));
        std::string header = bytes.substr(central, 50);
        std::string many;
        for (int i = 0; i < 1000; i++) {
            header.replace(46, 4, {char('a' + i % 26), char('a' + i / 26 % 26), char('a' + i / 676), 'x'});
            many += header;
        }
        ZipEndRecord end;
        end.diskEntries = end.totalEntries = 1000;
        end.directorySize = uint32_t(many.size());
        end.directoryOffset = uint32_t(central);
        uint8_t body[ZIP_END_SIZE];
        ZipEndRecord_Format(end, body);
        cases.push_back({"overlapping entries", bytes.substr(0, central) + many + ZipBuilder::Le32(ZIP_SIG_END) +
                                                    std::string(reinterpret_cast<char*>(body), sizeof(body))});
    }
    cases.push_back({"local header past the end", patched(good, endAt - 47 + 42, ZipBuilder::Le32(0x7FFFFF00))});
    cases.push_back({"local header offset at the directory", patched(good, good.find(std::string("PK\x01\x02", 4)) + 42,
                                                                     ZipBuilder::Le32(uint32_t(endAt - 47)))});
    cases.push_back({"name longer than the file", patched(good, endAt - 47 + 28, "\xff\xff")});
    {
        ZipMember m = plain;
        m.zip64 = true;
        std::string bytes = ZipOf(m);
        const size_t central = bytes.find(std::string("PK\x01\x02", 4));
        cases.push_back({"zip64 block overrunning its field", patched(bytes, central + 46 + 1 + 2, "\xff\xff")});
    }
    {
        std::string bytes = good;
        // A zip64 locator (in place of the last bytes of the directory) that
        // points at itself.
        const std::string locator = ZipBuilder::Le32(ZIP_SIG_END64_LOCATOR) + ZipBuilder::Le32(0) +
                                    ZipBuilder::Le64(endAt - 20) + ZipBuilder::Le32(1);
        bytes = patched(bytes, endAt - 20, locator);
        bytes = patched(bytes, endAt + 4, std::string("\xff\xff\xff\xff", 4));
        cases.push_back({"zip64 locator pointing at itself", bytes});
    }
    cases.push_back({"spanned, disk 65535", patched(patched(good, endAt + 4, std::string("\x03\x00", 2)),
                                                    endAt - 47 + 34, std::string("\xff\xff", 2))});
    {
        ZipMember m = plain;
        m.password = "pw";
        std::string bytes = ZipOf(m);
        // Compressed size 5: too small for its encryption header.
        cases.push_back({"encrypted, smaller than its header",
                         patched(bytes, bytes.find(std::string("PK\x01\x02", 4)) + 20, ZipBuilder::Le32(5))});
    }
    cases.push_back({"cut in the data", good.substr(0, 30 + 1 + 300)});
    {
        ZipMember m = plain;
        m.streamed = true;
        m.descriptor = ZipDescriptor::Bare32;
        ZipBuilder b;
        b.Add(m);
        cases.push_back(
            {"streamed without a descriptor", b.LocalPart().substr(0, b.LocalPart().size() - 12) + Pattern(300000, 2)});
    }
    {
        ZipMember m = plain;
        m.method = ZIP_METHOD_STORED;
        m.name.clear();
        for (int i = 0; i < 30000; i++) m.name += "d\\";
        m.name += "x";
        cases.push_back({"30000 levels of backslashes", ZipOf(m)});
    }
    {
        ZipBuilder b;
        for (int i = 0; i < 20000; i++) {
            ZipMember m;
            m.name = "f" + std::to_string(i);
            m.method = ZIP_METHOD_STORED;
            m.data = "x";
            b.Add(m);
        }
        cases.push_back({"20000 entries", b.Finish()});
    }

    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const work_meter::Meter meter;
        Opened o(bytes, "pw");
        int entries = 0;
        for (const ArchiveEntry* e : EntryList(&o.s.manager)) {
            ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&o.s.manager, const_cast<ArchiveEntry*>(e));
            if (h == nullptr) continue;
            entries++;
            const int64_t size = ArchiveManager_EntryFileSize(&o.s.manager, h);
            EXPECT_GE(size, 0);
            std::vector<char> buffer(65536);
            int64_t total = 0;
            int32_t n = 0;
            // The first entry to its end (64 MiB at most), the others in part;
            // the seeks of the first few.
            const int limit = entries == 1 ? 1024 : 1;
            for (int i = 0; i < limit && (n = ArchiveManager_ReadEntryFile(&o.s.manager, h, buffer.data(), 65536)) > 0;
                 i++) {
                total += n;
            }
            EXPECT_LE(total, size);
            for (int32_t whence = 0; whence < 3 && entries <= 8; whence++) {
                const int64_t at = ArchiveManager_SeekEntryFile(&o.s.manager, h, whence == 2 ? -10 : 100, whence);
                EXPECT_TRUE(at >= 0 && at <= size);
                n = ArchiveManager_ReadEntryFile(&o.s.manager, h, buffer.data(), 100);
                EXPECT_TRUE(n <= 0 || at + n <= size);
            }
            ArchiveManager_CloseEntryFile(&o.s.manager, h);
        }
        const int64_t read = meter.Bytes();
        const double cpu = meter.CpuSeconds();
        EXPECT_LE(read, 16 * int64_t(bytes.size()) + 65536 * int64_t(entries + 1));
        EXPECT_LT(cpu, 60.0);
        std::printf("  %-40s opened %d, %d entries, %lld bytes read, %.2f s CPU\n", what.c_str(), int(o.ok), entries,
                    static_cast<long long>(read), cpu);
    }
}

}  // namespace
