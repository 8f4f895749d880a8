/*
 * Exercises the platform layer: file handles, metadata and file times, directory calls, path
 * normalisation, wildcard matching, directory listing and local-time conversion. Tests that touch
 * disk work inside a fresh ScratchDir. Handles are plain descriptors: a test opens with
 * Platform_FileOpen, reads, writes or seeks, then closes, and bad input is expected to give -1, 0
 * or false. Some tests change process-wide state (descriptor 0, the working directory, TZ) and put
 * it back before they end, because every test runs in the same process.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/fileio.h"
#include "platform/finddir.h"
#include "scratch_dir.h"

TEST(PlatformFile, OpenModes) {
    ScratchDir d;
    d.Write("a.txt", "hello");
    // Read: existing only, never a directory.
    EXPECT_EQ(Platform_FileOpen((d / "missing").c_str(), FILE_OPEN_READ), -1);
    EXPECT_EQ(Platform_FileOpen(d.path().c_str(), FILE_OPEN_READ), -1);
    EXPECT_EQ(Platform_FileOpen(d.path().c_str(), FILE_OPEN_READWRITE), -1);
    EXPECT_EQ(Platform_FileOpen(d.path().c_str(), FILE_OPEN_CREATE), -1);
    EXPECT_EQ(Platform_FileOpen(d.path().c_str(), FILE_OPEN_APPEND), -1);
    EXPECT_EQ(Platform_FileOpen("", FILE_OPEN_READ), -1);
    EXPECT_EQ(Platform_FileOpen(nullptr, FILE_OPEN_READ), -1);
    // A mode value outside the enumeration is refused with -1, just like a bad path.
    EXPECT_EQ(Platform_FileOpen((d / "a.txt").c_str(), static_cast<FileOpenMode>(9)), -1);

    int32_t fd = Platform_FileOpen((d / "a.txt").c_str(), FILE_OPEN_READ);
    // Descriptors 0 to 2 are the standard streams, so a real handle is at least 3. The next check
    // wants close-on-exec set, so programs started by exec do not inherit the handle.
    ASSERT_GE(fd, 3);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    char buf[16] = {};
    EXPECT_EQ(Platform_FileRead(fd, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf), "hello");
    // A second read at end of file returns 0, not -1.
    EXPECT_EQ(Platform_FileRead(fd, buf, sizeof buf), 0);
    EXPECT_EQ(Platform_FileWrite(fd, "x", 1), -1);  // read-only
    EXPECT_TRUE(Platform_FileClose(fd));

    // Append: writes land at the end; created when missing.
    fd = Platform_FileOpen((d / "a.txt").c_str(), FILE_OPEN_APPEND);
    ASSERT_GE(fd, 3);
    // Seeking to the start before writing shows what append mode does: " world" still lands after
    // "hello".
    Platform_FileSeek(fd, 0, 0);
    EXPECT_EQ(Platform_FileWrite(fd, " world", 6), 6);
    Platform_FileClose(fd);
    EXPECT_EQ(d.Read("a.txt"), "hello world");
    fd = Platform_FileOpen((d / "new.txt").c_str(), FILE_OPEN_APPEND);
    ASSERT_GE(fd, 3);
    Platform_FileClose(fd);
    EXPECT_TRUE(Platform_PathExists((d / "new.txt").c_str()));

    // Create truncates; read-write needs an existing file and keeps its bytes.
    fd = Platform_FileOpen((d / "a.txt").c_str(), FILE_OPEN_CREATE);
    ASSERT_GE(fd, 3);
    // The end offset is 0 right after opening, which shows that FILE_OPEN_CREATE cut the 11-byte
    // "hello world" to nothing.
    EXPECT_EQ(Platform_FileSeek(fd, 0, 2), 0);
    EXPECT_EQ(Platform_FileWrite(fd, "abcdef", 6), 6);
    Platform_FileClose(fd);
    EXPECT_EQ(Platform_FileOpen((d / "nope").c_str(), FILE_OPEN_READWRITE), -1);
    fd = Platform_FileOpen((d / "a.txt").c_str(), FILE_OPEN_READWRITE);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(Platform_FileWrite(fd, "XY", 2), 2);
    // Whence 2 counts from the end. "XYcdef" is six bytes, so -1 gives offset 5 and the next byte
    // read is 'f'.
    EXPECT_EQ(Platform_FileSeek(fd, -1, 2), 5);
    EXPECT_EQ(Platform_FileRead(fd, buf, 1), 1);
    EXPECT_EQ(buf[0], 'f');
    Platform_FileClose(fd);
    EXPECT_EQ(d.Read("a.txt"), "XYcdef");
}

// With descriptor 0 closed, 0 is the lowest free number, which a plain open would return, yet the
// handle must still be 3 or more. The saved copy restores standard input for the tests that
// follow.
TEST(PlatformFile, HandleNeverTakesAStandardDescriptor) {
    ScratchDir d;
    d.Write("f", "x");
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    close(0);
    int32_t fd = Platform_FileOpen((d / "f").c_str(), FILE_OPEN_READ);
    EXPECT_GE(fd, 3);
    Platform_FileClose(fd);
    dup2(saved, 0);
    close(saved);
}

TEST(PlatformFile, SeekFailuresAndBadHandles) {
    ScratchDir d;
    d.Write("f", "0123456789");
    int32_t fd = Platform_FileOpen((d / "f").c_str(), FILE_OPEN_READ);
    ASSERT_GE(fd, 3);
    // Whence 0 counts from the start and 1 from the current position, so 4 then +2 gives 6. A
    // whence of 3 is refused.
    EXPECT_EQ(Platform_FileSeek(fd, 4, 0), 4);
    EXPECT_EQ(Platform_FileSeek(fd, 2, 1), 6);
    EXPECT_EQ(Platform_FileSeek(fd, -100, 1), -1);  // before the start
    EXPECT_EQ(Platform_FileSeek(fd, 0, 1), 6);      // position unchanged by the failure
    EXPECT_EQ(Platform_FileSeek(fd, 0, 3), -1);
    Platform_FileClose(fd);
    EXPECT_EQ(Platform_FileSeek(-1, 0, 0), -1);
    char c;
    EXPECT_EQ(Platform_FileRead(-1, &c, 1), -1);
    EXPECT_EQ(Platform_FileWrite(-1, &c, 1), -1);
    EXPECT_FALSE(Platform_FileClose(-1));
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(Platform_FileSeek(p[0], 0, 1), -1);  // pipes cannot seek
    close(p[0]);
    close(p[1]);
}

TEST(PlatformFile, ReadCollectsShortPipeReads) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "abc", 3), 3);
    ASSERT_EQ(write(p[1], "def", 3), 3);
    // The write end is closed before reading, so the request for 8 bytes can end at end of file
    // with the 6 bytes from both writes instead of waiting.
    close(p[1]);
    char buf[8] = {};
    EXPECT_EQ(Platform_FileRead(p[0], buf, 8), 6);
    EXPECT_EQ(std::string(buf), "abcdef");
    close(p[0]);
}

TEST(PlatformFile, StatAndTimes) {
    ScratchDir d;
    d.Write("f", "12345");
    PlatformStat st;
    ASSERT_TRUE(Platform_Stat((d / "f").c_str(), &st));
    EXPECT_EQ(st.size, 5u);
    EXPECT_TRUE(st.isRegular);
    EXPECT_FALSE(st.isDirectory);
    EXPECT_GT(st.creationTime, 0);
    ASSERT_TRUE(Platform_Stat(d.path().c_str(), &st));
    EXPECT_TRUE(st.isDirectory);
    EXPECT_FALSE(Platform_Stat((d / "none").c_str(), &st));
    EXPECT_FALSE(Platform_Stat("", &st));

    int32_t fd = Platform_FileOpen((d / "f").c_str(), FILE_OPEN_READWRITE);
    ASSERT_GE(fd, 3);
    // Times are seconds since the epoch. A null pointer leaves that time alone: setting only the
    // modification time keeps the access time, and setting only the access time afterwards keeps
    // m.
    int64_t m = 1000000000, a = 1100000000;
    EXPECT_TRUE(Platform_SetFileTimes(fd, &m, nullptr));
    ASSERT_TRUE(Platform_FStat(fd, &st));
    EXPECT_EQ(st.modificationTime, m);
    EXPECT_NE(st.accessTime, m);
    EXPECT_TRUE(Platform_SetFileTimes(fd, nullptr, &a));
    ASSERT_TRUE(Platform_FStat(fd, &st));
    EXPECT_EQ(st.modificationTime, m);
    EXPECT_EQ(st.accessTime, a);
    Platform_FileClose(fd);
    EXPECT_FALSE(Platform_SetFileTimes(-1, &m, &a));
}

TEST(PlatformFile, DirectoryOperationsReportTheRealResult) {
    ScratchDir d;
    std::string sub = d / "sub";
    EXPECT_TRUE(Platform_MakeDir(sub.c_str()));
    EXPECT_TRUE(Platform_MakeDir(sub.c_str()));  // exists already: still success
    d.Write("file", "x");
    EXPECT_FALSE(Platform_MakeDir((d / "file").c_str()));  // a file is in the way
    EXPECT_FALSE(Platform_MakeDir((d / "no/such/parent").c_str()));
    EXPECT_FALSE(Platform_Unlink(sub.c_str()));  // unlink never removes a directory
    EXPECT_FALSE(Platform_RemoveDir((d / "file").c_str()));
    EXPECT_TRUE(Platform_RemoveDir(sub.c_str()));
    EXPECT_FALSE(Platform_RemoveDir(sub.c_str()));
    EXPECT_TRUE(Platform_Unlink((d / "file").c_str()));
    EXPECT_FALSE(Platform_Unlink((d / "file").c_str()));
    EXPECT_FALSE(Platform_ChangeDir((d / "none").c_str()));
    // The working directory is saved first and restored at the end, so other tests keep their
    // relative paths.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_TRUE(Platform_ChangeDir(d.path().c_str()));
    EXPECT_TRUE(Platform_ChangeDir(cwd));
    EXPECT_FALSE(Platform_MakeDir(""));
    EXPECT_FALSE(Platform_ChangeDir(nullptr));
}

// The return value is the length written, and 0 means failure: "/abcdef" does not fit in four
// bytes, and empty or null input also gives 0. The table shows backslashes read as separators,
// ".." never climbing above the root, and a trailing slash kept.
TEST(PlatformFile, FullPath) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string c = cwd;
    struct Case {
        const char* in;
        std::string want;
    } cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a/./b//c", "/a/b/c"},
        {"/../..", "/"},
        {"/", "/"},
        {"/a/b/", "/a/b/"},
        {"\\x\\y", "/x/y"},
        {"rel/f.txt", c + "/rel/f.txt"},
        {".", c == "/" ? "/" : c},
    };
    for (const auto& k : cases) {
        char out[4096];
        size_t n = Platform_FullPath(k.in, out, sizeof out);
        EXPECT_EQ(std::string(out, n), k.want) << k.in;
    }
    char small[4];
    EXPECT_EQ(Platform_FullPath("/abcdef", small, sizeof small), 0u);
    EXPECT_EQ(Platform_FullPath("", small, sizeof small), 0u);
    EXPECT_EQ(Platform_FullPath(nullptr, small, sizeof small), 0u);
}

// Matching ignores case, and "*.*" also matches names without a dot. Brackets are plain
// characters, and "*?" needs at least one character.
TEST(PlatformFind, WildcardRules) {
    // clang-format off
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},   {"*.*", "a.b.c", true},   {"*", ".hidden", true},
      {"*.TXT", "notes.txt", true}, {"*.txt", "notes.txt.bak", false}, {"?.c", "a.c", true},
      {"?.c", "ab.c", false},    {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXbYY", false},
      {"[ab]", "[ab]", true},   {"[ab]", "a", false},     {"abc", "ABC", true},
      {"***", "", true},         {"*?", "", false},        {"*a", "bbbba", true},
  };
    // clang-format on
    for (const auto& k : cases) {
        EXPECT_EQ(Platform_WildcardMatch(k.pattern, k.name), k.match) << k.pattern << " / " << k.name;
    }
    // Bounded time on a hostile pattern.
    std::string pat(200, '*');
    pat += "b";
    std::string name(5000, 'a');
    EXPECT_FALSE(Platform_WildcardMatch(pat.c_str(), name.c_str()));
}

namespace {
// Platform_FindFirst returns null when nothing matches; otherwise it has already filled data with
// the first entry. That is why the do-while records an entry before calling Platform_FindNext.
std::set<std::string> ListNames(const std::string& pattern) {
    std::set<std::string> names;
    PlatformFindData data;
    PlatformFind* f = Platform_FindFirst(pattern.c_str(), &data);
    if (f == nullptr) return names;
    do {
        names.insert(data.name);
    } while (Platform_FindNext(f, &data));
    Platform_FindClose(f);
    return names;
}
}  // namespace

TEST(PlatformFind, Patterns) {
    ScratchDir d;
    d.Write("one.txt", "1");
    d.Write("Two.TXT", "22");
    d.Write("three", "333");
    ASSERT_TRUE(Platform_MakeDir((d / "sub").c_str()));
    using S = std::set<std::string>;
    EXPECT_EQ(ListNames(d / "*.*"), (S{"one.txt", "Two.TXT", "three", "sub"}));
    EXPECT_EQ(ListNames(d / "*"), (S{"one.txt", "Two.TXT", "three", "sub"}));
    EXPECT_EQ(ListNames(d / "*.txt"), (S{"one.txt", "Two.TXT"}));
    // A backslash also works as the separator, and "t*" matches "Two.TXT" regardless of case.
    EXPECT_EQ(ListNames(d.path() + "\\t*"), (S{"Two.TXT", "three"}));
    EXPECT_EQ(ListNames(d / "three"), (S{"three"}));  // the named item itself
    EXPECT_EQ(ListNames(d / "sub"), (S{"sub"}));
    EXPECT_EQ(ListNames(d / "*.zip"), S{});
    EXPECT_EQ(ListNames(d / "missing"), S{});
    EXPECT_EQ(ListNames(d / "nodir/*.*"), S{});
    // A trailing slash, "." or ".." yield nothing, while a plain name yields just that item.
    EXPECT_EQ(ListNames(d.path() + "/"), S{});
    EXPECT_EQ(ListNames(d / "."), S{});
    EXPECT_EQ(ListNames(d / ".."), S{});
    EXPECT_EQ(ListNames(d / "sub/*.*"), S{});  // only "." and "..", never delivered

    PlatformFindData data;
    PlatformFind* f = Platform_FindFirst((d / "three").c_str(), &data);
    ASSERT_NE(f, nullptr);
    // Each entry carries its stat: "three" holds 3 bytes.
    EXPECT_EQ(data.stat.size, 3u);
    EXPECT_FALSE(Platform_FindNext(f, &data));
    Platform_FindClose(f);
    // Null handles are accepted: close does nothing and FindNext returns false.
    Platform_FindClose(nullptr);
    EXPECT_FALSE(Platform_FindNext(nullptr, &data));
    EXPECT_EQ(Platform_FindFirst("", &data), nullptr);
}

// Each ScopedTz lives in its own block, so TZ is restored before the next block. Epoch 0 is 00:00
// in UTC and 09:00 in Asia/Seoul, nine hours ahead. Converting 1970-01-01 09:00 back with
// Platform_MakeTime therefore gives 0.
TEST(PlatformClock, LocalTimeFollowsTz) {
    struct tm t;
    {
        ScopedTz tz("UTC");
        ASSERT_TRUE(Platform_LocalTime(0, &t));
        EXPECT_EQ(t.tm_hour, 0);
    }
    {
        ScopedTz tz("Asia/Seoul");
        ASSERT_TRUE(Platform_LocalTime(0, &t));
        EXPECT_EQ(t.tm_hour, 9);
        struct tm f = {};
        f.tm_year = 70;
        f.tm_mday = 1;
        f.tm_hour = 9;
        f.tm_isdst = 1;  // ignored: the library decides
        EXPECT_EQ(Platform_MakeTime(&f), 0);
    }
    EXPECT_EQ(Platform_MakeTime(nullptr), -1);
}
