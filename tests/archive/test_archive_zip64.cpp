// A stored entry just over 4 GiB: zip64 sizes in the local and central
// headers. The source is a sparse file and the writer leaves runs of zeros
// of a stored entry as holes, so the test needs next to no disk; its time
// goes to the readers, which each run through the 4 GiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/archive/zip_write_util.h"

namespace {

constexpr uint64_t k4G = uint64_t(1) << 32;

// A sparse file of `size` bytes: holes, with a few marks.
void MakeSparse(const std::string& path, uint64_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (uint64_t at : {uint64_t(0), uint64_t(123456789), k4G - 3, size - 5}) {
        ASSERT_EQ(pwrite(fd, "MARK!", 5, off_t(at)), 5);
    }
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    close(fd);
}

TEST(Zip64Write, StoredSourceJustOver4GiB) {
    ScratchDir dir;
    const std::string source = dir / "big.bin";
    const uint64_t size = k4G + 4096;
    MakeSparse(source, size);
    dir.Write("small", "the entry behind");
    const std::string zip = dir / "big.zip";
    {
        ZipOut out;
        ASSERT_TRUE(out.Create(zip));
        out.writer().options.method = ZIP_METHOD_STORED;
        ASSERT_EQ(out.AddFile(source.c_str(), "big.bin", nullptr), 1);
        ASSERT_EQ(out.writer().Records().size(), 1u);
        EXPECT_TRUE(out.writer().Records()[0].zip64Sizes);
        EXPECT_EQ(out.writer().Records()[0].uncompressedSize, size);
        // An entry whose local header lies beyond 4 GiB: its offset goes into
        // the central header's zip64 block.
        ASSERT_EQ(out.AddFile((dir / "small").c_str(), "small", nullptr), 1);
        EXPECT_GT(out.writer().Records()[1].localOffset, k4G);
        ASSERT_EQ(out.Close(), 1);
    }
    struct stat st;
    ASSERT_EQ(stat(zip.c_str(), &st), 0);
    EXPECT_GT(uint64_t(st.st_size), size);
    // Holes: the archive takes next to no disk (the marks' blocks).
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(64) << 20);
    RecordProperty("archive_disk_kib", std::to_string(uint64_t(st.st_blocks) / 2));

    EXPECT_TRUE(UnzipTests(zip));
    EXPECT_TRUE(SevenZipTests(zip));
    const std::string report = PythonReads(zip, {{"big.bin", source}, {"small", dir / "small"}});
    EXPECT_NE(report.find("\nok\n"), std::string::npos) << report;
    EXPECT_NE(report.find("big.bin|0|0|" + std::to_string(size) + "|" + std::to_string(size) + "|"), std::string::npos)
        << report;

    // Our reader: the sizes and the offset from the zip64 blocks; the marks
    // read in place.
    ArchiveStack reader;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&reader.manager, zip.c_str(), FS_OPEN_READ, 0));
    ArchiveEntry* big = ArchiveManager_FindEntry(&reader.manager, "big.bin");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->size, size);
    ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(&reader.manager, big);
    for (uint64_t at : {uint64_t(0), uint64_t(123456789), k4G - 3, size - 5}) {
        char mark[6] = {};
        ASSERT_EQ(ArchiveManager_SeekEntryFile(&reader.manager, h, int64_t(at), 0), int64_t(at));
        ASSERT_EQ(ArchiveManager_ReadEntryFile(&reader.manager, h, mark, 5), 5);
        EXPECT_STREQ(mark, "MARK!") << at;
    }
    ArchiveManager_CloseEntryFile(&reader.manager, h);
    EXPECT_EQ(ReadWholeEntry(&reader.manager, ArchiveManager_FindEntry(&reader.manager, "small")), "the entry behind");
}

// A source of `size` zero bytes that no disk holds: Stat gives its size,
// reads fill the buffer with zeros.
class ZeroSource : public FileSystem {
public:
    explicit ZeroSource(uint64_t size) : size_(size) {}
    bool Stat(const char*, FileInfoRecord* out) override {
        std::memset(out, 0, sizeof(*out));
        out->size = size_;
        out->type = FILEINFO_FILE;
        out->mode = 0100644;
        return true;
    }
    FsFile Open(const char*, uint32_t) override { return this; }
    bool IsGood(FsFile) override { return true; }
    int64_t Seek(FsFile, int64_t offset, int32_t whence) override {
        position_ = whence == 0 ? uint64_t(offset) : position_;
        return int64_t(position_);
    }
    int32_t Read(FsFile, void* buffer, int32_t count) override {
        const int32_t n = int32_t(std::min<uint64_t>(uint64_t(count), size_ - position_));
        if (n <= 0) return -1;
        std::memset(buffer, 0, size_t(n));
        position_ += uint64_t(n);
        return n;
    }

private:
    uint64_t size_;
    uint64_t position_ = 0;
};

TEST(Zip64Write, SizeFieldsAtThe32BitLimit) {
    // 0xFFFFFFFF in a size field means "see the zip64 block": a stored source
    // of that size needs the block, one byte less fits the field.
    ScratchDir dir;
    for (uint64_t size : {uint64_t(0xFFFFFFFE), uint64_t(0xFFFFFFFF)}) {
        SCOPED_TRACE(size);
        ZeroSource zeros(size);
        const std::string zip = dir / "edge.zip";
        ZipOut out;
        ASSERT_TRUE(out.Create(zip));
        out.writer().options.method = ZIP_METHOD_STORED;
        ASSERT_EQ(out.AddFile("zeros", "zeros", &zeros), 1);
        const bool zip64 = size == 0xFFFFFFFF;
        EXPECT_EQ(out.writer().Records()[0].zip64Sizes, zip64);
        ASSERT_EQ(out.Close(), 1);
        std::ifstream in(zip, std::ios::binary);
        uint8_t head[30 + 5 + 20];
        in.read(reinterpret_cast<char*>(head), sizeof(head));
        ZipLocalHeader lh;
        ZipLocalHeader_Parse(head + 4, &lh);
        EXPECT_EQ(lh.uncompressedSize, zip64 ? ZIP_MAX32 : uint32_t(size));
        EXPECT_EQ(lh.extraLength, zip64 ? 20 : 0);
        if (zip64) {
            EXPECT_EQ(Zip_Load64(head + 35 + 4), size);
        }
    }
}

}  // namespace
