// The host file system over the HostSystem callbacks, and the split-volume
// file system over it: volume naming, reading, seeking and writing across
// volumes, and the ends of a volume chain.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "tests/archive/archive_test_util.h"

namespace {

// Each test gets its own scratch folder and a host file system that is attached to the HostSystem
// callbacks before any call is made.
class HostFsTest : public ::testing::Test {
protected:
    // Attaching happens in the constructor body, after host and fs are built, and it is what lets
    // Open work at all: an unattached instance gives no handle.
    HostFsTest() { HostFileSystem_Attach(&fs, &host); }
    HostSystem host;
    HostFileSystem fs;
    ScratchDir dir;
};

TEST_F(HostFsTest, OpenOfAMissingFileGivesAHandleThatIsNotGood) {
    // A missing file still gives a non-null handle, and the failure shows only through IsGood.
    FsFile f = fs.Open((dir / "missing").c_str(), FS_OPEN_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(fs.IsGood(f));
    char b[4];
    // On a handle that is not good, Read gives -1 rather than 0, so a caller can tell failure from
    // end of file.
    EXPECT_EQ(fs.Read(f, b, 4), -1);
    // Close is still called on the bad handle and reports 1.
    EXPECT_EQ(fs.Close(f), 1);
    // An empty path gives no handle at all, unlike a missing file.
    EXPECT_EQ(fs.Open("", FS_OPEN_READ), nullptr);
    HostFileSystem unattached;
    EXPECT_EQ(unattached.Open((dir / "x").c_str(), FS_OPEN_READ), nullptr);
}

TEST_F(HostFsTest, ReadAndCreateReadsWithoutEmptyingAndAppendWritesAtTheEnd) {
    dir.Write("f", "hello");
    FsFile f = fs.Open((dir / "f").c_str(), FS_OPEN_READ | FS_OPEN_CREATE);
    ASSERT_TRUE(fs.IsGood(f));
    EXPECT_EQ(fs.Write(f, "x", 1), -1);  // opened for reading only
    char b[8] = {};
    // All five bytes come back, so the create bit did not empty the existing file.
    EXPECT_EQ(fs.Read(f, b, 8), 5);
    fs.Close(f);
    EXPECT_EQ(dir.Read("f"), "hello");

    f = fs.Open((dir / "f").c_str(), FS_OPEN_CREATE | FS_OPEN_APPEND);
    ASSERT_TRUE(fs.IsGood(f));
    // The seek to 0 does not move the write: with append the two bytes land after "hello".
    fs.Seek(f, 0, 0);
    EXPECT_EQ(fs.Write(f, "!!", 2), 2);
    fs.Close(f);
    EXPECT_EQ(dir.Read("f"), "hello!!");

    // Reopening for update keeps the bytes it does not overwrite.
    f = fs.Open((dir / "f").c_str(), FS_OPEN_UPDATE);
    ASSERT_TRUE(fs.IsGood(f));
    // Seek returns the new position, counted from the start when the origin is 0.
    EXPECT_EQ(fs.Seek(f, 1, 0), 1);
    EXPECT_EQ(fs.Write(f, "E", 1), 1);
    // The length stays 7 because the byte at position 1 was overwritten in place, and Tell is 1 +
    // 1 = 2.
    EXPECT_EQ(fs.Length(f), 7);
    EXPECT_EQ(fs.Tell(f), 2);
    // Origin 7 is outside the 0 to 2 range used elsewhere in these tests, and the call returns -1.
    EXPECT_EQ(fs.Seek(f, 0, 7), -1);
    fs.Close(f);
    EXPECT_EQ(dir.Read("f"), "hEllo!!");
}

TEST_F(HostFsTest, StatTypesAndAttributeGetters) {
    dir.Write("file", "abc");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    FileInfoRecord r;
    EXPECT_FALSE(fs.Stat("", &r));
    EXPECT_FALSE(fs.Stat((dir / "missing").c_str(), &r));
    ASSERT_TRUE(fs.Stat((dir / "file").c_str(), &r));
    EXPECT_EQ(r.type, FILEINFO_FILE);
    EXPECT_EQ(r.size, 3u);
    // Stat gives only the last part of the path as the name.
    EXPECT_STREQ(r.name, "file");
    ASSERT_TRUE(fs.Stat((dir / "sub").c_str(), &r));
    EXPECT_EQ(r.type, FILEINFO_DIRECTORY);
    // Neither a file nor a directory: a writer must not open it as a file.
    ASSERT_TRUE(fs.Stat((dir / "fifo").c_str(), &r));
    EXPECT_EQ(r.type, FILEINFO_OTHER);

    // OpenDir takes a pattern here and a plain folder path further down; both give a handle.
    FsDir d = fs.OpenDir((dir / "*").c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::pair<std::string, int>> seen;
    while (fs.ReadDir(d, &r)) seen.emplace_back(r.name, r.type);
    fs.CloseDir(d);
    // The entries are sorted so that the checks do not depend on the order of the walk.
    std::sort(seen.begin(), seen.end());
    // There are three entries, because "made" does not exist yet.
    ASSERT_EQ(seen.size(), 3u);
    // The host's directory walker does not tell a FIFO from a file; writers
    // stat each source again before they open it.
    EXPECT_EQ(seen[0].first, "fifo");
    EXPECT_EQ(seen[1], std::make_pair(std::string("file"), int(FILEINFO_FILE)));
    EXPECT_EQ(seen[2], std::make_pair(std::string("sub"), int(FILEINFO_DIRECTORY)));

    d = fs.OpenDir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    // MakeDir names the new folder relative to the open directory handle; the Stat that follows
    // checks that it was created.
    EXPECT_TRUE(fs.MakeDir(d, "made"));
    fs.CloseDir(d);
    EXPECT_TRUE(fs.Stat((dir / "made").c_str(), &r));
    EXPECT_EQ(r.type, FILEINFO_DIRECTORY);

    FsFile f = fs.Open((dir / "file").c_str(), FS_OPEN_READ);
    struct stat st;
    ASSERT_EQ(stat((dir / "file").c_str(), &st), 0);
    // GetPermission returns the whole st_mode, type bits included, not only the permission bits.
    EXPECT_EQ(fs.GetPermission(f), uint64_t(st.st_mode));
    EXPECT_EQ(fs.GetOwner(f), uint64_t(st.st_uid));
    EXPECT_EQ(fs.GetGroup(f), uint64_t(st.st_gid));
    EXPECT_EQ(fs.GetModifyTime(f), Timestamp_FromTime(st.st_mtime));
    EXPECT_EQ(fs.GetKind(f), 4u);
    // The host file system says it is not split, while the split-volume file system says it is.
    EXPECT_FALSE(fs.IsSplitVolume());
    // The getters stat the path each time: a file gone reads as all bits set.
    ASSERT_EQ(unlink((dir / "file").c_str()), 0);
    EXPECT_EQ(fs.GetModifyTime(f), ~uint64_t(0));
    EXPECT_EQ(fs.GetPermission(f), ~uint64_t(0));
    fs.Close(f);
}

TEST_F(HostFsTest, SettersAndPath) {
    dir.Write("file", "abc");
    FsFile f = fs.Open((dir / "file").c_str(), FS_OPEN_UPDATE);
    ASSERT_TRUE(fs.IsGood(f));
    const Timestamp when = Timestamp_FromTime(1600000000);
    EXPECT_EQ(fs.SetModifyTime(f, when), 1);
    EXPECT_EQ(fs.GetModifyTime(f), when);
    EXPECT_EQ(fs.SetModifyTime(f, ~uint64_t(0)), 1);  // -1 keeps the time
    EXPECT_EQ(fs.GetModifyTime(f), when);
    EXPECT_EQ(fs.SetAccessTime(f, when), 1);
    EXPECT_EQ(fs.GetAccessTime(f), when);
    EXPECT_EQ(fs.SetPermission(f, 0600), 1);  // the host's default changes nothing
    EXPECT_EQ(fs.SetOwner(f, 1), 1);
    char name[8] = {};
    // The owner name is written into a buffer of only eight bytes, terminator included.
    EXPECT_EQ(fs.GetOwnerName(f, name, sizeof(name)), 1);
    EXPECT_STREQ(name, "root");

    const std::string path = dir / "file";
    char shortBuf[5];
    std::memset(shortBuf, 'z', sizeof(shortBuf));
    // GetPath returns the full path length even when the buffer is shorter, so a caller can see
    // the path was cut and size a new buffer.
    EXPECT_EQ(fs.GetPath(f, shortBuf, 4), int32_t(path.size()));
    EXPECT_EQ(std::string(shortBuf, 4), path.substr(0, 4));
    EXPECT_EQ(shortBuf[4], 'z');  // no terminator when the path fills the buffer
    fs.Close(f);
}

// ---- Split volumes ---------------------------------------------------------

class SplitTest : public ::testing::Test {
protected:
    // The host file system is attached first, then the split-volume one is set up over it with
    // limit 0 and no name callback, so volume names come from its built-in naming forms.
    SplitTest() {
        HostFileSystem_Attach(&hostFs, &host);
        SplitVolume_Configure(&split, &hostFs, 0, nullptr, nullptr);
    }
    // Writes `content` in volumes of the given sizes (the last takes the rest)
    // under the given names, in folder `sub` of the scratch folder.
    void WriteVolumes(const std::string& sub, const std::string& content, const std::vector<std::string>& names,
                      const std::vector<size_t>& sizes) {
        // at is where the next volume begins in content.
        size_t at = 0;
        for (size_t i = 0; i < names.size(); i++) {
            // The last name always takes the rest. For example, with three names and sizes {3001,
            // 0, 4444} the volumes are 3001, 0 and 10000 - 3001 = 6999 bytes, and 4444 goes
            // unused. sizes needs at least names.size() - 1 entries, and those must not add up to
            // more than content.
            const size_t n = i + 1 == names.size() ? content.size() - at : sizes[i];
            dir.Write(sub + "/" + names[i], content.substr(at, n));
            at += n;
        }
    }
    // The loop reads in pieces of the given size until Read gives 0 or -1, and both end the text
    // without telling them apart.
    std::string ReadAll(FsFile f, int32_t piece) {
        std::string out;
        std::vector<char> b(static_cast<size_t>(piece));
        int32_t n;
        while ((n = split.Read(f, b.data(), piece)) > 0) out.append(b.data(), size_t(n));
        return out;
    }

    HostSystem host;
    HostFileSystem hostFs;
    SplitVolumeFileSystem split;
    ScratchDir dir;
};

struct NamingCase {
    const char* opened;                // the path given to Open
    std::vector<std::string> volumes;  // in order
};

TEST_F(SplitTest, EveryNamingFormReadsAcrossBoundariesWithJoinedPositions) {
    // In the z01 and the no-extension forms, the path that is opened is the last volume, yet
    // reading still starts at the first.
    const NamingCase cases[] = {
        {"a.zip", {"a.z01", "a.z02", "a.zip"}},    {"a.zip", {"a.zip.001", "a.zip.002", "a.zip.003"}},
        {"a.zip", {"a.001", "a.002", "a.003"}},    {"a.zip", {"a.001.zip", "a.002.zip", "a.003.zip"}},
        {"a.zip.001", {"a.zip.001", "a.zip.002"}}, {"data", {"data.01", "data.02", "data"}},  // no extension
    };
    const std::string content = Pattern(10000, 7);
    // A fixed seed makes the random seeks the same on every run.
    std::mt19937 rng(42);
    int caseNumber = 0;
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.volumes.front());
        // Each case has its own folder, so the volumes of one case never join the chain of
        // another.
        const std::string sub = "case" + std::to_string(caseNumber++);
        ASSERT_EQ(mkdir((dir / sub).c_str(), 0755), 0);
        // Uneven volume sizes, one of them empty.
        WriteVolumes(sub, content, c.volumes, {3001, 0, 4444});
        FsFile f = split.Open((dir / sub + "/" + c.opened).c_str(), FS_OPEN_READ);
        ASSERT_NE(f, nullptr);
        char name[512];
        split.GetPath(f, name, sizeof(name));
        // GetPath reports the volume that is open now, and right after Open that is the first.
        EXPECT_EQ(std::string(name), dir / sub + "/" + c.volumes.front());
        // The length is the sum of all volumes: 10000, even with the empty one in the middle.
        EXPECT_EQ(split.Length(f), int64_t(content.size()));
        EXPECT_EQ(split.Tell(f), 0);
        // 997 does not line up with the boundary at 3001 (3 × 997 = 2991), so a piece meets the
        // end of a volume part way through.
        EXPECT_EQ(ReadAll(f, 997), content);
        EXPECT_EQ(split.Tell(f), int64_t(content.size()));
        // After reading to the end, the handle sits on the last volume: index 2 for three volumes
        // and 1 for two.
        EXPECT_EQ(SplitVolume_GetVolumeIndex(f), int32_t(c.volumes.size()) - 1);
        char b[64];
        EXPECT_EQ(split.Read(f, b, 64), 0);  // the end stays the end
        // Random seeks from every origin, each followed by a read.
        for (int i = 0; i < 200; i++) {
            // The target runs from 0 to 10000 inclusive, so the very end can be chosen too.
            const int64_t target = int64_t(rng() % (content.size() + 1));
            const int whence = int(rng() % 3);
            // base is whatever the origin counts from, so target - base lands on target. For
            // example, origin 2 with target 9000 gives an offset of -1000.
            const int64_t base = whence == 0 ? 0 : whence == 1 ? split.Tell(f) : int64_t(content.size());
            ASSERT_EQ(split.Seek(f, target - base, whence), target);
            ASSERT_EQ(split.Tell(f), target);
            const int32_t n = split.Read(f, b, 64);
            // A read gets up to 64 bytes, fewer near the end, and none at target 10000.
            const size_t expect = std::min<size_t>(64, content.size() - size_t(target));
            ASSERT_EQ(size_t(n), expect);
            ASSERT_EQ(std::string(b, size_t(n)), content.substr(size_t(target), expect));
            ASSERT_EQ(split.Tell(f), target + n);
        }
        // Seeks clamp to the joined file.
        EXPECT_EQ(split.Seek(f, 5, 2), int64_t(content.size()));
        // From position 10000, an offset of -20000 would give -10000, which clamps to 0.
        EXPECT_EQ(split.Seek(f, -20000, 1), 0);
        split.Close(f);
    }
}

TEST_F(SplitTest, ASingleFileEndsAtItsOwnEnd) {
    dir.Write("one.tar", "0123456789");
    FsFile f = split.Open((dir / "one.tar").c_str(), FS_OPEN_READ);
    ASSERT_NE(f, nullptr);
    // A single file opened for reading is still in volume mode, even with no siblings.
    EXPECT_TRUE(SplitVolume_IsVolumeMode(f));
    char b[32];
    EXPECT_EQ(split.Read(f, b, 32), 10);
    EXPECT_EQ(split.Read(f, b, 32), 0);
    EXPECT_EQ(SplitVolume_GetVolumeIndex(f), 0);  // the file is never taken as its own next volume
    // There is no next volume to move to.
    EXPECT_FALSE(SplitVolume_NextVolume(f));
    // A seek past the end clamps to the 10 bytes there are.
    EXPECT_EQ(split.Seek(f, 1000, 0), 10);
    EXPECT_EQ(split.Length(f), 10);
    split.Close(f);

    dir.Write("empty.tar", "");
    f = split.Open((dir / "empty.tar").c_str(), FS_OPEN_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(split.Read(f, b, 32), 0);
    // On an empty file, a seek either way clamps to 0.
    EXPECT_EQ(split.Seek(f, -5, 0), 0);
    EXPECT_EQ(split.Seek(f, 5, 2), 0);
    split.Close(f);

    // Unlike the host file system, the split one gives no handle for a missing file.
    EXPECT_EQ(split.Open((dir / "missing.tar").c_str(), FS_OPEN_READ), nullptr);
}

TEST_F(SplitTest, RelativeNamesStayRelativeAndNoTrailingDotIsAdded) {
    std::string out;
    // The index counts from zero, so index 0 becomes 001. An empty folder leaves the name
    // relative, and an empty extension adds no trailing dot.
    EXPECT_TRUE(SplitVolume_FormatVolumeName(FS_OPEN_CREATE, 0, "", "a", "zip", &out));
    EXPECT_EQ(out, "a.001.zip");
    EXPECT_TRUE(SplitVolume_FormatVolumeName(FS_OPEN_CREATE, 1, "d/e", "a", "", &out));
    EXPECT_EQ(out, "d/e/a.002");
    // With the read mode and no such file in the working folder, no name is given.
    EXPECT_FALSE(SplitVolume_FormatVolumeName(FS_OPEN_READ, 0, "", "nothing-here", "zip", &out));

    dir.Write("rel", "abc");
    dir.Write("rel.tar.001", "12");
    dir.Write("rel.tar.002", "34");
    // The working folder is saved and changed, and the results are stored before it is changed
    // back. No assertion comes in between, so the process never stays in the scratch folder.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    FsFile plain = split.Open("rel", FS_OPEN_READ);
    // rel.tar itself does not exist, but rel.tar.001 and rel.tar.002 do, and they read as one
    // file.
    FsFile joined = split.Open("rel.tar", FS_OPEN_READ);
    std::string plainText = plain != nullptr ? ReadAll(plain, 16) : "<none>";
    std::string joinedText = joined != nullptr ? ReadAll(joined, 16) : "<none>";
    char name[64] = {};
    // After reading to the end, the path is the last volume, still relative.
    if (joined != nullptr) split.GetPath(joined, name, sizeof(name));
    split.Close(plain);
    split.Close(joined);
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(plainText, "abc");
    EXPECT_EQ(joinedText, "1234");
    EXPECT_STREQ(name, "rel.tar.002");
}

TEST_F(SplitTest, ANumberedSiblingComesBeforeThePlainName) {
    dir.Write("a.z01", "first");
    dir.Write("a.zip", "last");
    FsFile f = split.Open((dir / "a.zip").c_str(), FS_OPEN_READ);
    ASSERT_NE(f, nullptr);
    char name[512];
    // GetPath returns the length it wrote, here the length of the full path of a.z01.
    EXPECT_EQ(split.GetPath(f, name, sizeof(name)), int32_t((dir / "a.z01").size()));
    EXPECT_EQ(std::string(name), dir / "a.z01");
    // The zip reader's moves: a volume by number, positions within it.
    EXPECT_TRUE(SplitVolume_GoToVolume(f, 1));
    // Volume 1 is a.zip ("last"), and SeekInVolume returns the position within that volume alone.
    EXPECT_EQ(SplitVolume_SeekInVolume(f, 2, 0), 2);
    char b[8] = {};
    EXPECT_EQ(split.Read(f, b, 8), 2);
    EXPECT_EQ(std::string(b, 2), "st");
    EXPECT_EQ(SplitVolume_TellInVolume(f), 4);
    // The joined position is 9: the 5 bytes of a.z01 plus 4 within a.zip.
    EXPECT_EQ(split.Tell(f), 9);
    EXPECT_TRUE(SplitVolume_PreviousVolume(f));
    EXPECT_EQ(SplitVolume_GetVolumeIndex(f), 0);
    // Counted from the end of "first", offset -1 is position 4.
    EXPECT_EQ(SplitVolume_SeekInVolume(f, -1, 2), 4);
    // One Read crosses the boundary: "t" from a.z01, then "last" from a.zip, which leaves volume 1
    // open.
    EXPECT_EQ(split.Read(f, b, 8), 5);
    EXPECT_EQ(std::string(b, 5), "tlast");
    EXPECT_FALSE(SplitVolume_GoToVolume(f, 2));
    EXPECT_EQ(SplitVolume_GetVolumeIndex(f), 1);  // a failed move keeps the volume
    split.Close(f);
}

TEST_F(SplitTest, ReadAndCreateNeverEmptiesTheFile) {
    dir.Write("keep.tar", "precious");
    FsFile f = split.Open((dir / "keep.tar").c_str(), FS_OPEN_READ | FS_OPEN_CREATE);
    ASSERT_NE(f, nullptr);
    // Opened for reading, a write gives -1 even with the create bit set.
    EXPECT_EQ(split.Write(f, "x", 1), -1);
    char b[16];
    EXPECT_EQ(split.Read(f, b, 16), 8);
    split.Close(f);
    EXPECT_EQ(dir.Read("keep.tar"), "precious");
}

TEST_F(SplitTest, VolumeWritesSplitAtTheLimitAndRevisitWithoutTruncating) {
    // Configuring again with a limit of 1000 makes writes split into volumes named a.001.zip,
    // a.002.zip and so on.
    SplitVolume_Configure(&split, &hostFs, 1000, nullptr, nullptr);
    FsFile f = split.Open((dir / "a.zip").c_str(), FS_OPEN_CREATE);
    ASSERT_NE(f, nullptr);
    const std::string content = Pattern(2500, 3);
    // 2500 bytes become volumes of 1000, 1000 and 500 bytes.
    EXPECT_EQ(split.Write(f, content.data(), 2500), 2500);
    EXPECT_EQ(split.Tell(f), 2500);
    EXPECT_EQ(split.Length(f), 2500);
    // Back into the second volume to overwrite ten bytes.
    EXPECT_EQ(split.Seek(f, 1500, 0), 1500);
    EXPECT_EQ(SplitVolume_GetVolumeIndex(f), 1);
    // The ten bytes overwrite the second volume in place. The third is not emptied, as its
    // contents checked below show.
    EXPECT_EQ(split.Write(f, "OVERWRITE!", 10), 10);
    EXPECT_EQ(split.Seek(f, 0, 2), 2500);
    // The tail goes at the end of the third volume, making it 504 bytes.
    EXPECT_EQ(split.Write(f, "tail", 4), 4);
    split.Close(f);
    std::string expect = content + "tail";
    expect.replace(1500, 10, "OVERWRITE!");
    EXPECT_EQ(dir.Read("a.001.zip"), expect.substr(0, 1000));
    EXPECT_EQ(dir.Read("a.002.zip"), expect.substr(1000, 1000));
    EXPECT_EQ(dir.Read("a.003.zip"), expect.substr(2000));

    // Without a limit a write handle makes one file under the plain name.
    SplitVolume_Configure(&split, &hostFs, 0, nullptr, nullptr);
    f = split.Open((dir / "b.zip").c_str(), FS_OPEN_CREATE);
    // With no limit, a write handle is not in volume mode.
    EXPECT_FALSE(SplitVolume_IsVolumeMode(f));
    EXPECT_EQ(split.Write(f, content.data(), 2500), 2500);
    EXPECT_EQ(split.Seek(f, 9999, 0), 2500);
    // Read on a handle opened only to create gives -1.
    EXPECT_EQ(split.Read(f, nullptr, 1), -1);
    split.Close(f);
    EXPECT_EQ(dir.Read("b.zip"), content);
}

// Volume chains that lead back to themselves end instead of looping.
struct ChainNames {
    std::vector<std::string> names;
};
// The callback ignores the mode, folder, base and extension. It picks a name by index, wrapping
// around the list, so the chain always comes back to a name it has already used. It needs a
// non-empty list and an index that is not negative.
int32_t ChainCallback(void* user, uint32_t, int32_t index, const char*, const char*, const char*, std::string* out) {
    const auto* chain = static_cast<ChainNames*>(user);
    *out = chain->names[size_t(index) % chain->names.size()];
    return 0;
}

TEST_F(SplitTest, ChainsThatPointAtThemselvesEnd) {
    dir.Write("x.bin", "XX");
    dir.Write("y.bin", "YYY");
    for (const std::vector<std::string>& names :
         {std::vector<std::string>{"x.bin"}, std::vector<std::string>{"x.bin", "y.bin"}}) {
        ChainNames chain;
        for (const std::string& n : names) chain.names.push_back(dir / n);
        // Each pass configures the callback with that pass's own list.
        SplitVolume_Configure(&split, &hostFs, 0, ChainCallback, &chain);
        FsFile f = split.Open((dir / "x.bin").c_str(), FS_OPEN_READ);
        ASSERT_NE(f, nullptr);
        // With one name, x.bin's next volume is x.bin itself and the chain ends after "XX". With
        // two, the chain ends when it comes back to x.bin after y.bin.
        EXPECT_EQ(ReadAll(f, 1), names.size() == 1 ? "XX" : "XXYYY");
        // A seek clamps to the joined length: 2 or 5.
        EXPECT_EQ(split.Seek(f, 1 << 30, 0), names.size() == 1 ? 2 : 5);
        EXPECT_EQ(split.Length(f), names.size() == 1 ? 2 : 5);
        split.Close(f);
        // The callback stays configured for later opens.
        f = split.Open((dir / "x.bin").c_str(), FS_OPEN_READ);
        ASSERT_NE(f, nullptr);
        split.Close(f);
        // The callback is a public member, so the test reads it directly.
        EXPECT_EQ(split.nameCallback, ChainCallback);
    }
    // A symbolic link that makes a numbered volume of the file itself.
    SplitVolume_Configure(&split, &hostFs, 0, nullptr, nullptr);
    dir.Write("s.zip", "SS");
    // s.z01 links to s.zip. As the numbered sibling, the link opens first, then s.zip, so the same
    // two bytes are read twice.
    ASSERT_EQ(symlink((dir / "s.zip").c_str(), (dir / "s.z01").c_str()), 0);
    FsFile f = split.Open((dir / "s.zip").c_str(), FS_OPEN_READ);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f, 1), "SSSS");
    split.Close(f);
}

TEST_F(SplitTest, AttributesComeFromTheOpenVolume) {
    dir.Write("v.z01", "1");
    dir.Write("v.zip", "2");
    // The two volumes get different modify times, so the time read shows which volume is open.
    ASSERT_EQ(
        RunCommand("touch -d @1500000000 '" + (dir / "v.z01") + "' && touch -d @1600000000 '" + (dir / "v.zip") + "'"),
        0);
    FsFile f = split.Open((dir / "v.zip").c_str(), FS_OPEN_READ);
    ASSERT_NE(f, nullptr);
    // Attributes come from the volume that is open now, which is a.z01-style v.z01 first.
    EXPECT_EQ(split.GetModifyTime(f), Timestamp_FromTime(1500000000));
    EXPECT_TRUE(SplitVolume_NextVolume(f));
    EXPECT_EQ(split.GetModifyTime(f), Timestamp_FromTime(1600000000));
    EXPECT_TRUE(split.IsSplitVolume());
    // On a null handle, GetPath and Tell give -1 and Close gives 1.
    EXPECT_EQ(split.GetPath(nullptr, nullptr, 0), -1);
    EXPECT_EQ(split.Tell(nullptr), -1);
    EXPECT_EQ(split.Close(nullptr), 1);
    split.Close(f);
}

}  // namespace
