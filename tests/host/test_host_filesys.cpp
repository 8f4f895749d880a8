/*
 * Exercises the platform file layer: handle I/O with seek and size, line reading with its
 * truncation and carriage-return rules, path description records, directory walking by wildcard
 * pattern, conversion between file times and packed decimal timestamps, and setting file times.
 * Each test builds its files inside a ScratchDir and forms paths with its / operator. The helpers
 * ReadLines and Walk run a read loop to its end and collect every result, so a whole sequence is
 * compared at once. Two randomized tests push generated paths and line data through the same
 * functions, one checking File_ReadLine against a byte-wise model on both a file and a pipe.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/filesys.h"
#include "platform/fileio.h"
#include "tests/platform/scratch_dir.h"

TEST(FileIo, ReadWriteSeekSize) {
    ScratchDir d;
    int32_t f = File_Open((d / "f").c_str(), FILE_OPEN_CREATE);
    // Handles 0 to 2 are the standard streams, so a newly opened file must come back at 3 or
    // above.
    ASSERT_GE(f, 3);
    EXPECT_EQ(File_Write(f, "0123456789", 10), 10);
    EXPECT_EQ(File_Write(f, "x", 0), -1);  // nothing written reads as failure
    EXPECT_EQ(File_Write(f, nullptr, 5), -1);
    // Origins 0, 1 and 2 count from the start, the current position and the end: 3 from the start
    // gives 3, and -2 from the end of 10 bytes gives 8.
    EXPECT_EQ(File_Seek(f, 3, 0), 3);
    EXPECT_EQ(File_GetSize(f), 10);
    EXPECT_EQ(File_Seek(f, 0, 1), 3);  // the size query kept the position
    char buf[16] = {};
    EXPECT_EQ(File_Read(f, buf, 4), 4);
    EXPECT_STREQ(buf, "3456");
    EXPECT_EQ(File_Seek(f, -2, 2), 8);
    // From position 8 only 2 bytes remain, so a 16-byte request returns 2; the next read returns
    // -1, not 0.
    EXPECT_EQ(File_Read(f, buf, 16), 2);
    EXPECT_EQ(File_Read(f, buf, 16), -1);  // end of file
    EXPECT_EQ(File_Seek(f, -20, 1), -1);   // a failed seek is -1, not a position
    EXPECT_EQ(File_Seek(f, 0, 7), -1);
    // Both failed seeks left the position at 10, where the two-byte read ended.
    EXPECT_EQ(File_Seek(f, 0, 1), 10);
    EXPECT_TRUE(File_Close(f));
    // Closing reports false for handle 0 just as for -1.
    EXPECT_FALSE(File_Close(-1));
    EXPECT_FALSE(File_Close(0));
    EXPECT_EQ(File_GetSize(-1), -1);
    EXPECT_EQ(File_Read(-1, buf, 1), -1);
    EXPECT_EQ(File_Write(-1, buf, 1), -1);
}

namespace {
// Calls File_ReadLine at most ten times on a fresh read handle and records each result with the
// stored text, stopping after the first negative result.
std::vector<std::pair<int32_t, std::string>> ReadLines(const std::string& path, int32_t size) {
    std::vector<std::pair<int32_t, std::string>> out;
    int32_t f = File_Open(path.c_str(), FILE_OPEN_READ);
    // One byte beyond size, since a full line of size characters is followed by its terminator.
    std::vector<char> buf(static_cast<size_t>(size) + 1);
    for (int i = 0; i < 10; ++i) {
        // Refilled each round so that a missing terminator would show as trailing Z characters in
        // the captured text.
        std::fill(buf.begin(), buf.end(), 'Z');
        int32_t n = File_ReadLine(buf.data(), size, f);
        out.emplace_back(n, n >= 0 ? std::string(buf.data()) : std::string());
        if (n < 0) break;
    }
    File_Close(f);
    return out;
}
}  // namespace

TEST(FileIo, ReadLine) {
    ScratchDir d;
    using L = std::vector<std::pair<int32_t, std::string>>;
    d.Write("long", std::string(200, 'a') + "\n");
    // 200 characters at size 127: the first call stops full at 127 without consuming the rest, the
    // second returns the remaining 73 and eats the newline, the third finds the end.
    EXPECT_EQ(ReadLines(d / "long", 127), (L{{127, std::string(127, 'a')}, {73, std::string(73, 'a')}, {-1, ""}}));
    d.Write("empty", "");
    EXPECT_EQ(ReadLines(d / "empty", 10), (L{{-1, ""}}));
    d.Write("lf", "\n");
    // A lone newline is an empty line, result 0, which differs from the -1 given at end of file.
    EXPECT_EQ(ReadLines(d / "lf", 10), (L{{0, ""}, {-1, ""}}));
    d.Write("crlf", "ab\r\ncd");
    // The carriage return is dropped, and a last line without a newline is still returned.
    EXPECT_EQ(ReadLines(d / "crlf", 10), (L{{2, "ab"}, {2, "cd"}, {-1, ""}}));
    d.Write("cr", "a\rb\r\r\n\n");
    // Every carriage return is skipped, even mid-line, so "a\rb" reads as "ab"; the second newline
    // is an empty line.
    EXPECT_EQ(ReadLines(d / "cr", 10), (L{{2, "ab"}, {0, ""}, {-1, ""}}));
    d.Write("exact", "abc\n");
    // A line exactly as long as size returns before its newline is read, so that newline then
    // yields a separate empty line.
    EXPECT_EQ(ReadLines(d / "exact", 3), (L{{3, "abc"}, {0, ""}, {-1, ""}}));
    d.Write("zero", "abc");
    int32_t f = File_Open((d / "zero").c_str(), FILE_OPEN_READ);
    char one[1] = {'Z'};
    EXPECT_EQ(File_ReadLine(one, 0, f), 0);  // no room: nothing stored, still terminated
    EXPECT_EQ(one[0], '\0');
    File_Close(f);
    char buf[4];
    // An invalid handle or a null buffer gives -1.
    EXPECT_EQ(File_ReadLine(buf, 3, -1), -1);
    EXPECT_EQ(File_ReadLine(nullptr, 3, 5), -1);
}

TEST(FileInfo, DescribesPaths) {
    ScratchDir d;
    d.Write("plain.txt", "12345");
    ASSERT_EQ(mkdir((d / "dir").c_str(), 0777), 0);
    ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0666), 0);
    FileInfoRecord r;
    // Junk in every byte proves that File_GetInfo writes each checked field, reserved2 included.
    std::memset(&r, 0x55, sizeof r);
    ASSERT_TRUE(File_GetInfo((d / "plain.txt").c_str(), &r));
    EXPECT_STREQ(r.name, "plain.txt");
    EXPECT_EQ(std::string(r.fullPath), d / "plain.txt");
    EXPECT_EQ(r.size, 5u);
    EXPECT_EQ(r.type, FILEINFO_FILE);
    EXPECT_EQ(r.owner, static_cast<uint32_t>(getuid()));
    EXPECT_TRUE(S_ISREG(r.mode));
    EXPECT_NE(r.fileIndex, 0u);
    EXPECT_EQ(r.reserved2, 0u);
    // Times are packed decimal year-month-day-hour-minute-second, so any real date exceeds this
    // value.
    EXPECT_GT(r.modificationTime, 19700101000000ULL);
    EXPECT_GT(r.creationTime, 19700101000000ULL);

    ASSERT_TRUE(File_GetInfo((d / "dir").c_str(), &r));
    EXPECT_EQ(r.type, FILEINFO_DIRECTORY);
    // The dir/.. pair is removed from the full path, and a FIFO, being neither file nor directory,
    // is FILEINFO_OTHER.
    ASSERT_TRUE(File_GetInfo((d / "dir/../fifo").c_str(), &r));
    EXPECT_EQ(r.type, FILEINFO_OTHER);
    EXPECT_EQ(std::string(r.fullPath), d / "fifo");

    EXPECT_FALSE(File_GetInfo((d / "missing").c_str(), &r));
    // The name is filled from the last path component even when the lookup fails.
    EXPECT_STREQ(r.name, "missing");
    EXPECT_FALSE(File_GetInfo("", &r));
    EXPECT_FALSE(File_GetInfo(nullptr, &r));
    EXPECT_FALSE(File_GetInfo((d / "x").c_str(), nullptr));
    // A 601-character path fails instead of filling the fixed-size fields.
    EXPECT_FALSE(File_GetInfo(("/" + std::string(600, 'a')).c_str(), &r));

    EXPECT_TRUE(File_Exists((d / "dir").c_str()));
    EXPECT_TRUE(File_Exists((d / "plain.txt").c_str()));
    EXPECT_FALSE(File_Exists((d / "missing").c_str()));
    EXPECT_FALSE(File_Exists(nullptr));
}

namespace {
// Collects every record the walker gives, keyed by name; the guard bounds a walker that never
// reports its end.
std::map<std::string, FileInfoRecord> Walk(const std::string& pattern) {
    std::map<std::string, FileInfoRecord> out;
    DirWalker* w = DirWalker_Open(pattern.c_str());
    EXPECT_NE(w, nullptr);
    FileInfoRecord r;
    for (int guard = 0; guard < 1000; ++guard) {
        // Zeroed each step, so fields the walker does not write read as 0, as the owner check
        // relies on.
        std::memset(&r, 0, sizeof r);
        if (!DirWalker_Next(w, &r)) break;
        out[r.name] = r;
    }
    EXPECT_FALSE(DirWalker_Next(w, &r));  // stays at the end
    DirWalker_Close(w);
    return out;
}
}  // namespace

TEST(DirWalk, ListsEntriesWithFullPaths) {
    ScratchDir d;
    d.Write("a.txt", "1");
    d.Write("b.dat", "22");
    ASSERT_EQ(mkdir((d / "sub").c_str(), 0777), 0);
    // "*.*" also matches names without a dot, such as sub, giving three entries.
    auto all = Walk(d / "*.*");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all["sub"].type, FILEINFO_DIRECTORY);
    EXPECT_EQ(all["a.txt"].type, FILEINFO_FILE);
    EXPECT_EQ(all["b.dat"].size, 2u);
    EXPECT_EQ(std::string(all["b.dat"].fullPath), d / "b.dat");
    EXPECT_GT(all["b.dat"].modificationTime, 0u);
    EXPECT_EQ(all["b.dat"].owner, 0u);  // not written by the walker

    // A backslash separator and an upper-case extension still find a.txt, and the full path comes
    // back in the same form as d / "a.txt".
    auto txt = Walk(d.path() + "\\*.TXT");
    ASSERT_EQ(txt.size(), 1u);
    EXPECT_EQ(std::string(txt["a.txt"].fullPath), d / "a.txt");

    auto one = Walk(d / "sub");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one["sub"].type, FILEINFO_DIRECTORY);
    EXPECT_TRUE(Walk(d / "sub/*.*").empty());

    // A pattern without a directory part gives bare names as full paths.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory is restored before any assertion on the result, so a failed check
    // cannot leave the process elsewhere.
    ASSERT_EQ(chdir(d.path().c_str()), 0);
    auto bare = Walk("*.dat");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_STREQ(bare["b.dat"].fullPath, "b.dat");

    // At the root the full path is "/" plus the name, with no doubled slash.
    auto root = Walk("/*");
    ASSERT_FALSE(root.empty());
    for (const auto& [name, r] : root) EXPECT_EQ(std::string(r.fullPath), "/" + name);
}

TEST(DirWalk, NoMatchRetriesAndNullWalker) {
    ScratchDir d;
    DirWalker* w = DirWalker_Open((d / "*.none").c_str());
    ASSERT_NE(w, nullptr);
    FileInfoRecord r;
    // With no match yet, the walker reports nothing but stays usable.
    EXPECT_FALSE(DirWalker_Next(w, &r));
    d.Write("late.none", "x");
    EXPECT_TRUE(DirWalker_Next(w, &r));  // a failed first search is tried again
    EXPECT_STREQ(r.name, "late.none");
    EXPECT_FALSE(DirWalker_Next(w, &r));
    DirWalker_Close(w);
    // A null walker is accepted: Next returns false, Close does nothing, and opening a null
    // pattern gives null.
    EXPECT_FALSE(DirWalker_Next(nullptr, &r));
    DirWalker_Close(nullptr);
    EXPECT_EQ(DirWalker_Open(nullptr), nullptr);
}

TEST(DirWalk, OverlongPathsNeverOverflowTheRecord) {
    ScratchDir d;
    // Nest directories until the directory part alone nears the record's size.
    std::string dir = d.path();
    // Nests 60-character directories until the path reaches 440, then pads the last one so the
    // directory path is exactly 505 characters including its slash.
    while (dir.size() < 440) {
        dir += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    }
    dir += "/" + std::string(505 - dir.size() - 1, 'e');
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(dir.size(), 505u);
    std::string name(200, 'n');
    FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // 507 characters, under the 511 kept; the file's full path would be 505 + 1 + 200 = 706
    // characters, more than the record holds, while the 200-character name fits.
    std::string pattern = dir + "/*";
    auto entries = Walk(pattern);  // the pattern is cut to 511 characters
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(std::string(entries.begin()->second.name), name);
    EXPECT_STREQ(entries.begin()->second.fullPath, "");  // does not fit: left empty
    // Very long patterns are cut, never overrun.
    std::string huge(5000, '*');
    auto none = Walk("/nonexistent/" + huge);
    EXPECT_TRUE(none.empty());
}

TEST(FileTimes, FileTimeConversions) {
    ScopedTz tz("UTC");
    FileTime ft = 116444736000000000ULL;  // 1970-01-01 00:00:00 UTC
    // In UTC the 1970 epoch reads as midnight; conversions use the local zone set by ScopedTz.
    EXPECT_EQ(FileTime_ToTimestamp(&ft), 19700101000000ULL);
    FileTime back = 0;
    EXPECT_TRUE(FileTime_FromTimestamp(20240229123456ULL, &back));
    EXPECT_EQ(FileTime_ToTimestamp(&back), 20240229123456ULL);
    // A null file time converts to 0.
    EXPECT_EQ(FileTime_ToTimestamp(nullptr), 0u);
    {
        ScopedTz seoul("Asia/Seoul");
        EXPECT_EQ(FileTime_ToTimestamp(&ft), 19700101090000ULL);
        // Round trips must hold in a zone east of UTC, across a century change and far-future
        // dates.
        for (Timestamp ts : {19991231235959ULL, 20380119031408ULL, 21000301000000ULL}) {
            ASSERT_TRUE(FileTime_FromTimestamp(ts, &back));
            EXPECT_EQ(FileTime_ToTimestamp(&back), ts);
        }
    }
}

TEST(FileTimes, SetAndGet) {
    ScopedTz tz("UTC");
    ScratchDir d;
    d.Write("f", "x");
    int32_t f = File_Open((d / "f").c_str(), FILE_OPEN_READWRITE);
    ASSERT_GE(f, 3);
    Timestamp c0, m0, a0;
    File_GetTimesByHandle(f, false, &c0, &m0, &a0);
    EXPECT_GT(m0, 0u);
    // Creation 0 and modification set: only the modification time changes.
    ASSERT_TRUE(File_SetTimesByHandle(f, 0, 20010203040506ULL, 0));
    Timestamp c1, m1, a1;
    File_GetTimesByHandle(f, false, &c1, &m1, &a1);
    EXPECT_EQ(m1, 20010203040506ULL);
    EXPECT_EQ(a1, a0);
    // A zero argument leaves that time as it was: modification keeps its 2001 value while access
    // becomes 20020101000000.
    ASSERT_TRUE(File_SetTimesByHandle(f, 20000101000000ULL, 0, 20020101000000ULL));
    Timestamp m2, a2;
    // Null output pointers are skipped.
    File_GetTimesByHandle(f, true, nullptr, &m2, &a2);
    EXPECT_EQ(m2, 20010203040506ULL);
    EXPECT_EQ(a2, 20020101000000ULL);
    // Beyond 2038.
    ASSERT_TRUE(File_SetTimesByHandle(f, 0, 20990101000000ULL, 0));
    File_GetTimesByHandle(f, false, nullptr, &m2, nullptr);
    EXPECT_EQ(m2, 20990101000000ULL);
    EXPECT_TRUE(File_SetTimesByHandle(f, 0, 0, 0));
    File_Close(f);

    EXPECT_TRUE(File_SetTimes((d / "f").c_str(), 0, 20150607080910ULL, 0));
    FileInfoRecord r;
    ASSERT_TRUE(File_GetInfo((d / "f").c_str(), &r));
    EXPECT_EQ(r.modificationTime, 20150607080910ULL);
    EXPECT_FALSE(File_SetTimes((d / "missing").c_str(), 0, 20150607080910ULL, 0));
    // A directory path is rejected.
    EXPECT_FALSE(File_SetTimes(d.path().c_str(), 0, 20150607080910ULL, 0));
    EXPECT_FALSE(File_SetTimesByHandle(-1, 0, 20150607080910ULL, 0));

    Timestamp c = 1, m = 1, a = 1;
    // On an invalid handle every output is set to 0, so the sum of the three ones becomes 0.
    File_GetTimesByHandle(-1, false, &c, &m, &a);
    EXPECT_EQ(c + m + a, 0u);
}

TEST(MemFree, FreesOnlySetPointers) {
    Mem_FreeIfSet(nullptr);
    // The allocated block is handed to Mem_FreeIfSet to release; null is accepted without effect.
    Mem_FreeIfSet(std::malloc(16));
}

// Random byte paths and patterns, empty texts and overlong ones through every
// read-only helper that takes a path or a buffer; the sanitizers watch.
TEST(FileIo, HostileInputs) {
    uint32_t seed = 2024;
    // A linear congruential generator with a fixed seed gives the same inputs on every run; the
    // high bits are returned since the low ones repeat quickly.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int iter = 0; iter < 400; ++iter) {
        // Every 50th path is 700 to 5699 bytes long; the others are under 40.
        const size_t len = iter % 50 == 0 ? 700 + next() % 5000 : next() % 40;
        std::string path;
        if (iter % 2 == 0) path = "/tmp/";
        for (size_t i = 0; i < len; ++i) {
            const uint32_t r = next();
            // A third of the bytes are separators, wildcards, dots or letters; the rest are any
            // byte from 1 to 255, so no terminator is embedded.
            path.push_back(r % 3 == 0 ? "/\\*?.ab"[r % 7] : static_cast<char>(1 + r % 255));
        }
        File_Exists(path.c_str());
        FileInfoRecord info;
        File_GetInfo(path.c_str(), &info);
        EXPECT_LT(std::strlen(info.name), sizeof info.name);
        EXPECT_LT(std::strlen(info.fullPath), sizeof info.fullPath);
        DirWalker* w = DirWalker_Open(path.c_str());
        // Open gives a walker even for junk patterns.
        ASSERT_NE(w, nullptr);
        for (int k = 0; k < 5 && DirWalker_Next(w, &info); ++k) {
            EXPECT_LT(std::strlen(info.fullPath), sizeof info.fullPath);
        }
        DirWalker_Close(w);
        char full[64];
        // The 64-byte buffer is shorter than most long paths.
        Platform_FullPath(path.c_str(), full, sizeof full);
        FileTime ft = (static_cast<uint64_t>(next()) << 40) ^ next();
        FileTime_ToTimestamp(&ft);
        FileTime_FromTimestamp((static_cast<uint64_t>(next()) << 32) ^ next(), &ft);
    }
    FileInfoRecord info;
    EXPECT_FALSE(File_GetInfo("", &info));
    DirWalker* w = DirWalker_Open("");
    EXPECT_FALSE(DirWalker_Next(w, &info));
    DirWalker_Close(w);
    // A line exactly as long as the buffer, and one byte longer.
    ScratchDir d;
    // At size 1000: 1000 x's, then 0 for the newline left behind, then 1000 y's, the single
    // remaining y, and -1 at the end.
    d.Write("f", std::string(1000, 'x') + "\n" + std::string(1001, 'y'));
    int32_t f = File_Open((d / "f").c_str(), FILE_OPEN_READ);
    std::vector<char> buf(1001);
    EXPECT_EQ(File_ReadLine(buf.data(), 1000, f), 1000);
    EXPECT_EQ(File_ReadLine(buf.data(), 1000, f), 0);
    EXPECT_EQ(File_ReadLine(buf.data(), 1000, f), 1000);
    EXPECT_EQ(File_ReadLine(buf.data(), 1000, f), 1);
    EXPECT_EQ(File_ReadLine(buf.data(), 1000, f), -1);
    File_Close(f);
}

namespace {

// One File_ReadLine call: its result, the text stored and the file position afterward.
struct LineStep {
    int32_t result;
    std::string text;
    size_t position;
    bool operator==(const LineStep& o) const { return result == o.result && text == o.text && position == o.position; }
};

// Byte-at-a-time line reading over a string, as the rule states it.
std::vector<LineStep> ModelLines(const std::string& data, int32_t size) {
    std::vector<LineStep> steps;
    size_t pos = 0;
    for (int call = 0; call < 64; ++call) {
        std::string text;
        int32_t result;
        for (;;) {
            // Fullness is checked before reading, so a line of exactly size characters returns
            // without consuming its newline; at end of data pending text is returned, otherwise
            // -1.
            if (static_cast<int32_t>(text.size()) >= size) {
                result = size;
                break;
            }
            if (pos >= data.size()) {
                result = text.empty() ? -1 : static_cast<int32_t>(text.size());
                break;
            }
            const char c = data[pos++];
            if (c == '\r') continue;
            if (c == '\n') {
                result = static_cast<int32_t>(text.size());
                break;
            }
            text.push_back(c);
        }
        steps.push_back({result, result < 0 ? "" : text, pos});
        if (result < 0) break;
    }
    return steps;
}

}  // namespace

TEST(FileIo, ReadLineMatchesByteWiseReadingOnFilesAndPipes) {
    ScratchDir d;
    uint32_t seed = 7;
    for (int iter = 0; iter < 300; ++iter) {
        std::string data;
        // Every tenth round uses 3000 bytes with size 700; the others use up to 59 bytes and sizes
        // 0 to 8.
        const size_t len = iter % 10 == 0 ? 3000 : (seed >> 4) % 60;
        for (size_t i = 0; i < len; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // Characters are drawn from letters plus extra carriage returns and newlines, so empty
            // lines and lone returns are frequent.
            data.push_back("ab\r\n\n\rxyz"[(seed >> 16) % 9]);
        }
        seed = seed * 1664525u + 1013904223u;
        const int32_t size = iter % 10 == 0 ? 700 : static_cast<int32_t>((seed >> 16) % 9);
        const std::vector<LineStep> want = ModelLines(data, size);

        d.Write("f", data);
        int32_t f = File_Open((d / "f").c_str(), FILE_OPEN_READ);
        ASSERT_GE(f, 3);
        std::vector<LineStep> got;
        std::vector<char> buf(static_cast<size_t>(size) + 1);
        for (size_t k = 0; k < want.size(); ++k) {
            int32_t r = File_ReadLine(buf.data(), size, f);
            // The position is read back to check that the handle sits right after the last byte
            // consumed.
            got.push_back({r, r < 0 ? "" : std::string(buf.data()), static_cast<size_t>(File_Seek(f, 0, 1))});
        }
        File_Close(f);
        ASSERT_EQ(got, want) << "iter " << iter << " size " << size;

        // The same through a pipe (not seekable): results and texts agree.
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        ASSERT_EQ(write(p[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
        // Closing the write end lets reads find the end of data instead of waiting.
        close(p[1]);
        // Positions mean nothing on a pipe, so only results and texts are compared.
        for (const auto& step : want) {
            int32_t r = File_ReadLine(buf.data(), size, p[0]);
            ASSERT_EQ(r, step.result);
            if (r >= 0) {
                ASSERT_EQ(std::string(buf.data()), step.text);
            }
        }
        close(p[0]);
    }
}
