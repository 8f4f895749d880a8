// ArchiveManager: the one object the archive builtins talk to. It owns at
// most one Archive at a time, recognises an archive file's format from its
// first bytes, builds the archive object of that format on its FileSystem,
// opens it, loads its entry tree and forwards entry access, entry reads and
// the password to it.
//
// Entry pointers from FirstEntry, FindEntry and the tree stay valid until
// the archive is closed or another one is opened. Whoever keeps them across
// calls (the builtins' entry references) remembers ArchiveManager_Generation
// with them and drops them once it changes.
#pragma once

#include <cstdint>

#include "archive/archive.h"

enum ArchiveType : int32_t {
    ARCHIVE_TYPE_NONE = 0,
    ARCHIVE_TYPE_TAR = 1,
    ARCHIVE_TYPE_ZIP = 2,
    ARCHIVE_TYPE_PACK = 7,
};

class ArchiveManager {
public:
    ArchiveManager() = default;
    // Detaches the file system and destroys the archive (closing its file).
    ~ArchiveManager();
    ArchiveManager(const ArchiveManager&) = delete;
    ArchiveManager& operator=(const ArchiveManager&) = delete;

    Archive* archive = nullptr;        // owned
    FileSystem* fileSystem = nullptr;  // not owned
    int32_t type = ARCHIVE_TYPE_NONE;  // of the last open that got as far as choosing one
    ArchiveAddCallback addCallback = nullptr;
    void* addUser = nullptr;
    ArchiveReadCallback readCallback = nullptr;
    void* readUser = nullptr;
    // Counts every change of the archive (open, close, destroy).
    uint64_t generation = 0;
};

// The archive object of a type, unattached; null for an unknown type.
Archive* Archive_CreateOfType(int32_t type);

void ArchiveManager_AttachFileSystem(ArchiveManager* m, FileSystem* fs);
void ArchiveManager_SetAddCallback(ArchiveManager* m, ArchiveAddCallback callback, void* user);
void ArchiveManager_SetReadCallback(ArchiveManager* m, ArchiveReadCallback callback, void* user);
// Zip and pack archives take a password: 1 stored; 0 (nothing stored) for
// tar or when no archive is open.
int32_t ArchiveManager_StorePassword(ArchiveManager* m, const char* text);
// The format of the file from its first bytes: zip by a PK\3\4, PK\1\2,
// PK\5\6 or PK\7\8 signature, tar by "ustar" (any case) at offset 257, pack
// by "4qvj" at offset 28 (a pack file needs only its first 64 bytes);
// ARCHIVE_TYPE_NONE for anything else or a file that cannot be read.
int32_t ArchiveManager_DetectType(ArchiveManager* m, const char* path);
// Opens an archive, replacing the one open before. With bit 0 of the mode
// (read) a type of 0 is detected and the entry tree is loaded; without it a
// type of 0 fails. A zip with the append bit is refused before its file is
// touched (appending would lose the entries before). On failure no archive
// is left open.
bool ArchiveManager_OpenArchive(ArchiveManager* m, const char* path, uint32_t mode, int32_t type);
// Closes the archive's file and frees its tree; the object stays until the
// next open or the manager's end.
void ArchiveManager_CloseArchive(ArchiveManager* m);
Archive* ArchiveManager_GetArchive(ArchiveManager* m);
uint64_t ArchiveManager_Generation(const ArchiveManager* m);
// The root entry "TOPLEVEL" (its `next` chain walks the entries in creation
// order); null without an open archive.
ArchiveEntry* ArchiveManager_FirstEntry(ArchiveManager* m);
// The entry at `path`, nothing created; null without an archive or when absent.
ArchiveEntry* ArchiveManager_FindEntry(ArchiveManager* m, const char* path);

// Entry data. A handle whose archive was closed or replaced since it was
// opened reads nothing (-1); closing it always frees it.
ArchiveReadHandle* ArchiveManager_OpenEntryFile(ArchiveManager* m, ArchiveEntry* entry);                        // null
int32_t ArchiveManager_ReadEntryFile(ArchiveManager* m, ArchiveReadHandle* h, void* buffer, int32_t count);     // -1
int64_t ArchiveManager_SeekEntryFile(ArchiveManager* m, ArchiveReadHandle* h, int64_t offset, int32_t whence);  // -1
int64_t ArchiveManager_EntryFileSize(ArchiveManager* m, ArchiveReadHandle* h);                                  // -1
int64_t ArchiveManager_TellEntryFile(ArchiveManager* m, ArchiveReadHandle* h);                                  // -1
void ArchiveManager_CloseEntryFile(ArchiveManager* m, ArchiveReadHandle* h);

// The archive's AddFile; 0 without an archive.
int32_t ArchiveManager_AddFile(ArchiveManager* m, const char* source, const char* name, FileSystem* sourceFs);

// ---- Whole-tree operations ------------------------------------------------
//
// Extraction writes files only where the entry's path says, below the target
// directory: entry paths holding "..", absolute or drive-prefixed names are
// passed over, no existing symbolic link on the way is followed (a link or
// file at the target name is replaced, a link where a directory is needed
// stops that entry), and applied modes keep the permission bits only (no
// set-id or sticky bits; an entry without a mode keeps the host's default).
// Symbolic-link, device and other special entries (also those a zip or pack
// marks by the file-type bits of their mode) are not extracted.
// Without a target file system the platform's calls do the work (and set
// modes and times of files and directories); with one, its Open, MakeDir
// and setters do (directories then keep the host's attributes).

// Extracts one entry's data into the file `target` (made anew), then sets
// its mode and times (and, through a target file system, owner and group).
// True when the entry's whole data was copied.
bool ArchiveManager_ExtractEntry(ArchiveManager* m, ArchiveEntry* entry, const char* target, FileSystem* targetFs);
// Extracts everything below the directory entry into targetDir (joined with
// `relative` when given), which must exist: subdirectories are made as the
// paths need them (an entry named "x/" of a zip counts as a directory). The
// number of files extracted whole.
int32_t ArchiveManager_ExtractTree(ArchiveManager* m, ArchiveEntry* directory, const char* targetDir,
                                   FileSystem* targetFs, const char* relative);
// Adds every file and directory below sourceDir (joined with `relative` when
// given) to the archive, names relative to sourceDir with "/" between their
// parts; a directory is added before what it holds. Symbolic links to
// directories are not followed (nor added), FIFOs, devices and sockets are
// passed over, each directory's names are taken in byte order. 1 when every
// directory was listed and every entry added, else 0 (the walk goes on past
// a failure).
int32_t ArchiveManager_AddDirectoryTree(ArchiveManager* m, const char* sourceDir, FileSystem* sourceFs,
                                        const char* relative);
