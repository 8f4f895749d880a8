/*
 * Chooses an archive object by the file's first bytes, builds and opens it on the manager's file
 * system, and passes entry lookups and entry reads on to it. Opening, closing or destroying an
 * archive advances the generation, so holders of entry pointers can see that the tree changed.
 * Entry-data calls first check that the current archive still owns the read handle. A handle that
 * outlives its archive therefore gets -1 and is only freed when closed.
 */
#include "archive/archive_manager.h"

#include <cstring>
#include <new>

#include "archive/pack_archive.h"
#include "archive/tar_archive.h"
#include "archive/zip_archive.h"

namespace {

// With no archive nothing happens, not even a generation step. Otherwise the file is closed only
// while a file system is still attached, and the object is then deleted.
void DestroyArchive(ArchiveManager* m) {
    if (m->archive == nullptr) return;
    if (m->fileSystem != nullptr) m->archive->Close();
    delete m->archive;
    m->archive = nullptr;
    m->generation++;
}

// This is the test behind every -1 from the entry-data calls: a handle of a closed, replaced or
// destroyed archive fails it.
bool Live(ArchiveManager* m, ArchiveReadHandle* h) {
    return m->archive != nullptr && Archive_OwnsHandle(m->archive, h);
}

// Only ASCII A-Z in `bytes` is folded to lower case, so `text` must already be lower case: "USTAR"
// and "ustar" both match "ustar".
bool EqualsIgnoringCase(const uint8_t* bytes, const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) {
        uint8_t c = bytes[i];
        if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
        if (c != uint8_t(text[i])) return false;
    }
    return true;
}

}  // namespace

// The archive is destroyed before fileSystem is cleared, because DestroyArchive closes the
// archive's file only while a file system is attached.
ArchiveManager::~ArchiveManager() {
    DestroyArchive(this);
    fileSystem = nullptr;
}

Archive* Archive_CreateOfType(int32_t type) {
    switch (type) {
        case ARCHIVE_TYPE_TAR: return new (std::nothrow) TarArchive;
        case ARCHIVE_TYPE_PACK: return new (std::nothrow) PackArchive;
        case ARCHIVE_TYPE_ZIP: return new (std::nothrow) ZipArchive;
        default: return nullptr;
    }
}

// The file system and the callbacks are kept on the manager so that each archive made by a later
// open gets them too.
void ArchiveManager_AttachFileSystem(ArchiveManager* m, FileSystem* fs) {
    m->fileSystem = fs;
    if (m->archive != nullptr) Archive_AttachFileSystem(m->archive, fs);
}

void ArchiveManager_SetAddCallback(ArchiveManager* m, ArchiveAddCallback callback, void* user) {
    m->addCallback = callback;
    m->addUser = user;
    if (m->archive != nullptr) Archive_SetAddCallback(m->archive, callback, user);
}

void ArchiveManager_SetReadCallback(ArchiveManager* m, ArchiveReadCallback callback, void* user) {
    m->readCallback = callback;
    m->readUser = user;
    if (m->archive != nullptr) Archive_SetReadCallback(m->archive, callback, user);
}

// A tar archive, or one with no open file, stores nothing and gives 0.
int32_t ArchiveManager_StorePassword(ArchiveManager* m, const char* text) {
    if (m->archive == nullptr || m->archive->file == nullptr) return 0;
    if (m->type != ARCHIVE_TYPE_ZIP && m->type != ARCHIVE_TYPE_PACK) return 0;
    return Archive_SetPassword(m->archive, text);
}

int32_t ArchiveManager_DetectType(ArchiveManager* m, const char* path) {
    if (m->fileSystem == nullptr || path == nullptr) return ARCHIVE_TYPE_NONE;
    FileSystem* fs = m->fileSystem;
    FsFile f = fs->Open(path, FS_OPEN_READ);
    if (f == nullptr) return ARCHIVE_TYPE_NONE;
    int32_t type = ARCHIVE_TYPE_NONE;
    uint8_t head[512];
    // Zero-filling means a short read leaves zeros, not stale bytes, behind the bytes read.
    std::memset(head, 0, sizeof(head));
    // A failed seek counts as nothing read, which leaves the type NONE.
    const int64_t got = fs->Seek(f, 0, 0) == 0 ? FileSystem_ReadFully(fs, f, head, sizeof(head)) : 0;
    if (got >= 4) {
        const uint32_t magic =
            uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
        if (magic == 0x04034B50 || magic == 0x02014B50 || magic == 0x06054B50 || magic == 0x08074B50) {
            type = ARCHIVE_TYPE_ZIP;
        } else if (got == 512 && EqualsIgnoringCase(head + 257, "ustar", 5)) {
            type = ARCHIVE_TYPE_TAR;
        } else if (got >= 64 && std::memcmp(head + 28, "4qvj", 4) == 0) {
            type = ARCHIVE_TYPE_PACK;
        }
    }
    fs->Close(f);
    return type;
}

bool ArchiveManager_OpenArchive(ArchiveManager* m, const char* path, uint32_t mode, int32_t type) {
    if (m->fileSystem == nullptr) return false;
    if (mode & FS_OPEN_READ) {
        if (type == ARCHIVE_TYPE_NONE) type = ArchiveManager_DetectType(m, path);
    } else if (type == ARCHIVE_TYPE_NONE) {
        return false;
    }
    // The type is recorded before it is checked, so an unknown type is stored too.
    m->type = type;
    DestroyArchive(m);
    // This step comes on top of any step in DestroyArchive, so every open that gets this far
    // changes the generation, even when no archive was open before.
    m->generation++;
    // The previous archive is already gone here, so an unknown type fails with no archive left
    // open.
    if (type != ARCHIVE_TYPE_TAR && type != ARCHIVE_TYPE_ZIP && type != ARCHIVE_TYPE_PACK) return false;
    // Entries appended to a zip would stand behind its central directory, and
    // a second directory written behind them would hide the first one's
    // entries: a zip is written whole or not at all.
    if (type == ARCHIVE_TYPE_ZIP && (mode & FS_OPEN_APPEND) != 0) return false;
    Archive* a = Archive_CreateOfType(type);
    if (a == nullptr) return false;
    m->archive = a;
    // The file system and callbacks are attached before Archive_Open, since opening reads through
    // them.
    Archive_AttachFileSystem(a, m->fileSystem);
    Archive_SetAddCallback(a, m->addCallback, m->addUser);
    Archive_SetReadCallback(a, m->readCallback, m->readUser);
    bool ok = Archive_Open(a, path, mode);
    // In read mode, success also requires loading the entry tree.
    if (ok && (mode & FS_OPEN_READ)) ok = Archive_InvokeLoadIndex(a) != 0;
    if (!ok) DestroyArchive(m);
    return ok;
}

void ArchiveManager_CloseArchive(ArchiveManager* m) {
    if (m->fileSystem == nullptr || m->archive == nullptr) return;
    // The object stays in place, so later reads by its handles would still pass Live. The
    // generation step below is what makes entry references drop their pointers.
    m->archive->Close();
    m->generation++;
}

Archive* ArchiveManager_GetArchive(ArchiveManager* m) { return m->archive; }

uint64_t ArchiveManager_Generation(const ArchiveManager* m) { return m->generation; }

ArchiveEntry* ArchiveManager_FirstEntry(ArchiveManager* m) {
    return m->archive != nullptr ? m->archive->root : nullptr;
}

ArchiveEntry* ArchiveManager_FindEntry(ArchiveManager* m, const char* path) {
    return m->archive != nullptr ? Archive_FindPath(m->archive, path, false) : nullptr;
}

ArchiveReadHandle* ArchiveManager_OpenEntryFile(ArchiveManager* m, ArchiveEntry* entry) {
    return m->archive != nullptr && entry != nullptr ? m->archive->OpenEntry(entry) : nullptr;
}

int32_t ArchiveManager_ReadEntryFile(ArchiveManager* m, ArchiveReadHandle* h, void* buffer, int32_t count) {
    return Live(m, h) ? m->archive->Read(h, buffer, count) : -1;
}

int64_t ArchiveManager_SeekEntryFile(ArchiveManager* m, ArchiveReadHandle* h, int64_t offset, int32_t whence) {
    return Live(m, h) ? m->archive->Seek(h, offset, whence) : -1;
}

int64_t ArchiveManager_EntryFileSize(ArchiveManager* m, ArchiveReadHandle* h) {
    return Live(m, h) ? m->archive->Size(h) : -1;
}

int64_t ArchiveManager_TellEntryFile(ArchiveManager* m, ArchiveReadHandle* h) {
    return Live(m, h) ? m->archive->Tell(h) : -1;
}

void ArchiveManager_CloseEntryFile(ArchiveManager* m, ArchiveReadHandle* h) {
    // The handle is the caller's to free whatever became of its archive.
    if (Live(m, h)) {
        // A live handle goes back to its archive. Any other handle is freed here, because its
        // archive no longer knows it.
        m->archive->CloseEntry(h);
    } else {
        delete h;
    }
}

int32_t ArchiveManager_AddFile(ArchiveManager* m, const char* source, const char* name, FileSystem* sourceFs) {
    return m->archive != nullptr ? m->archive->AddFile(source, name, sourceFs) : 0;
}
