/*
 * Wraps POSIX descriptors and stat calls behind result-only functions. Opens add close-on-exec and
 * are moved off descriptors 0 to 2. The stat entry points all go through one statx-then-fstatat
 * helper that fills the same PlatformStat. Directory handles from DirOpen and DirOpenAt serve as
 * the base for the *At functions. FullPath works only on the text of the path and never touches
 * the file system.
 */
#include "platform/fileio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Moves a descriptor that landed on 0, 1 or 2 (possible when a standard stream
// was closed) to a higher number, so handles never alias the standard streams.
int LiftDescriptor(int fd) {
    if (fd < 0 || fd > 2) return fd;
    // F_DUPFD_CLOEXEC takes the lowest free descriptor from 3 up and keeps close-on-exec. The
    // original is closed whether or not the duplicate succeeded, so a failure returns -1 without
    // leaking a descriptor.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

void FillFromStat(const struct stat& st, PlatformStat* out) {
    // A negative st_size is reported as 0.
    out->size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    out->creationTime = st.st_ctim.tv_sec;
    out->modificationTime = st.st_mtim.tv_sec;
    out->accessTime = st.st_atim.tv_sec;
    out->mode = st.st_mode;
    out->uid = st.st_uid;
    out->gid = st.st_gid;
    out->inode = st.st_ino;
    out->isDirectory = S_ISDIR(st.st_mode);
    out->isRegular = S_ISREG(st.st_mode);
}

// statx gives the birth time where the file system records it; stat is the
// fallback (kernels or sandboxes without statx), with ctime as creation time.
bool StatxOrStat(int dirfd, const char* path, int flags, PlatformStat* out) {
    if (out == nullptr) return false;
    std::memset(out, 0, sizeof(*out));
#ifdef STATX_BTIME
    struct statx sx;
    // AT_STATX_SYNC_AS_STAT keeps the synchronisation behaviour of plain stat. STATX_BTIME is only
    // requested, and the file system may leave it unset.
    if (statx(dirfd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        out->size = sx.stx_size;
        out->modificationTime = sx.stx_mtime.tv_sec;
        out->accessTime = sx.stx_atime.tv_sec;
        // stx_mask reports which fields were actually filled; without a birth time, ctime stands
        // in.
        out->creationTime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
        out->mode = sx.stx_mode;
        out->uid = sx.stx_uid;
        out->gid = sx.stx_gid;
        out->inode = sx.stx_ino;
        out->isDirectory = S_ISDIR(sx.stx_mode);
        out->isRegular = S_ISREG(sx.stx_mode);
        return true;
    }
    // Only ENOSYS (no statx) or EPERM (statx refused) falls through to fstatat. Any other error,
    // ENOENT for instance, is the answer.
    if (errno != ENOSYS && errno != EPERM) return false;
#endif
    struct stat st;
    if (fstatat(dirfd, path, &st, flags) != 0) return false;
    FillFromStat(st, out);
    return true;
}

}  // namespace

int32_t Platform_FileOpen(const char* path, FileOpenMode mode) {
    if (path == nullptr || path[0] == '\0') return FILE_INVALID;
    // Every mode adds O_CLOEXEC. The 0666 passed to open only matters for the two modes that
    // include O_CREAT.
    int flags = O_CLOEXEC;
    switch (mode) {
        case FILE_OPEN_READ: flags |= O_RDONLY; break;
        case FILE_OPEN_APPEND: flags |= O_WRONLY | O_APPEND | O_CREAT; break;
        case FILE_OPEN_CREATE: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
        case FILE_OPEN_READWRITE: flags |= O_RDWR; break;
        default: return FILE_INVALID;
    }
    int fd;
    do {
        fd = open(path, flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return FILE_INVALID;
    if (mode == FILE_OPEN_READ) {
        // A read-only open succeeds on a directory here; a file open must not.
        struct stat st;
        // errno is set after close so that close cannot overwrite the reason the caller sees.
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            close(fd);
            errno = EISDIR;
            return FILE_INVALID;
        }
    }
    // This can still fail, and then the descriptor is already closed and -1 is returned.
    fd = LiftDescriptor(fd);
    return fd < 0 ? FILE_INVALID : fd;
}

bool Platform_FileClose(int32_t fd) {
    if (fd < 0) return false;
    // close is not retried on EINTR: the descriptor is released either way.
    return close(fd) == 0 || errno == EINTR;
}

int64_t Platform_FileRead(int32_t fd, void* buf, size_t count) {
    if (fd < 0 || (buf == nullptr && count > 0)) return -1;
    size_t done = 0;
    auto* p = static_cast<unsigned char*>(buf);
    // Loops because read may deliver fewer bytes than asked. For example, count 100 read in pieces
    // of 60 and 40 returns 100.
    while (done < count) {
        ssize_t n = read(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Bytes already delivered win over a later error, so a partial read is reported as its
            // count. A failure with nothing read gives -1.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        // A read of 0 is the end of the file, so fewer than count bytes come back.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t Platform_FileWrite(int32_t fd, const void* buf, size_t count) {
    if (fd < 0 || (buf == nullptr && count > 0)) return -1;
    size_t done = 0;
    auto* p = static_cast<const unsigned char*>(buf);
    while (done < count) {
        ssize_t n = write(fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        // A write that accepts nothing ends the loop instead of spinning; the partial count is
        // returned.
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t Platform_FileSeek(int32_t fd, int64_t offset, int32_t whence) {
    int w;
    // whence is translated rather than passed through, so values other than 0, 1 and 2 fail before
    // lseek is reached.
    switch (whence) {
        case 0: w = SEEK_SET; break;
        case 1: w = SEEK_CUR; break;
        case 2: w = SEEK_END; break;
        default: return -1;
    }
    if (fd < 0) return -1;
    off_t r = lseek(fd, static_cast<off_t>(offset), w);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

bool Platform_Stat(const char* path, PlatformStat* out) {
    if (path == nullptr || path[0] == '\0') return false;
    return StatxOrStat(AT_FDCWD, path, 0, out);
}

bool Platform_FStat(int32_t fd, PlatformStat* out) {
    if (fd < 0) return false;
    // AT_EMPTY_PATH with an empty name makes statx or fstatat describe the descriptor itself.
    return StatxOrStat(fd, "", AT_EMPTY_PATH, out);
}

bool Platform_StatAt(int dirfd, const char* name, PlatformStat* out) {
    if (name == nullptr || name[0] == '\0') return false;
    // The first try follows links, so a link normally reports its target.
    if (StatxOrStat(dirfd, name, 0, out)) return true;
    // A dangling symbolic link still describes itself.
    return StatxOrStat(dirfd, name, AT_SYMLINK_NOFOLLOW, out);
}

bool Platform_PathExists(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    struct stat st;
    return stat(path, &st) == 0;
}

bool Platform_SetFileTimes(int32_t fd, const int64_t* modification, const int64_t* access) {
    if (fd < 0) return false;
    struct timespec ts[2];
    // futimens takes access first and modification second. UTIME_OMIT leaves that time unchanged,
    // and a zero tv_nsec stores whole seconds.
    ts[0].tv_sec = access ? static_cast<time_t>(*access) : 0;
    ts[0].tv_nsec = access ? 0 : UTIME_OMIT;
    ts[1].tv_sec = modification ? static_cast<time_t>(*modification) : 0;
    ts[1].tv_nsec = modification ? 0 : UTIME_OMIT;
    return futimens(fd, ts) == 0;
}

bool Platform_MakeDir(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    if (mkdir(path, 0777) == 0) return true;
    // EEXIST counts as success only when the existing entry is a directory; a regular file of that
    // name gives false.
    if (errno != EEXIST) return false;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Platform_IsSymlink(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    struct stat st;
    return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

char* Platform_RealPath(const char* path) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    return realpath(path, nullptr);
}

int32_t Platform_DirOpen(const char* path) {
    if (path == nullptr || path[0] == '\0') return FILE_INVALID;
    int fd;
    do {
        fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return LiftDescriptor(fd);
}

int32_t Platform_DirOpenAt(int32_t dir, const char* name, bool create) {
    if (dir < 0 || name == nullptr || name[0] == '\0') return FILE_INVALID;
    if (create && mkdirat(dir, name, 0777) != 0 && errno != EEXIST) return FILE_INVALID;
    int fd;
    do {
        fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return LiftDescriptor(fd);
}

int32_t Platform_FileCreateAt(int32_t dir, const char* name) {
    if (dir < 0 || name == nullptr || name[0] == '\0') return FILE_INVALID;
    struct stat st;
    // AT_SYMLINK_NOFOLLOW inspects the entry itself, so an existing link is removed rather than
    // its target.
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode) || unlinkat(dir, name, 0) != 0) return FILE_INVALID;
    }
    int fd;
    do {
        // O_EXCL with O_NOFOLLOW makes the open fail instead of reusing or following an entry that
        // appears under the name after the unlink.
        fd = openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return LiftDescriptor(fd);
}

bool Platform_SetFileMode(int32_t fd, uint32_t mode) { return fd >= 0 && fchmod(fd, mode_t(mode)) == 0; }

bool Platform_RemoveDir(const char* path) { return path != nullptr && path[0] != '\0' && rmdir(path) == 0; }

bool Platform_ChangeDir(const char* path) { return path != nullptr && path[0] != '\0' && chdir(path) == 0; }

bool Platform_Unlink(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    // Deleting a file never removes a directory.
    return unlink(path) == 0;
}

bool Platform_Rename(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || from[0] == '\0' || to[0] == '\0') return false;
    return rename(from, to) == 0;
}

size_t Platform_FullPath(const char* path, char* out, size_t size) {
    if (path == nullptr || path[0] == '\0' || out == nullptr || size == 0) return 0;
    std::string full;
    auto isSep = [](char c) { return c == '/' || c == '\\'; };
    // Only a leading "/" or "\" marks the path as absolute; anything else is joined to getcwd.
    if (!isSep(path[0])) {
        std::vector<char> cwd(4096);
        while (getcwd(cwd.data(), cwd.size()) == nullptr) {
            // The buffer doubles from 4096 while getcwd reports ERANGE, and the loop gives up once
            // the buffer passes 1 MiB.
            if (errno != ERANGE || cwd.size() > (1u << 20)) return 0;
            cwd.resize(cwd.size() * 2);
        }
        full = cwd.data();
        full += '/';
    }
    full += path;
    // Fold the parts.
    std::vector<std::string> parts;
    size_t i = 0;
    const size_t n = full.size();
    while (i < n) {
        while (i < n && isSep(full[i])) ++i;
        size_t j = i;
        while (j < n && !isSep(full[j])) ++j;
        if (j > i) {
            std::string part = full.substr(i, j - i);
            if (part == "..") {
                // A ".." above the root is dropped, so "/../a" folds to "/a".
                if (!parts.empty()) parts.pop_back();
            } else if (part != ".") {
                parts.push_back(std::move(part));
            }
        }
        i = j;
    }
    std::string result;
    for (const auto& part : parts) {
        result += '/';
        result += part;
    }
    // Example: "/a/./b/../c/" folds to the parts a and c, and the trailing separator gives
    // "/a/c/". A path of only separators yields "/".
    bool trailing = isSep(full.back());
    if (result.empty() || trailing) result += '/';
    // The output needs room for the terminating NUL as well; a result that would be truncated
    // returns 0 and leaves out unchanged.
    if (result.size() + 1 > size) return 0;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return result.size();
}
