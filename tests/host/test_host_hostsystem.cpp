/*
 * Tests HostSystem, a table of file and directory callbacks reached through HostSystem_* functions
 * that each take the host. A default-constructed host holds callbacks that act on the real file
 * system, an input queue and a context pointing at the host itself. The tests cover how the open
 * flag word picks a mode, results of the defaults on valid and invalid handles, owner name
 * buffers, directory listing and Stat records, replacing callbacks slot by slot, and the fixed
 * results given when a slot is empty or the host is null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

#include "host/hostsystem.h"
#include "host/filesys.h"
#include "host/keyqueue.h"
#include "tests/platform/scratch_dir.h"

namespace {

// Seeks to the start and reads 64 bytes at a time until a read returns 0 or less, so a handle that
// cannot read yields an empty string.
std::string ReadAll(HostSystem* h, int32_t f) {
    std::string s;
    char buf[64];
    HostSystem_SeekFile(h, f, 0, 0);
    for (;;) {
        int32_t n = HostSystem_ReadFile(h, f, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    return s;
}

}  // namespace

TEST(HostSystem, OpenFlagWord) {
    ScratchDir d;
    HostSystem h;
    d.Write("f", "data");
    const std::string f = d / "f";

    // 0x11: append wins over read; the file is not readable through it.
    int32_t fd = HostSystem_OpenFile(&h, f.c_str(), 0x11);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(HostSystem_WriteFile(&h, fd, "+", 1), 1);
    char c;
    EXPECT_EQ(HostSystem_ReadFile(&h, fd, &c, 1), -1);
    HostSystem_CloseFile(&h, fd);
    EXPECT_EQ(d.Read("f"), "data+");

    // 9: read wins over create; nothing is truncated and writes fail.
    fd = HostSystem_OpenFile(&h, f.c_str(), 9);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(HostSystem_WriteFile(&h, fd, "x", 1), -1);
    EXPECT_EQ(ReadAll(&h, fd), "data+");
    HostSystem_CloseFile(&h, fd);

    // 8: create or truncate.
    fd = HostSystem_OpenFile(&h, f.c_str(), 8);
    ASSERT_GE(fd, 3);
    EXPECT_EQ(HostSystem_FileLength(&h, fd), 0);
    EXPECT_EQ(HostSystem_WriteFile(&h, fd, "xyz", 3), 3);
    EXPECT_EQ(ReadAll(&h, fd), "xyz");
    HostSystem_CloseFile(&h, fd);

    // 2 and 4: read-write on an existing file only.
    for (uint32_t flags : {2u, 4u}) {
        fd = HostSystem_OpenFile(&h, f.c_str(), flags);
        ASSERT_GE(fd, 3);
        EXPECT_EQ(HostSystem_WriteFile(&h, fd, "X", 1), 1);
        EXPECT_EQ(ReadAll(&h, fd), "Xyz");
        HostSystem_CloseFile(&h, fd);
        EXPECT_EQ(HostSystem_OpenFile(&h, (d / "new").c_str(), flags), -1);
    }
    EXPECT_FALSE(File_Exists((d / "new").c_str()));

    // No known bit: -1 without touching the file system.
    for (uint32_t flags : {0u, 0x20u, 0x40u}) {
        EXPECT_EQ(HostSystem_OpenFile(&h, (d / "none").c_str(), flags), -1);
    }
    EXPECT_FALSE(File_Exists((d / "none").c_str()));
    EXPECT_EQ(HostSystem_OpenFile(&h, (d / "missing").c_str(), 1), -1);
    EXPECT_EQ(HostSystem_OpenFile(&h, d.path().c_str(), 1), -1);  // a directory is no file
    EXPECT_EQ(HostSystem_OpenFile(&h, "", 8), -1);
    EXPECT_EQ(HostSystem_OpenFile(&h, nullptr, 8), -1);
    // 0x10 alone creates a missing file; combined with 1 it still took precedence over read.
    fd = HostSystem_OpenFile(&h, (d / "created").c_str(), 0x10);
    EXPECT_GE(fd, 3);
    HostSystem_CloseFile(&h, fd);
    EXPECT_TRUE(File_Exists((d / "created").c_str()));
}

TEST(HostSystem, DefaultFileCallbacks) {
    ScratchDir d;
    HostSystem h;
    d.Write("f", "0123456789");
    // Flag 1 opens for reading only, on an existing file.
    int32_t fd = HostSystem_OpenFile(&h, (d / "f").c_str(), 1);
    ASSERT_GE(fd, 3);
    EXPECT_FALSE(HostSystem_IsFileFailed(&h, fd));
    EXPECT_TRUE(HostSystem_IsFileFailed(&h, -1));
    EXPECT_EQ(HostSystem_SeekFile(&h, fd, 4, 0), 4);
    EXPECT_EQ(HostSystem_FileLength(&h, fd), 10);
    EXPECT_EQ(HostSystem_TellFile(&h, fd), 4);
    // Origin 3 is unknown and a seek to -5 from the start is refused; neither moves the position
    // from 4.
    EXPECT_EQ(HostSystem_SeekFile(&h, fd, 0, 3), -1);
    EXPECT_EQ(HostSystem_SeekFile(&h, fd, -5, 0), -1);
    EXPECT_EQ(HostSystem_TellFile(&h, fd), 4);
    // Owner and mode changes succeed on an open handle.
    EXPECT_TRUE(HostSystem_SetFileOwner(&h, fd, -1, -1));
    EXPECT_TRUE(HostSystem_SetFileMode(&h, fd, 0777));
    EXPECT_EQ(HostSystem_CloseFile(&h, fd), 1);

    char buf[4];
    EXPECT_EQ(HostSystem_ReadFile(&h, -1, buf, 4), -1);
    EXPECT_EQ(HostSystem_WriteFile(&h, -1, buf, 4), -1);
    EXPECT_EQ(HostSystem_FileLength(&h, -1), -1);
    EXPECT_EQ(HostSystem_TellFile(&h, -1), -1);
    EXPECT_EQ(HostSystem_SeekFile(&h, -1, 0, 0), -1);
    // SetFileTimes reports failure as 0.
    EXPECT_EQ(HostSystem_SetFileTimes(&h, -1, 0, 20000101000000LL, 0), 0);
    EXPECT_FALSE(HostSystem_SetFileOwner(&h, -1, 0, 0));
    EXPECT_FALSE(HostSystem_SetFileMode(&h, -1, 0));
    // CloseFile returns 1 even for -1 and 0, and descriptor 0 stays open, as fcntl confirms.
    EXPECT_EQ(HostSystem_CloseFile(&h, -1), 1);
    EXPECT_EQ(HostSystem_CloseFile(&h, 0), 1);  // 0 is never closed
    EXPECT_NE(fcntl(0, F_GETFD), -1);
}

TEST(HostSystem, SetFileTimesReportsTheRealResult) {
    ScopedTz tz("UTC");
    ScratchDir d;
    HostSystem h;
    d.Write("f", "x");
    int32_t fd = HostSystem_OpenFile(&h, (d / "f").c_str(), 2);
    ASSERT_GE(fd, 3);
    // A negative access value does not make the call fail; the modification time is still applied,
    // as Stat shows.
    EXPECT_EQ(HostSystem_SetFileTimes(&h, fd, 0, 20100203040506LL, -5), 1);
    DirEntryRecord r;
    ASSERT_TRUE(HostSystem_Stat(&h, &r, (d / "f").c_str()));
    EXPECT_EQ(r.modificationTime, 20100203040506ULL);
    HostSystem_CloseFile(&h, fd);
    // After close the same handle reports 0.
    EXPECT_EQ(HostSystem_SetFileTimes(&h, fd, 0, 20100203040506LL, 0), 0);  // closed handle
}

TEST(HostSystem, OwnerNamesStayInsideTheirBuffers) {
    HostSystem h;
    struct Case {
        int32_t size;
        const char* want;
    } cases[] = {{0, "ZZZZZZ"}, {1, ""}, {3, "ro"}, {5, "root"}, {16, "root"}};
    for (const auto& c : cases) {
        char owner[8], group[8];
        std::memset(owner, 'Z', sizeof owner);
        std::memset(group, 'Z', sizeof group);
        // Terminating at index 6 makes untouched output read as "ZZZZZZ".
        owner[6] = group[6] = '\0';
        // The requested size is capped at the 6 prepared bytes.
        EXPECT_EQ(HostSystem_GetFileOwnerNames(&h, 5, owner, std::min(c.size, 6), group, 6), 1);
        EXPECT_STREQ(owner, c.want) << c.size;
        EXPECT_STREQ(group, "root");
    }
    char g[8] = "x";
    // A null owner buffer is skipped while the group is still filled.
    EXPECT_EQ(HostSystem_GetFileOwnerNames(&h, 5, nullptr, 8, g, 8), 1);
    EXPECT_STREQ(g, "root");
    // An invalid handle gives 0.
    EXPECT_EQ(HostSystem_GetFileOwnerNames(&h, -1, g, 8, g, 8), 0);
}

TEST(HostSystem, DirectoryCallbacks) {
    ScratchDir d;
    HostSystem h;
    d.Write("a.txt", "1");
    d.Write("b.txt", "22");
    ASSERT_EQ(mkdir((d / "sub").c_str(), 0777), 0);
    HostDir dir = HostSystem_OpenDir(&h, (d / "*.*").c_str());
    ASSERT_FALSE(HostSystem_IsDirFailed(&h, dir));
    std::map<std::string, DirEntryRecord> seen;
    DirEntryRecord r;
    while (HostSystem_NextDirEntry(&h, dir, &r)) seen[r.name] = r;
    EXPECT_EQ(HostSystem_CloseDir(&h, dir), 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen["sub"].type, DIRENTRY_DIRECTORY);
    EXPECT_EQ(seen["a.txt"].type, DIRENTRY_FILE);
    EXPECT_EQ(seen["b.txt"].size, 2u);
    EXPECT_EQ(std::string(seen["b.txt"].fullPath), d / "b.txt");
    EXPECT_EQ(seen["b.txt"].mode, 0u);  // not filled for directory entries
    // A null directory counts as failed, closes with 1 and yields no entries.
    EXPECT_TRUE(HostSystem_IsDirFailed(&h, nullptr));
    EXPECT_EQ(HostSystem_CloseDir(&h, nullptr), 1);
    EXPECT_FALSE(HostSystem_NextDirEntry(&h, nullptr, &r));
}

TEST(HostSystem, PathOperationsReportTheRealResult) {
    ScratchDir d;
    HostSystem h;
    const std::string sub = d / "sub";
    EXPECT_EQ(HostSystem_MakeDir(&h, sub.c_str()), 1);
    EXPECT_EQ(HostSystem_MakeDir(&h, sub.c_str()), 1);  // exists already
    // A missing parent is not created, so the call fails.
    EXPECT_EQ(HostSystem_MakeDir(&h, (d / "x/y").c_str()), 0);
    EXPECT_EQ(HostSystem_RemoveDir(&h, sub.c_str()), 1);
    // The second removal finds nothing and reports 0.
    EXPECT_EQ(HostSystem_RemoveDir(&h, sub.c_str()), 0);
    EXPECT_EQ(HostSystem_Unlink(&h, (d / "none").c_str()), 0);
    d.Write("f", "x");
    EXPECT_EQ(HostSystem_Unlink(&h, (d / "f").c_str()), 1);
    EXPECT_EQ(HostSystem_ChangeDir(&h, (d / "none").c_str()), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(HostSystem_ChangeDir(&h, d.path().c_str()), 1);
    // Restores the starting directory for the other tests.
    EXPECT_EQ(HostSystem_ChangeDir(&h, cwd), 1);
}

TEST(HostSystem, Stat) {
    ScratchDir d;
    HostSystem h;
    d.Write("f", "12345");
    DirEntryRecord r;
    std::memset(&r, 0, sizeof r);
    EXPECT_FALSE(HostSystem_Stat(&h, &r, (d / "missing").c_str()));
    // A directory path is described too, typed DIRENTRY_DIRECTORY.
    ASSERT_TRUE(HostSystem_Stat(&h, &r, d.path().c_str()));
    EXPECT_EQ(r.type, DIRENTRY_DIRECTORY);
    ASSERT_TRUE(HostSystem_Stat(&h, &r, (d / "f").c_str()));
    EXPECT_EQ(r.type, DIRENTRY_FILE);
    EXPECT_STREQ(r.name, "f");
    EXPECT_EQ(std::string(r.fullPath), d / "f");
    EXPECT_EQ(r.size, 5u);
    EXPECT_EQ(r.owner, static_cast<int32_t>(getuid()));
    EXPECT_TRUE(S_ISREG(r.mode));
    EXPECT_NE(r.fileIndex, 0u);
    // reserved is written as 0 by Stat.
    EXPECT_EQ(r.reserved, 0u);
    ASSERT_EQ(mkfifo((d / "p").c_str(), 0666), 0);
    ASSERT_TRUE(HostSystem_Stat(&h, &r, (d / "p").c_str()));
    EXPECT_EQ(r.type, DIRENTRY_OTHER);
}

namespace {
// Counts calls to CountingOpen, which returns 77 only for context 0x1234, so its result shows
// which context was passed.
int32_t g_opens = 0;
int32_t CountingOpen(void* ctx, const char*, uint32_t) {
    ++g_opens;
    return ctx == reinterpret_cast<void*>(0x1234) ? 77 : 66;
}
// Accepts every byte.
bool TakeAll(void*, uint8_t) { return true; }
}  // namespace

TEST(HostSystem, SetCallbacks) {
    HostSystem h;
    const HostSystemCallbacks before = h.callbacks;
    HostSystem_SetCallbacks(&h, nullptr);
    HostSystemCallbacks none;
    std::memset(&none, 0, sizeof none);
    // A null table and an all-zero table both leave the callbacks and their context unchanged.
    HostSystem_SetCallbacks(&h, &none);
    EXPECT_EQ(std::memcmp(&before, &h.callbacks, sizeof before), 0);
    EXPECT_EQ(h.callbacks.context, &h);

    HostSystemCallbacks only = none;
    only.outputChar = TakeAll;
    // Only nonzero slots are copied in; every other slot keeps its value.
    HostSystem_SetCallbacks(&h, &only);
    EXPECT_EQ(h.callbacks.outputChar, &TakeAll);
    HostSystemCallbacks expect = before;
    expect.outputChar = TakeAll;
    EXPECT_EQ(std::memcmp(&expect, &h.callbacks, sizeof expect), 0);

    HostSystemCallbacks ctx = none;
    ctx.context = reinterpret_cast<void*>(0x1234);
    ctx.open = CountingOpen;
    HostSystem_SetCallbacks(&h, &ctx);
    // The new open slot runs with the new context, giving 77.
    EXPECT_EQ(HostSystem_OpenFile(&h, "x", 1), 77);
    EXPECT_EQ(g_opens, 1);
}

TEST(HostSystem, EmptySlotsGiveFixedResults) {
    HostSystem h;
    // All slots zeroed; the loop expects the same fixed results for a null host.
    std::memset(&h.callbacks, 0, sizeof h.callbacks);
    for (HostSystem* host : {&h, static_cast<HostSystem*>(nullptr)}) {
        char b[4];
        DirEntryRecord r;
        EXPECT_EQ(HostSystem_OpenFile(host, "x", 1), -1);  // never 0, which is standard input
        EXPECT_TRUE(HostSystem_IsFileFailed(host, 5));
        EXPECT_EQ(HostSystem_CloseFile(host, 5), 1);
        EXPECT_EQ(HostSystem_ReadFile(host, 5, b, 4), -1);
        EXPECT_EQ(HostSystem_WriteFile(host, 5, b, 4), -1);
        // An empty length slot gives 0, whereas the default callback gives -1 for an invalid
        // handle.
        EXPECT_EQ(HostSystem_FileLength(host, 5), 0);
        EXPECT_EQ(HostSystem_SeekFile(host, 5, 0, 0), -1);
        EXPECT_EQ(HostSystem_TellFile(host, 5), -1);
        EXPECT_EQ(HostSystem_SetFileTimes(host, 5, 1, 1, 1), 0);
        EXPECT_FALSE(HostSystem_SetFileOwner(host, 5, 1, 1));
        EXPECT_EQ(HostSystem_GetFileOwnerNames(host, 5, b, 4, b, 4), 0);
        EXPECT_FALSE(HostSystem_SetFileMode(host, 5, 1));
        EXPECT_EQ(HostSystem_OpenDir(host, "*"), nullptr);
        // Any directory counts as failed when the slot is empty.
        EXPECT_TRUE(HostSystem_IsDirFailed(host, &r));
        EXPECT_EQ(HostSystem_CloseDir(host, &r), 1);
        EXPECT_FALSE(HostSystem_NextDirEntry(host, &r, &r));
        EXPECT_EQ(HostSystem_MakeDir(host, "x"), 0);
        EXPECT_EQ(HostSystem_RemoveDir(host, "x"), 0);
        EXPECT_EQ(HostSystem_ChangeDir(host, "x"), 0);
        EXPECT_EQ(HostSystem_Unlink(host, "x"), 0);
        EXPECT_FALSE(HostSystem_Stat(host, &r, "x"));
    }
}

TEST(HostSystem, Construction) {
    HostSystem h;
    EXPECT_NE(HostSystem_GetInputQueue(&h), nullptr);
    EXPECT_EQ(h.outputCount, 0);
    EXPECT_EQ(h.charsets, nullptr);
    EXPECT_EQ(h.stopFlag, nullptr);
    EXPECT_FALSE(HostSystem_StopRequested(&h));
    int32_t flag = 0;
    // The flag is read through its pointer at each query, so a later nonzero value requests a
    // stop.
    HostSystem_SetStopFlag(&h, &flag);
    EXPECT_FALSE(HostSystem_StopRequested(&h));
    flag = 3;
    EXPECT_TRUE(HostSystem_StopRequested(&h));
    // A null host has no input queue.
    EXPECT_EQ(HostSystem_GetInputQueue(nullptr), nullptr);
}
