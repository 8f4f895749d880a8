// SplitVolumeFileSystem: one logical file kept in numbered volume files of an
// inner file system (name.z01, name.z02, ..., name.zip; name.zip.001, ...;
// name.001; name.001.zip), stepped through while reading, writing and seeking.
//
// Volume mode: a read handle steps between volumes when the configured volume
// size is 0; a write handle when it is above 0 (each volume then holds that
// many bytes, the last one the rest). Every other handle works on one file
// under the plain name.
//
// Positions: Tell, Seek and Length count over the joined volumes, so a format
// reader sees one file. The zip reader, which keeps (volume, offset) pairs,
// uses SplitVolume_GoToVolume with SplitVolume_SeekInVolume and
// SplitVolume_TellInVolume instead.
//
// The end of a read handle: the volume found under the plain name (the last
// naming choice, taken when no numbered form exists) is the last volume, and
// so is a volume after which the next name cannot be opened, repeats a name
// already used, or passes SPLITVOLUME_MAX_VOLUMES. Reads at the end return
// what they read (0 at the very end) and seeks clamp to the joined size.
#pragma once

#include <cstdint>
#include <string>

#include "archive/file_system.h"

// Writes the file name of a volume (index counted from 0) into out; dir, name
// and ext are the parts of the opened path (dir without its trailing
// separator, ext without the dot; each may be empty). The result is not used.
typedef int32_t (*VolumeNameCallback)(void* user, uint32_t flags, int32_t index, const char* dir, const char* name,
                                      const char* ext, std::string* out);

constexpr int32_t SPLITVOLUME_MAX_VOLUMES = 4096;

class SplitVolumeFileSystem : public FileSystem {
public:
    SplitVolumeFileSystem() = default;
    ~SplitVolumeFileSystem() override = default;

    FsFile Open(const char* path, uint32_t flags) override;
    bool IsGood(FsFile file) override;
    int32_t Read(FsFile file, void* buffer, int32_t count) override;
    int32_t Write(FsFile file, const void* buffer, int32_t count) override;
    int64_t Length(FsFile file) override;
    int64_t Tell(FsFile file) override;
    int64_t Seek(FsFile file, int64_t offset, int32_t whence) override;
    int32_t Close(FsFile file) override;
    // The file name of the volume that is open: at most size - 1 bytes are
    // copied (with a terminator when they all fit); returns the name's length,
    // -1 for a null handle.
    int32_t GetPath(FsFile file, char* buffer, int32_t size) override;
    Timestamp GetCreateTime(FsFile file) override;
    Timestamp GetModifyTime(FsFile file) override;
    Timestamp GetAccessTime(FsFile file) override;
    uint64_t GetPermission(FsFile file) override;
    int32_t SetCreateTime(FsFile file, Timestamp time) override;
    int32_t SetModifyTime(FsFile file, Timestamp time) override;
    int32_t SetAccessTime(FsFile file, Timestamp time) override;
    int32_t SetPermission(FsFile file, uint64_t mode) override;
    uint32_t GetKind(FsFile file) override;
    uint64_t GetOwner(FsFile file) override;
    uint64_t GetGroup(FsFile file) override;
    int32_t SetOwner(FsFile file, uint64_t owner) override;
    int32_t SetGroup(FsFile file, uint64_t group) override;
    int32_t GetOwnerName(FsFile file, char* buffer, int32_t size) override;
    int32_t GetGroupName(FsFile file, char* buffer, int32_t size) override;
    bool IsSplitVolume() const override { return true; }

    FileSystem* inner = nullptr;  // not owned
    int32_t volumeSize = -1;
    VolumeNameCallback nameCallback = nullptr;
    void* nameUser = nullptr;
};

// Stores the inner file system, the volume size and the naming callback with
// its user data; returns 1.
int32_t SplitVolume_Configure(SplitVolumeFileSystem* fs, FileSystem* inner, int32_t volumeSize,
                              VolumeNameCallback callback, void* user);

// Volume operations on a handle of a SplitVolumeFileSystem.
int32_t SplitVolume_GetVolumeIndex(FsFile file);  // -1 for a null handle
bool SplitVolume_IsVolumeMode(FsFile file);
// In volume mode: opens volume `index` and makes it current (position 0 in
// it); false when it cannot be opened (the current volume stays). Outside
// volume mode: nothing changes, true.
bool SplitVolume_GoToVolume(FsFile file, int32_t index);
bool SplitVolume_NextVolume(FsFile file);
bool SplitVolume_PreviousVolume(FsFile file);
// Position within the volume that is open, and a seek within it (whence 0, 1
// or 2 relative to that volume; the target is clamped to the volume).
int64_t SplitVolume_TellInVolume(FsFile file);
int64_t SplitVolume_SeekInVolume(FsFile file, int64_t offset, int32_t whence);

// The default volume names (index counted from 0, number = index + 1). Without
// the read and append bits: "<dir>/<name>.<NNN>.<ext>". Otherwise the first
// that exists of "<name>.<e><NN>" (e: first character of ext),
// "<name>.<ext>.<NNN>", "<name>.<NNN>", "<name>.<NNN>.<ext>", else the plain
// name "<name>.<ext>". A missing directory part adds no separator and a
// missing extension no dot. Returns true when a numbered form was found or
// made, false for the plain name.
bool SplitVolume_FormatVolumeName(uint32_t flags, int32_t index, const std::string& dir, const std::string& name,
                                  const std::string& ext, std::string* out);
