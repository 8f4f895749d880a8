/*
 * Implements the two transfer records: TransferSink collects received bytes in a growing malloc
 * buffer or writes them into a temporary file through plain file calls, and HostFileTransfer reads
 * or writes a local file through the interpreter's HostSystem. Both file sinks run the same
 * sequence: the first positive piece creates a temporary file named after the target, later pieces
 * append to it, and the end call with count 0 moves it over the target. A negative end call, a
 * short write, a failed placement or a Finish without an end call unlinks it instead. Once
 * `failed` is set, later pieces give -1 instead of starting a new file. The host record also
 * serves as a source, opened at first use and read up to the size measured then.
 */
#include "net/transfer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/file_replace.h"
#include "host/filesys.h"
#include "host/hostsystem.h"
#include "platform/fileio.h"

namespace {

// Nulling the pointer lets the end call, Finish and Clear all free the same name without freeing
// it twice.
void FreeText(char** text) {
    std::free(*text);
    *text = nullptr;
}

}  // namespace

// ---- the default record ----

void TransferSink_Init(TransferSink* sink) {
    // Only the limit survives, so a limit the caller set holds across Clear.
    const uint64_t limit = sink->limit;
    *sink = TransferSink{};
    sink->limit = limit;
}

void TransferSink_Clear(TransferSink* sink, bool ownsBuffer) {
    if (ownsBuffer) std::free(sink->buffer);
    sink->buffer = nullptr;
    // Finish closes and unlinks an unfinished temporary file and sets `file` to -1, so the close
    // below only reaches a file that had no temporary name.
    TransferSink_Finish(sink);
    if (sink->file >= 0) File_Close(sink->file);
    FreeText(&sink->fileName);
    TransferSink_Init(sink);
}

bool TransferSink_Reserve(TransferSink* sink, uint64_t bytes) {
    // The request is clamped to the limit and one byte is added for the NUL: with limit 100, a
    // request for 150 allocates 101 bytes.
    if (bytes > sink->limit) bytes = sink->limit;
    // The buffer never shrinks; a failed realloc leaves the old block and its bytes in place.
    if (bytes + 1 <= sink->capacity) return true;
    char* grown = static_cast<char*>(std::realloc(sink->buffer, size_t(bytes + 1)));
    if (!grown) return false;
    sink->buffer = grown;
    sink->capacity = bytes + 1;
    // A large body is written once, front to back: huge pages spare the
    // kernel most of its page faults (a hint; nothing depends on it). The
    // hint covers every page of the block, so that the block stays one
    // mapping that the next growth can move without a copy.
    constexpr uint64_t kLarge = 4u << 20;
    if (bytes >= kLarge) {
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t from = uintptr_t(grown) & ~(page - 1);
        // The range is widened to whole pages: with 4096-byte pages, a block at 0x10010 of
        // 0x400001 bytes gives 0x10000 to 0x411000. The madvise result is ignored.
        const uintptr_t to = (uintptr_t(grown) + size_t(bytes) + 1 + page - 1) & ~(page - 1);
        madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_HUGEPAGE);
    }
    return true;
}

uint64_t TransferSink_Grow(TransferSink* sink, uint64_t n) {
    if (sink->length + n + 1 > sink->capacity) {
        // Doubling keeps the moves linear in the bytes collected (a large
        // block grows by remapping, without a copy).
        const uint64_t doubled = std::max<uint64_t>(sink->capacity * 2, 4096);
        // From an empty sink, 10 bytes reserve max(4096, 10) = 4096, so capacity becomes 4097.
        // Near the limit Reserve clamps, so the room returned can fall short of n.
        if (!TransferSink_Reserve(sink, std::max(doubled, sink->length + n))) return 0;
    }
    // One byte of the capacity is held back for the NUL.
    return sink->capacity > sink->length + 1 ? sink->capacity - 1 - sink->length : 0;
}

int32_t TransferSink_Append(TransferSink* sink, const char* bytes, int32_t n) {
    if (n <= 0) return n;
    const uint64_t needed = sink->length + uint64_t(n);
    // Both checks come before the copy, so a refused piece adds nothing.
    if (needed > sink->limit || TransferSink_Grow(sink, uint64_t(n)) < uint64_t(n)) {
        sink->failed = 1;
        return -1;
    }
    std::memcpy(sink->buffer + sink->length, bytes, size_t(n));
    sink->length = needed;
    sink->buffer[needed] = 0;
    return n;
}

char* TransferSink_TakeBuffer(TransferSink* sink) {
    char* buffer = sink->buffer;
    sink->buffer = nullptr;
    // With capacity 0, the next Grow reallocates from null instead of writing into the block now
    // held by the caller.
    sink->capacity = 0;
    return buffer;
}

int32_t TransferSink_WriteFile(TransferSink* sink, const char* bytes, int32_t n) {
    if (n <= 0) {
        // The end call: the finished download replaces the target; a failed
        // one is dropped.
        if (sink->file >= 0 && sink->tempName) {
            File_Close(sink->file);
            sink->file = -1;
            // A failed rename at count 0 marks the sink failed; a negative end call drops the file
            // without setting `failed`. An end call that came before any piece creates no file and
            // leaves the target unchanged.
            if (n < 0 || !Platform_Rename(sink->tempName, sink->fileName)) {
                if (n == 0) sink->failed = 1;
                Platform_Unlink(sink->tempName);
                sink->length = 0;
            }
            FreeText(&sink->tempName);
        }
        FreeText(&sink->fileName);
        return n;
    }
    if (sink->file < 0) {
        // Starting a fresh temporary file after a failure would lose the earlier pieces.
        if (sink->failed) return -1;
        sink->tempName = HostFile_TempName(sink->fileName);
        sink->file = sink->tempName ? File_Open(sink->tempName, FILE_OPEN_CREATE) : -1;
        if (sink->file < 0) {
            FreeText(&sink->tempName);
            sink->failed = 1;
            return -1;
        }
    }
    const int32_t written = File_Write(sink->file, bytes, n);
    if (written != n) {
        // A short write loses bytes: the download cannot complete.
        File_Close(sink->file);
        sink->file = -1;
        Platform_Unlink(sink->tempName);
        FreeText(&sink->tempName);
        sink->length = 0;
        sink->failed = 1;
        return -1;
    }
    sink->length += uint64_t(written);
    return written;
}

void TransferSink_Finish(TransferSink* sink) {
    // The end call frees `tempName`, so only a download that never got one is dropped here.
    if (sink->tempName) {
        if (sink->file >= 0) File_Close(sink->file);
        sink->file = -1;
        Platform_Unlink(sink->tempName);
        FreeText(&sink->tempName);
        sink->length = 0;
    }
}

// ---- the host file record ----

void HostFileTransfer_Init(HostFileTransfer* record, HostSystem* host, const char* fileName) {
    *record = HostFileTransfer{};
    record->host = host;
    // The name pointer is kept, not copied: it must outlive the transfer.
    record->fileName = fileName;
}

namespace {

void DropDownload(HostFileTransfer* r) {
    if (r->hostFile != HOST_INVALID_FILE) HostSystem_CloseFile(r->host, r->hostFile);
    r->hostFile = HOST_INVALID_FILE;
    if (r->tempName) HostSystem_Unlink(r->host, r->tempName);
    FreeText(&r->tempName);
    r->length = 0;
}

}  // namespace

int32_t HostFileTransfer_Write(void* context, const char* bytes, int32_t count) {
    HostFileTransfer* r = static_cast<HostFileTransfer*>(context);
    if (count <= 0) {
        if (r->hostFile != HOST_INVALID_FILE) {
            HostSystem_CloseFile(r->host, r->hostFile);
            r->hostFile = HOST_INVALID_FILE;
            // When placement fails, DropDownload frees the name, and the FreeText below then frees
            // nothing.
            if (count < 0 || !HostFile_PlaceTemp(r->host, r->tempName, r->fileName)) {
                if (count == 0) r->failed = 1;
                DropDownload(r);
            }
            FreeText(&r->tempName);
        }
        return count;
    }
    if (r->hostFile == HOST_INVALID_FILE) {
        if (r->failed) return -1;
        r->tempName = HostFile_TempName(r->fileName);
        const int32_t file =
            r->tempName ? HostSystem_OpenFile(r->host, r->tempName, HOST_OPEN_CREATE) : HOST_INVALID_FILE;
        // A null temporary name reaches this check as HOST_INVALID_FILE and fails with it.
        if (HostSystem_IsFileFailed(r->host, file)) {
            FreeText(&r->tempName);
            r->failed = 1;
            return -1;
        }
        r->hostFile = file;
    }
    const int32_t written = HostSystem_WriteFile(r->host, r->hostFile, bytes, count);
    if (written != count) {
        DropDownload(r);
        r->failed = 1;
        return -1;
    }
    r->length += uint64_t(written);
    return written;
}

bool HostFileTransfer_Open(HostFileTransfer* r) {
    if (r->hostFile != HOST_INVALID_FILE) return true;
    if (!r->fileName || !*r->fileName) return false;
    const int32_t file = HostSystem_OpenFile(r->host, r->fileName, HOST_OPEN_READ);
    if (HostSystem_IsFileFailed(r->host, file)) return false;
    const int64_t size = HostSystem_FileLength(r->host, file);
    // Closing here keeps a failed size query from leaving the handle open.
    if (size < 0) {
        HostSystem_CloseFile(r->host, file);
        return false;
    }
    r->hostFile = file;
    r->length = uint64_t(size);
    r->position = 0;
    return true;
}

int32_t HostFileTransfer_Read(void* context, char* buffer, int32_t room) {
    HostFileTransfer* r = static_cast<HostFileTransfer*>(context);
    if (room <= 0) return room;
    // A file closed after being read (position above 0) gives -1 rather than being reopened at
    // byte 0.
    if (r->hostFile == HOST_INVALID_FILE && (r->position > 0 || !HostFileTransfer_Open(r))) return -1;
    // With length 10, position 8 and room 4096, only 2 bytes are asked for.
    const uint64_t left = r->length > r->position ? r->length - r->position : 0;
    const int32_t count = int32_t(std::min<uint64_t>(uint64_t(room), left));
    const int32_t got = count > 0 ? HostSystem_ReadFile(r->host, r->hostFile, buffer, count) : 0;
    // At the measured end (count 0) or on a read error, the file is closed and 0 or the error ends
    // the upload.
    if (got <= 0) {
        HostSystem_CloseFile(r->host, r->hostFile);
        r->hostFile = HOST_INVALID_FILE;
        return got;
    }
    r->position += uint64_t(got);
    return got;
}

void HostFileTransfer_Finish(HostFileTransfer* r) {
    // A remaining temporary name marks an unfinished download; otherwise only a source file may
    // still be open.
    if (r->tempName) {
        DropDownload(r);
    } else if (r->hostFile != HOST_INVALID_FILE) {
        HostSystem_CloseFile(r->host, r->hostFile);
        r->hostFile = HOST_INVALID_FILE;
    }
}

void Net_Trace(bool verbose, const char* format, ...) {
    if (!verbose) return;
    va_list ap;
    va_start(ap, format);
    std::vprintf(format, ap);
    va_end(ap);
    std::fflush(stdout);
}
