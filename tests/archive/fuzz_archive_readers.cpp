// libFuzzer target over the tar, pack and zip readers. The first input byte
// picks the way in: 0 a tar file, 1 a pack file, 2 whatever the manager
// detects, 3 a tar file split into two volumes at a point the second byte
// chooses, 4 a zip file, 5 a zip file split into two volumes the same way,
// 6 a zip file read with the password "pw". The rest is the archive. Every
// entry is opened and read in part, with seeks from each origin. Nothing may
// crash, hang or read out of bounds; reads may never deliver more than an
// entry's size.
//
// Zip entries are decoded to reach a position, so their seeks stay within
// the first 4 MiB: a few bytes of bzip2 can stand for gigabytes.
//
// With QV_FUZZ_MAKE_SEEDS=<dir> in the environment the binary writes seed
// archives (made by our writers, plus hand-made GNU and pax members and zip
// archives of every form the zip reader takes) into <dir> and exits.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/pack_archive.h"
#include "tests/archive/archive_test_util.h"
#include "tests/archive/zip_test_util.h"

namespace {

std::string g_dir;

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

// Zip seeds: every method, the encryption, each data-descriptor form with
// and without end record, zip64 records, overlapping entries, and a spanned
// pair of volumes.
template <typename Seed> void MakeZipSeeds(Seed seed) {
    const std::string text = Pattern(3000, 5);
    ZipBuilder methods;
    for (uint16_t method : {ZIP_METHOD_STORED, ZIP_METHOD_DEFLATE, ZIP_METHOD_BZIP2}) {
        ZipMember m;
        m.name = "dir\\m" + std::to_string(method);
        m.data = text;
        m.method = method;
        m.comment = "c";
        methods.Add(m);
    }
    seed("zip-methods.zip", 4, methods.Finish());
    seed("zip-detect.zip", 2, methods.Finish());
    std::string split = methods.Finish();
    seed("zip-split.zip", 5, std::string(1, char(40)) + split);

    ZipBuilder encrypted;
    for (uint16_t method : {ZIP_METHOD_STORED, ZIP_METHOD_DEFLATE}) {
        ZipMember m;
        m.name = "e" + std::to_string(method);
        m.data = text;
        m.method = method;
        m.password = "pw";
        m.descriptor = ZipDescriptor::Signed32;
        encrypted.Add(m);
    }
    seed("zip-encrypted.zip", 6, encrypted.Finish());

    for (ZipDescriptor form :
         {ZipDescriptor::Signed32, ZipDescriptor::Signed64, ZipDescriptor::Bare32, ZipDescriptor::Bare64}) {
        ZipBuilder b;
        ZipMember m;
        m.name = "s";
        m.data = text.substr(0, 500);
        m.descriptor = form;
        m.streamed = true;
        m.zip64 = form == ZipDescriptor::Signed64 || form == ZipDescriptor::Bare64;
        b.Add(m);
        m.streamed = false;
        m.name = "k";
        b.Add(m);
        const std::string bytes = b.Finish();
        const std::string name = "zip-descriptor" + std::to_string(int(form));
        seed(name + ".zip", 4, bytes);
        seed(name + "-walk.zip", 4, bytes.substr(0, bytes.size() - 22));
    }

    ZipMember wide = Member("z64", text);
    wide.zip64 = true;
    seed("zip64.zip", 4, ZipOf(wide, true));

    // Overlapping entries: the directory lists the members and then each
    // member's header again (left out as overlapping the first).
    {
        const std::string sound = methods.Finish();
        const size_t directory = Zip_Load32(reinterpret_cast<const uint8_t*>(sound.data()) + sound.size() - 22 + 16);
        const std::string headers = sound.substr(directory, sound.size() - 22 - directory);
        std::string overlapping = sound.substr(0, sound.size() - 22) + headers;
        ZipEndRecord record;
        record.diskEntries = record.totalEntries = 6;
        record.directorySize = uint32_t(2 * headers.size());
        record.directoryOffset = uint32_t(directory);
        uint8_t body[ZIP_END_SIZE];
        ZipEndRecord_Format(record, body);
        overlapping += ZipBuilder::Le32(ZIP_SIG_END) + std::string(reinterpret_cast<char*>(body), sizeof(body));
        seed("zip-overlapping.zip", 4, overlapping);
    }

    // zip -s: a marker, volume offsets, the end record on disk 1.
    ZipBuilder spanned;
    spanned.AddRaw(ZipBuilder::Le32(ZIP_SIG_DESCRIPTOR));
    spanned.Add(Member("v", text, ZIP_METHOD_STORED));
    std::string bytes = spanned.Finish();
    const size_t end = bytes.size() - 22;
    const char selector = 20;  // cuts the first volume where the target will
    const size_t cut = size_t(selector) * 61 % (bytes.size() + 1);
    bytes.replace(end + 4, 2, std::string("\x01\x00", 2));  // this disk
    bytes.replace(end + 6, 2, std::string("\x01\x00", 2));  // the directory's disk
    const uint32_t offset = Zip_Load32(reinterpret_cast<const uint8_t*>(bytes.data()) + end + 16);
    bytes.replace(end + 16, 4, ZipBuilder::Le32(uint32_t(offset - cut)));
    seed("zip-spanned.zip", 5, std::string(1, selector) + bytes);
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
        ArchiveManager_AddFile(&s.manager, src.c_str(), (std::string(80, 'p') + "/" + std::string(60, 'n')).c_str(),
                               nullptr);
        ArchiveManager_AddFile(&s.manager, src.c_str(), (std::string(130, 'l') + "/" + std::string(120, 'm')).c_str(),
                               nullptr);
        ArchiveManager_CloseArchive(&s.manager);
        const std::string bytes = ReadBytes(work);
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
    seed(
        "gnu-long.tar", 0,
        Header("././@LongLink", longName.size() + 1, 'L') + TarData(longName) + Header("cut", 3, '0') + TarData("abc"));
    const std::string pax = PaxRecord("path", "a/much/longer/name.txt") + PaxRecord("mtime", "1600000000.5");
    seed("pax.tar", 0,
         Header("PaxHeaders/x", pax.size(), 'x',
                "ustar\0"
                "00") +
             TarData(pax) +
             Header("x", 4, '0',
                    "ustar\0"
                    "00") +
             TarData("data"));
    const std::string paxSparse = PaxRecord("GNU.sparse.major", "1") + PaxRecord("GNU.sparse.minor", "0") +
                                  PaxRecord("GNU.sparse.realsize", "100000") + PaxRecord("GNU.sparse.name", "s");
    seed("pax-sparse.tar", 0,
         Header("PaxHeaders/s", paxSparse.size(), 'x',
                "ustar\0"
                "00") +
             TarData(paxSparse) +
             Header("GNUSparseFile/s", 1024, '0',
                    "ustar\0"
                    "00") +
             TarData("2\n10\n100\n50000\n412\n") + std::string(512, 'd'));
    MakeZipSeeds(seed);
    std::remove(work.c_str());
    std::remove(src.c_str());
}

// Decoded seeks stay below this.
constexpr int64_t kDecodedSeekLimit = 4 << 20;

void ReadEntries(ArchiveManager* m, bool decoded) {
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
            int64_t offset = whence == 2 ? -100 : size / 2;
            if (decoded && whence == 0) offset = std::min<int64_t>(offset, kDecodedSeekLimit / 2);
            if (decoded && whence == 1) offset = 100;
            if (decoded && whence == 2 && size > kDecodedSeekLimit) continue;
            const int64_t at = ArchiveManager_SeekEntryFile(m, h, offset, whence);
            if (at < 0 || at > size || ArchiveManager_TellEntryFile(m, h) != at) std::abort();
            n = ArchiveManager_ReadEntryFile(m, h, buffer, sizeof(buffer));
            if (n > 0 && at + n > size) std::abort();
        }
        ArchiveManager_CloseEntryFile(m, h);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = FuzzStart("qv_fuzz_archive_", MakeSeeds);
    if (g_dir.empty()) return 0;
    std::atexit([] {
        RemoveFiles();
        rmdir(g_dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || g_dir.empty()) return 0;
    const int selector = data[0] % 7;
    std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    RemoveFiles();
    ArchiveStack s;
    std::string path;
    int32_t type = ARCHIVE_TYPE_NONE;
    switch (selector) {
        case 0:
            path = g_dir + "/in.tar";
            type = ARCHIVE_TYPE_TAR;
            WriteBytes(path, body);
            break;
        case 1:
            path = g_dir + "/in.pack";
            type = ARCHIVE_TYPE_PACK;
            WriteBytes(path, body);
            break;
        case 2:
            path = g_dir + "/in.tar";
            WriteBytes(path, body);
            break;
        case 4:
        case 6:
            path = g_dir + "/in.zip";
            type = ARCHIVE_TYPE_ZIP;
            WriteBytes(path, body);
            break;
        default: {
            if (body.empty()) return 0;
            const size_t cut = size_t(uint8_t(body[0])) * 61 % body.size();
            body.erase(0, 1);
            path = g_dir + "/in.zip";
            WriteBytes(g_dir + "/in.z01", body.substr(0, cut));
            WriteBytes(path, body.substr(cut < body.size() ? cut : body.size()));
            type = selector == 3 ? ARCHIVE_TYPE_TAR : ARCHIVE_TYPE_ZIP;
            break;
        }
    }
    if (ArchiveManager_OpenArchive(&s.manager, path.c_str(), FS_OPEN_READ, type)) {
        if (selector == 6) ArchiveManager_StorePassword(&s.manager, "pw");
        ReadEntries(&s.manager, type == ARCHIVE_TYPE_ZIP);
        ArchiveManager_FindEntry(&s.manager, "a/b");
        ArchiveManager_CloseArchive(&s.manager);
    }
    return 0;
}
