// libFuzzer target over the tar and pack readers. The first input byte picks
// the way in: 0 a tar file, 1 a pack file, 2 whatever the manager detects,
// 3 a tar file split into two volumes at a point the second byte chooses.
// The rest is the archive. Every entry is opened and read in part, with seeks
// from each origin. Nothing may crash, hang or read out of bounds; reads may
// never deliver more than an entry's size.
//
// With QV_FUZZ_MAKE_SEEDS=<dir> in the environment the binary writes seed
// archives (made by our writers, plus hand-made GNU and pax members) into
// <dir> and exits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/pack_archive.h"
#include "tests/archive/archive_test_util.h"

namespace {

std::string g_dir;

void WriteBytes(const std::string& path, const std::string& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

std::string ReadFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof(b), f)) > 0) out.append(b, n);
    std::fclose(f);
  }
  return out;
}

void RemoveFiles() {
  for (const char* name : {"/in.tar", "/in.pack", "/in.z01", "/in.zip"}) std::remove((g_dir + name).c_str());
}

// A raw header block with the fields the seeds need.
std::string Header(const std::string& name, uint64_t size, char flag, const char* magic = "ustar  ") {
  TarHeaderSpec spec{name};
  spec.size = OctalField(size, 11);
  spec.typeflag = flag;
  spec.mtime = OctalField(1600000000, 11);
  spec.magic = std::string(magic, 8);
  return TarHeader(spec);
}

// One pax record "<length> <key>=<value>\n", its length counting itself.
std::string PaxRecord(const std::string& key, const std::string& value) {
  const std::string body = " " + key + "=" + value + "\n";
  size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) length++;
  return std::to_string(length) + body;
}

void MakeSeeds(const char* out) {
  const std::string dir = out;
  const std::string work = dir + "/.work";
  std::string src = work + "-src";
  WriteBytes(src, std::string(700, 'x'));
  auto seed = [&dir](const std::string& name, char selector, const std::string& bytes) {
    WriteBytes(dir + "/" + name, std::string(1, selector) + bytes);
  };
  for (int type : {int(ARCHIVE_TYPE_TAR), int(ARCHIVE_TYPE_PACK)}) {
    ArchiveStack s;
    if (!ArchiveManager_OpenArchive(&s.manager, work.c_str(), FS_OPEN_CREATE, type)) continue;
    ArchiveManager_AddFile(&s.manager, src.c_str(), "short", nullptr);
    ArchiveManager_AddFile(&s.manager, src.c_str(), (std::string(80, 'p') + "/" + std::string(60, 'n')).c_str(), nullptr);
    ArchiveManager_AddFile(&s.manager, src.c_str(), (std::string(130, 'l') + "/" + std::string(120, 'm')).c_str(), nullptr);
    ArchiveManager_CloseArchive(&s.manager);
    const std::string bytes = ReadFile(work);
    seed(type == ARCHIVE_TYPE_TAR ? "ours.tar" : "ours.pack", type == ARCHIVE_TYPE_TAR ? 0 : 1, bytes);
    seed(type == ARCHIVE_TYPE_TAR ? "detect.tar" : "detect.pack", 2, bytes);
    if (type == ARCHIVE_TYPE_TAR) seed("split.tar", 3, std::string(1, char(9)) + bytes);
  }
  // An old GNU sparse member: two extents, one extension block.
  std::string sparse = Header("sparse", 1024, 'S');
  auto* sp = reinterpret_cast<uint8_t*>(sparse.data());
  Tar_FormatNumber(sp + 386, 12, 0);
  Tar_FormatNumber(sp + 398, 12, 512);
  sparse[482] = 1;
  Tar_FormatNumber(sp + 483, 12, 1 << 20);
  std::string ext(TAR_BLOCK, '\0');
  auto* ep = reinterpret_cast<uint8_t*>(ext.data());
  Tar_FormatNumber(ep, 12, 65536);
  Tar_FormatNumber(ep + 12, 12, 512);
  seed("gnu-sparse.tar", 0, sparse + ext + std::string(1024, 's'));
  // A GNU long name, and pax members (a path, and a 1.0 sparse map).
  const std::string longName(150, 'g');
  seed("gnu-long.tar", 0, Header("././@LongLink", longName.size() + 1, 'L') + TarData(longName) +
                              Header("cut", 3, '0') + TarData("abc"));
  const std::string pax = PaxRecord("path", "a/much/longer/name.txt") + PaxRecord("mtime", "1600000000.5");
  seed("pax.tar", 0, Header("PaxHeaders/x", pax.size(), 'x', "ustar\0" "00") + TarData(pax) +
                         Header("x", 4, '0', "ustar\0" "00") + TarData("data"));
  const std::string paxSparse = PaxRecord("GNU.sparse.major", "1") + PaxRecord("GNU.sparse.minor", "0") +
                                PaxRecord("GNU.sparse.realsize", "100000") + PaxRecord("GNU.sparse.name", "s");
  seed("pax-sparse.tar", 0, Header("PaxHeaders/s", paxSparse.size(), 'x', "ustar\0" "00") + TarData(paxSparse) +
                                Header("GNUSparseFile/s", 1024, '0', "ustar\0" "00") +
                                TarData("2\n10\n100\n50000\n412\n") + std::string(512, 'd'));
  std::remove(work.c_str());
  std::remove(src.c_str());
}

void ReadEntries(ArchiveManager* m) {
  int entries = 0;
  ArchiveEntry* root = ArchiveManager_FirstEntry(m);
  for (ArchiveEntry* e = root; e != nullptr && entries < 256; e = e->next, entries++) {
    ArchiveReadHandle* h = ArchiveManager_OpenEntryFile(m, e);
    if (h == nullptr) continue;
    const int64_t size = ArchiveManager_EntryFileSize(m, h);
    char buffer[4096];
    int64_t total = 0;
    int32_t n;
    for (int i = 0; i < 16 && (n = ArchiveManager_ReadEntryFile(m, h, buffer, sizeof(buffer))) > 0; i++) total += n;
    if (total > size) std::abort();
    for (int whence = 0; whence < 3; whence++) {
      const int64_t at = ArchiveManager_SeekEntryFile(m, h, whence == 2 ? -100 : size / 2, whence);
      if (at < 0 || at > size || ArchiveManager_TellEntryFile(m, h) != at) std::abort();
      n = ArchiveManager_ReadEntryFile(m, h, buffer, sizeof(buffer));
      if (n > 0 && at + n > size) std::abort();
    }
    ArchiveManager_CloseEntryFile(m, h);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("QV_FUZZ_MAKE_SEEDS")) {
    MakeSeeds(dir);
    std::exit(0);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_fuzz_archive_" + std::to_string(getpid());
  if (mkdir(base.c_str(), 0700) != 0) return 0;
  g_dir = base;
  std::atexit([] {
    RemoveFiles();
    rmdir(g_dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || g_dir.empty()) return 0;
  const int selector = data[0] & 3;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  RemoveFiles();
  ArchiveStack s;
  std::string path;
  int32_t type = ARCHIVE_TYPE_NONE;
  switch (selector) {
    case 0: path = g_dir + "/in.tar"; type = ARCHIVE_TYPE_TAR; WriteBytes(path, body); break;
    case 1: path = g_dir + "/in.pack"; type = ARCHIVE_TYPE_PACK; WriteBytes(path, body); break;
    case 2: path = g_dir + "/in.tar"; WriteBytes(path, body); break;
    default: {
      if (body.empty()) return 0;
      const size_t cut = size_t(uint8_t(body[0])) * 61 % body.size();
      body.erase(0, 1);
      path = g_dir + "/in.zip";
      WriteBytes(g_dir + "/in.z01", body.substr(0, cut));
      WriteBytes(path, body.substr(cut < body.size() ? cut : body.size()));
      type = ARCHIVE_TYPE_TAR;
      break;
    }
  }
  if (ArchiveManager_OpenArchive(&s.manager, path.c_str(), FS_OPEN_READ, type)) {
    ReadEntries(&s.manager);
    ArchiveManager_FindEntry(&s.manager, "a/b");
    ArchiveManager_CloseArchive(&s.manager);
  }
  return 0;
}
