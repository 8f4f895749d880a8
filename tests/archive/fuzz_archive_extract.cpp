// libFuzzer target over extraction: the first input byte picks the format
// (its low two bits: 0 tar, 1 pack, 2 zip, 3 what the manager detects) and
// the way out (bit 2: the platform or the host file system); the rest is the
// archive, which is extracted whole into a fresh target directory. A symbolic link waits in
// the target pointing at a directory beside it. Nothing may crash or hang,
// and afterwards nothing may exist outside the target but the input, the
// directory beside stays empty, and the target holds only plain files and
// directories (and the link it started with).
//
// With QV_FUZZ_MAKE_SEEDS=<dir> in the environment the binary writes seed
// archives (our tar, pack and zip writers over a small tree, hand-made
// hostile tar and zip members) into <dir> and exits.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/archive/archive_test_util.h"
#include "tests/archive/zip_test_util.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;

std::string TarMember(const std::string& name, const std::string& data, char flag = '0',
                      const std::string& mode = "0004755") {
    TarHeaderSpec spec{name};
    spec.size = OctalField(data.size(), 11);
    spec.typeflag = flag;
    spec.mode = mode;
    spec.mtime = OctalField(1600000000, 11);
    return TarHeader(spec) + TarData(data);
}

void MakeSeeds(const std::string& out) {
    ScratchDir dir;
    mkdir((dir / "src").c_str(), 0755);
    mkdir((dir / "src/d").c_str(), 0700);
    mkdir((dir / "src/d/e").c_str(), 0755);
    dir.Write("src/a", "alpha");
    dir.Write("src/d/b", Pattern(700, 1));
    dir.Write("src/d/e/c", "");
    int n = 0;
    for (int32_t type : {ARCHIVE_TYPE_TAR, ARCHIVE_TYPE_PACK, ARCHIVE_TYPE_ZIP}) {
        const std::string path = dir / "seed.arc";
        {
            ArchiveStack s;
            ArchiveManager_OpenArchive(&s.manager, path.c_str(), FS_OPEN_CREATE, type);
            ArchiveManager_AddDirectoryTree(&s.manager, (dir / "src").c_str(), nullptr, nullptr);
            ArchiveManager_CloseArchive(&s.manager);
        }
        const char selector = type == ARCHIVE_TYPE_TAR ? '\0' : type == ARCHIVE_TYPE_PACK ? '\1' : '\2';
        WriteBytes(out + "/seed" + std::to_string(n++), std::string(1, selector) + ReadBytes(path));
        std::remove(path.c_str());
    }
    const std::string hostile =
        TarMember("../up", "x") + TarMember("a/../../up2", "x") + TarMember("w\\..\\..\\up3", "x") +
        TarMember("C:drive", "x") + TarMember("/abs/f", "x") + TarMember("ln", "", '2') + TarMember("ln/through", "y") +
        TarMember("beside/x", "z") + TarMember("dir/", "", '5') + TarMember("dir/f", "q", '0', "0007777");
    for (char selector : {'\0', '\3', '\4', '\7'}) {
        WriteBytes(out + "/seed" + std::to_string(n++), std::string(1, selector) + hostile);
    }
    ZipBuilder zip;
    for (const char* name : {"../up", "a/../../up2", "w\\..\\up3", "C:/drive", "/abs", "\\rooted", "d/", "d/f"}) {
        zip.Add(Member(name, "data", ZIP_METHOD_STORED));
    }
    zip.Add(Member("deflated", std::string(3000, 'x')));
    for (char selector : {'\2', '\6'}) {
        WriteBytes(out + "/seed" + std::to_string(n++), std::string(1, selector) + zip.Finish());
    }
}

// False when the target holds anything but files, directories and the
// link it started with.
bool TargetIsPlain(const std::string& target) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const auto st = it->symlink_status();
        if (fs::is_symlink(st)) {
            if (it->path() != fs::path(target) / "beside") return false;
        } else if (!fs::is_regular_file(st) && !fs::is_directory(st)) {
            return false;
        } else if (fs::is_regular_file(st) &&
                   (fs::status(it->path()).permissions() &
                    (fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit)) != fs::perms::none) {
            return false;
        }
    }
    return true;
}

// Opens every directory below root to its owner again, so that the tree can
// be removed whatever modes the archive gave it.
void OpenUp(const std::string& root) {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = FuzzStart("qv_fuzz_extract_", MakeSeeds);
    if (g_dir.empty()) return 0;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || g_dir.empty()) return 0;
    const int selector = data[0] & 3;
    const bool throughFs = (data[0] & 4) != 0;
    const std::string path = g_dir + "/in.arc";
    WriteBytes(path, std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    const int32_t types[] = {ARCHIVE_TYPE_TAR, ARCHIVE_TYPE_PACK, ARCHIVE_TYPE_ZIP, ARCHIVE_TYPE_NONE};
    const int32_t type = types[selector];
    const std::string beside = g_dir + "/beside";
    const std::string target = g_dir + "/target";
    mkdir(beside.c_str(), 0700);
    mkdir(target.c_str(), 0700);
    symlink(beside.c_str(), (target + "/beside").c_str());
    ArchiveStack s;
    if (ArchiveManager_OpenArchive(&s.manager, path.c_str(), FS_OPEN_READ, type)) {
        // A few bytes of deflate may stand for megabytes, and many zip entries
        // may share them: archives that would write more than 16 MiB are only
        // indexed (reads never deliver more than an entry's size).
        uint64_t total = 0;
        for (ArchiveEntry* e = ArchiveManager_FirstEntry(&s.manager); e != nullptr; e = e->next) {
            total += std::min<uint64_t>(e->size, uint64_t(1) << 40);
        }
        if (total <= (uint64_t(16) << 20)) {
            ArchiveManager_ExtractTree(&s.manager, ArchiveManager_FirstEntry(&s.manager), target.c_str(),
                                       throughFs ? &s.hostFs : nullptr, nullptr);
        }
        ArchiveManager_CloseArchive(&s.manager);
    }
    std::error_code ec;
    if (!fs::is_empty(beside, ec) || !TargetIsPlain(target)) std::abort();
    for (const auto& e : fs::directory_iterator(g_dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name != "in.arc" && name != "target" && name != "beside") std::abort();
    }
    OpenUp(target);
    fs::remove_all(target, ec);
    return 0;
}
