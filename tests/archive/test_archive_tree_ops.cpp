// The manager's whole-tree operations: a host tree added to an archive and
// extracted again keeps names, sizes, data, modes and times; extraction of
// hostile entries never leaves the target directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "tests/archive/archive_test_util.h"

namespace fs = std::filesystem;

namespace {

constexpr time_t kFileTime = 1600000000;
constexpr time_t kDirTime = 1500000000;

struct Node {
    char type;  // 'f' file, 'd' directory, 'l' link, 'o' other
    uint64_t size;
    unsigned mode;
    time_t mtime;
    std::string data;
    bool operator==(const Node& o) const {
        return type == o.type && size == o.size && mode == o.mode && mtime == o.mtime && data == o.data;
    }
};

void PrintTo(const Node& n, std::ostream* os) {
    *os << n.type << " size " << n.size << " mode " << std::oct << n.mode << std::dec << " mtime " << n.mtime;
}

// Every path below root (links not followed), with what the round trip keeps.
std::map<std::string, Node> Snapshot(const std::string& root, bool withDirTimes = true) {
    std::map<std::string, Node> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st;
        lstat(it->path().c_str(), &st);
        Node n{S_ISREG(st.st_mode)   ? 'f'
               : S_ISDIR(st.st_mode) ? 'd'
               : S_ISLNK(st.st_mode) ? 'l'
                                     : 'o',
               S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0, unsigned(st.st_mode & 07777), st.st_mtime, ""};
        if (n.type == 'd' && !withDirTimes) n.mtime = 0;
        if (n.type == 'f') {
            std::ifstream f(it->path(), std::ios::binary);
            n.data.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
        out[it->path().lexically_relative(root).string()] = n;
    }
    return out;
}

void Touch(const std::string& path, time_t t) {
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// The source tree: files with their own modes, nested and empty directories,
// a link to a directory (not followed), a link to a file (its data is
// taken), a FIFO (passed over).
void MakeSourceTree(const ScratchDir& dir) {
    const std::string s = dir / "src";
    mkdir(s.c_str(), 0755);
    mkdir((s + "/sub").c_str(), 0750);
    mkdir((s + "/sub/deep").c_str(), 0700);
    mkdir((s + "/emptydir").c_str(), 0711);
    dir.Write("src/a.txt", "alpha\n");
    dir.Write("src/empty", "");
    dir.Write("src/run.sh", "#!/bin/sh\necho hi\n");
    dir.Write("src/sub/deep/data.bin", Pattern(100000, 5));
    dir.Write("src/sub/note", Pattern(513, 6));
    chmod((s + "/a.txt").c_str(), 0644);
    chmod((s + "/empty").c_str(), 0600);
    chmod((s + "/run.sh").c_str(), 0755);
    chmod((s + "/sub/deep/data.bin").c_str(), 0640);
    chmod((s + "/sub/note").c_str(), 0604);
    symlink("sub", (s + "/link-to-sub").c_str());
    symlink("a.txt", (s + "/link-to-file").c_str());
    mkfifo((s + "/fifo").c_str(), 0644);
    for (const char* f : {"a.txt", "empty", "run.sh", "sub/deep/data.bin", "sub/note"}) Touch(s + "/" + f, kFileTime);
    for (const char* d : {"sub/deep", "sub", "emptydir"}) Touch(s + "/" + d, kDirTime);
}

// What the extracted tree must hold: the source without the link to a
// directory and the FIFO, the link to a file as a copy of its target.
std::map<std::string, Node> ExpectedTree(const ScratchDir& dir, bool withDirTimes = true) {
    auto want = Snapshot(dir / "src", withDirTimes);
    want.erase("link-to-sub");
    want.erase("fifo");
    want["link-to-file"] = want["a.txt"];
    return want;
}

struct TreeCase {
    int32_t type;
    const char* name;
};
void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class TreeRoundTrip : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeRoundTrip, AddTreeThenExtractTreeKeepsTheTree) {
    ScratchDir dir;
    MakeSourceTree(dir);
    const std::string archive = dir / "tree.arc";
    ArchiveStack s;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, archive.c_str(), FS_OPEN_CREATE, GetParam().type));
    EXPECT_EQ(ArchiveManager_AddDirectoryTree(&s.manager, (dir / "src").c_str(), nullptr, nullptr), 1);
    ArchiveManager_CloseArchive(&s.manager);

    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, archive.c_str(), FS_OPEN_READ, 0));
    EXPECT_EQ(s.manager.type, GetParam().type);
    mkdir((dir / "out").c_str(), 0755);
    EXPECT_EQ(ArchiveManager_ExtractTree(&s.manager, ArchiveManager_FirstEntry(&s.manager), (dir / "out").c_str(),
                                         nullptr, nullptr),
              6);
    EXPECT_EQ(Snapshot(dir / "out"), ExpectedTree(dir));
    if (GetParam().type == ARCHIVE_TYPE_ZIP) {
        // Info-ZIP's unzip makes the same tree of our zip.
        ASSERT_EQ(RunCommand("unzip -q " + archive + " -d " + (dir / "unzipped")), 0);
        EXPECT_EQ(Snapshot(dir / "unzipped"), ExpectedTree(dir));
    }

    // Through the host file system both ways: names, sizes, data and file
    // times (the default host sets no modes, and a file system sets no
    // directory attributes).
    ArchiveManager_CloseArchive(&s.manager);
    const std::string second = dir / "tree2.arc";
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, second.c_str(), FS_OPEN_CREATE, GetParam().type));
    EXPECT_EQ(ArchiveManager_AddDirectoryTree(&s.manager, (dir / "src").c_str(), &s.hostFs, nullptr), 1);
    ArchiveManager_CloseArchive(&s.manager);
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, second.c_str(), FS_OPEN_READ, 0));
    mkdir((dir / "out2").c_str(), 0755);
    EXPECT_EQ(ArchiveManager_ExtractTree(&s.manager, ArchiveManager_FirstEntry(&s.manager), (dir / "out2").c_str(),
                                         &s.hostFs, nullptr),
              6);
    auto got = Snapshot(dir / "out2", false);
    auto want = ExpectedTree(dir, false);
    for (auto* tree : {&got, &want}) {
        for (auto& [path, node] : *tree) node.mode = 0;
    }
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Formats, TreeRoundTrip,
                         ::testing::Values(TreeCase{ARCHIVE_TYPE_TAR, "tar"}, TreeCase{ARCHIVE_TYPE_PACK, "pack"},
                                           TreeCase{ARCHIVE_TYPE_ZIP, "zip"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TreeOps, ExtractingASubtreeAndARelativePath) {
    ScratchDir dir;
    MakeSourceTree(dir);
    const std::string archive = dir / "t.tar";
    ArchiveStack s;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, archive.c_str(), FS_OPEN_CREATE, ARCHIVE_TYPE_TAR));
    // Only the "sub" part of the source: the names start with "sub/".
    EXPECT_EQ(ArchiveManager_AddDirectoryTree(&s.manager, (dir / "src").c_str(), nullptr, "sub"), 1);
    ArchiveManager_CloseArchive(&s.manager);
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, archive.c_str(), FS_OPEN_READ, 0));
    ArchiveEntry* sub = ArchiveManager_FindEntry(&s.manager, "sub");
    ASSERT_NE(sub, nullptr);
    ASSERT_NE(ArchiveManager_FindEntry(&s.manager, "sub/deep/data.bin"), nullptr);
    EXPECT_EQ(ArchiveManager_FindEntry(&s.manager, "a.txt"), nullptr);
    // The subtree below "sub" into out/into: paths relative to "sub".
    mkdir((dir / "out").c_str(), 0755);
    mkdir((dir / "out/into").c_str(), 0755);
    EXPECT_EQ(ArchiveManager_ExtractTree(&s.manager, sub, (dir / "out").c_str(), nullptr, "into"), 2);
    EXPECT_EQ(dir.Read("out/into/deep/data.bin"), Pattern(100000, 5));
    EXPECT_EQ(dir.Read("out/into/note"), Pattern(513, 6));
    // A target that does not exist extracts nothing.
    EXPECT_EQ(ArchiveManager_ExtractTree(&s.manager, sub, (dir / "missing").c_str(), nullptr, nullptr), 0);
}

TEST(TreeOps, AddingReportsWhatCouldNotBeAdded) {
    ScratchDir dir;
    MakeSourceTree(dir);
    symlink("nowhere", (dir / "src/dangling").c_str());
    ArchiveStack s;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, (dir / "d.tar").c_str(), FS_OPEN_CREATE, ARCHIVE_TYPE_TAR));
    // A dangling link cannot be added: the walk goes on, the result says so.
    EXPECT_EQ(ArchiveManager_AddDirectoryTree(&s.manager, (dir / "src").c_str(), nullptr, nullptr), 0);
    // Neither a file nor a missing path is a tree.
    EXPECT_EQ(ArchiveManager_AddDirectoryTree(&s.manager, (dir / "src/a.txt").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(ArchiveManager_AddDirectoryTree(&s.manager, (dir / "nothing").c_str(), nullptr, nullptr), 0);
    ArchiveManager_CloseArchive(&s.manager);
    const std::string listing = CommandOutput("tar tf " + (dir / "d.tar"));
    EXPECT_NE(listing.find("sub/deep/data.bin\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("run.sh\n"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("dangling"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("link-to-sub"), std::string::npos) << listing;
}

// ---- Hostile archives ------------------------------------------------------

// A tar member with a link name (typeflag '1' or '2').
std::string TarLink(const std::string& name, char typeflag, const std::string& target) {
    TarHeaderSpec spec;
    spec.name = name;
    spec.typeflag = typeflag;
    spec.linkName = target;
    return TarHeader(spec);
}

std::string TarFile(const std::string& name, const std::string& data, const std::string& mode = "0000644") {
    TarHeaderSpec spec;
    spec.name = name;
    spec.size = OctalField(data.size(), 11);
    spec.mode = mode;
    spec.mtime = OctalField(kFileTime, 11);
    return TarHeader(spec) + TarData(data);
}

// What a hostile archive must give: the files that land inside the target
// (path below it and data). Each target starts with two links out of it
// ("pre" to a directory beside, "prefile" to a file there). Through the
// platform the link "prefile" is replaced by the archive's file of that
// name; a file system cannot remove a link, so there that entry is refused.
// Every archive holds "suid", a file with the set-user-id bit and mode 755.
// Nothing may appear outside.
struct HostileCase {
    std::string archive;
    std::map<std::string, std::string> files;
};

// The directory beside the targets, holding one file that must stay as it is.
std::string MakeOutside(const ScratchDir& dir) {
    mkdir((dir / "outside").c_str(), 0755);
    dir.Write("outside/victim", "untouched");
    return dir / "outside";
}

void ExpectStaysInside(const ScratchDir& dir, const HostileCase& c) {
    const std::string outside = dir / "outside";
    for (bool throughFs : {false, true}) {
        SCOPED_TRACE(throughFs ? "through the host file system" : "through the platform");
        const std::string target = dir / (throughFs ? "t2" : "t1");
        fs::remove_all(target);
        mkdir(target.c_str(), 0755);
        symlink(outside.c_str(), (target + "/pre").c_str());
        symlink((outside + "/victim").c_str(), (target + "/prefile").c_str());
        ArchiveStack s;
        ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, c.archive.c_str(), FS_OPEN_READ, 0));
        const int32_t n = ArchiveManager_ExtractTree(&s.manager, ArchiveManager_FirstEntry(&s.manager), target.c_str(),
                                                     throughFs ? &s.hostFs : nullptr, nullptr);
        // The outside is as it was, nothing was made beside the target.
        EXPECT_EQ(dir.Read("outside/victim"), "untouched");
        EXPECT_EQ(Snapshot(outside).size(), 1u);
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name == "outside" || name == "t1" || name == "t2" || name == fs::path(c.archive).filename())
                << name;
        }
        // Inside: exactly the expected files, no new links, no set-id bits.
        std::map<std::string, std::string> files = c.files;
        if (!throughFs) files["prefile"] = "replaces the link";
        EXPECT_EQ(n, int32_t(files.size()));
        std::map<std::string, std::string> found;
        for (const auto& [path, node] : Snapshot(target)) {
            if (node.type == 'f') found[path] = node.data;
            if (node.type == 'l') {
                EXPECT_TRUE(path == "pre" || path == "prefile") << path;
            }
            EXPECT_EQ(node.mode & 07000, 0u) << path;
        }
        EXPECT_EQ(found, files);
    }
    struct stat st;
    ASSERT_EQ(stat((dir / "t1/suid").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(TreeOps, HostileTarEntriesStayInsideTheTarget) {
    ScratchDir dir;
    const std::string outside = MakeOutside(dir);
    std::string tar;
    tar += TarFile("../evil-parent", "x");
    tar += TarFile("ok/../../evil-nested", "x");
    tar += TarFile("a\\..\\..\\evil-backslash", "x");  // one tar name; its "\" parts climb
    tar += TarFile("C:evil-drive", "x");
    tar += TarFile("/abs/inside-now", "kept below the target");  // the reader drops the leading "/"
    tar += TarLink("link", '2', outside);                        // a symbolic link out of the target
    tar += TarFile("link/through-link", "stays inside");
    tar += TarLink("hard", '1', outside + "/victim");
    tar += TarFile("pre/evil-through-existing-link", "x");
    tar += TarFile("prefile", "replaces the link");
    tar += TarFile("suid", "mode bits", "0004755");
    TarHeaderSpec dev;
    dev.name = "device";
    dev.typeflag = '3';
    tar += TarHeader(dev);
    tar += std::string(1024, '\0');
    dir.Write("hostile.tar", tar);
    HostileCase c;
    c.archive = dir / "hostile.tar";
    c.files = {
        {"abs/inside-now", "kept below the target"}, {"link/through-link", "stays inside"}, {"suid", "mode bits"}};
    ExpectStaysInside(dir, c);
}

TEST(TreeOps, HostileZipEntriesStayInsideTheTarget) {
    // Made by Python's zipfile, which writes any name and mode it is given.
    ScratchDir dir;
    const std::string outside = MakeOutside(dir);
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
        "def add(name, data, mode=None):\n"
        "    i = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))\n"
        "    if mode is not None:\n"
        "        i.create_system = 3\n"
        "        i.external_attr = mode << 16\n"
        "    z.writestr(i, data)\n"
        "for name in ['../evil-parent', 'ok/../../evil-nested', 'a\\\\..\\\\..\\\\evil-backslash',\n"
        "             'C:/evil-drive', 'C:evil-drive2', '/abs/evil-absolute']:\n"
        "    add(name, 'x')\n"
        "add('\\\\rooted', 'a backslash is the zip reader\\'s separator')\n"
        "add('link', sys.argv[2], 0o120777)\n"
        "add('link/through-link', 'stays inside')\n"
        "add('fifo', '', 0o10644)\n"
        "add('pre/evil-through-existing-link', 'x')\n"
        "add('prefile', 'replaces the link')\n"
        "add('suid', 'mode bits', 0o106755)\n"
        "add('dir/inside', 'kept', 0o100600)\n"
        "add('dir/', '', 0o40751)\n"  // a directory record after its contents
        "z.close()\n";
    dir.Write("make.py", script);
    ASSERT_EQ(RunCommand("/usr/bin/python3 " + (dir / "make.py") + " " + (dir / "hostile.zip") + " " + outside), 0);
    std::remove((dir / "make.py").c_str());
    HostileCase c;
    c.archive = dir / "hostile.zip";
    c.files = {{"link/through-link", "stays inside"},
               {"suid", "mode bits"},
               {"dir/inside", "kept"},
               {"rooted", "a backslash is the zip reader's separator"}};
    ExpectStaysInside(dir, c);
    struct stat st;
    ASSERT_EQ(stat((dir / "t1/dir/inside").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(stat((dir / "t1/dir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    std::tm newYear{};  // 2020-01-01 00:00, local time
    newYear.tm_year = 120;
    newYear.tm_mday = 1;
    newYear.tm_isdst = -1;
    EXPECT_EQ(st.st_mtime, mktime(&newYear));
}

TEST(TreeOps, ExtractEntryReportsCutDataAndKeepsDefaults) {
    ScratchDir dir;
    std::string tar = TarFile("whole", "all of it");
    TarHeaderSpec t0;
    t0.name = "timeless";
    t0.size = OctalField(3, 11);
    t0.mode = "0000000";  // no mode, no time: the host's defaults stay
    tar += TarHeader(t0) + TarData("abc");
    TarHeaderSpec cut;
    cut.name = "cut";
    cut.size = OctalField(5000, 11);
    tar += TarHeader(cut) + std::string(1024, 'c');  // 5000 bytes promised, 1024 there
    dir.Write("e.tar", tar);
    ArchiveStack s;
    ASSERT_TRUE(ArchiveManager_OpenArchive(&s.manager, (dir / "e.tar").c_str(), FS_OPEN_READ, 0));
    EXPECT_TRUE(ArchiveManager_ExtractEntry(&s.manager, ArchiveManager_FindEntry(&s.manager, "whole"),
                                            (dir / "whole.out").c_str(), nullptr));
    EXPECT_EQ(dir.Read("whole.out"), "all of it");
    const time_t before = time(nullptr);
    EXPECT_TRUE(ArchiveManager_ExtractEntry(&s.manager, ArchiveManager_FindEntry(&s.manager, "timeless"),
                                            (dir / "timeless.out").c_str(), nullptr));
    struct stat st;
    ASSERT_EQ(stat((dir / "timeless.out").c_str(), &st), 0);
    EXPECT_GE(st.st_mtime, before);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    for (FileSystem* target : {static_cast<FileSystem*>(nullptr), static_cast<FileSystem*>(&s.hostFs)}) {
        EXPECT_FALSE(ArchiveManager_ExtractEntry(&s.manager, ArchiveManager_FindEntry(&s.manager, "cut"),
                                                 (dir / "cut.out").c_str(), target));
    }
    // No entry, no path, or a directory where the file should go.
    EXPECT_FALSE(ArchiveManager_ExtractEntry(&s.manager, nullptr, (dir / "x").c_str(), nullptr));
    EXPECT_FALSE(ArchiveManager_ExtractEntry(&s.manager, ArchiveManager_FindEntry(&s.manager, "whole"), "", nullptr));
    EXPECT_FALSE(ArchiveManager_ExtractEntry(&s.manager, ArchiveManager_FindEntry(&s.manager, "whole"),
                                             dir.path().c_str(), nullptr));
}

}  // namespace
