// Transfer callbacks and records shared by the FTP and HTTP clients.
//
// A transfer moves bytes between a data connection and a pair of callbacks:
//
//   sink   (context, bytes, count) -> int32: takes one received piece. After
//          the last piece it is called once more, the end call: count 0 when
//          the peer ended the data normally, a negative count when a receive
//          failed. A result of 0 or less ends the transfer; a positive one is
//          added to the transfer's total.
//   source (context, buffer, room) -> int32: places up to `room` bytes to send
//          into the buffer; 0 or less ends the upload.
//
// A transfer that stops early (a wait expired, the script was stopped) makes
// no end call: whoever set the record up then calls its Finish function, which
// drops what an unfinished download wrote.
//
// Local files are never written in place: a download goes to a temporary file
// beside the target (host/file_replace.h) that replaces the target only at the
// end call with count 0. A failed or unfinished
// download leaves neither a partial file nor a changed target behind.
#pragma once

#include <cstddef>
#include <cstdint>

class HostSystem;

using TransferSinkFn = int32_t (*)(void* context, const char* bytes, int32_t count);
using TransferSourceFn = int32_t (*)(void* context, char* buffer, int32_t room);

// Collected bytes stay below 2^31 (a script string holds at most that many).
constexpr uint64_t kTransferBufferLimit = 0x7FFFFFFFu - 1;

// The buffer-or-file record of a client's default sink and source (the HTTP
// client's body sink derives from it). Zeroed with TransferSink_Init.
struct TransferSink {
    uint8_t toFile = 0;        // 1: file mode, 0: buffer mode
    char* fileName = nullptr;  // file mode: the local file (owned, malloc)
    int32_t file = -1;         // file mode: the open (temporary) file, -1 none
    // Buffer mode: the sink's collected bytes (owned, malloc, always followed
    // by a NUL once anything was collected) or the source's data (the
    // caller's, not owned).
    char* buffer = nullptr;
    uint64_t position = 0;  // bytes the source has handed out
    uint64_t length = 0;    // sink: bytes collected or written; source: bytes available

    // Beyond the shared fields:
    uint64_t capacity = 0;                  // bytes allocated behind `buffer` (sink)
    uint64_t limit = kTransferBufferLimit;  // most bytes the sink may collect
    uint8_t failed = 0;        // the sink could not keep a piece (no memory, over the limit, a write failed)
    char* tempName = nullptr;  // file mode sink: the temporary file being written (owned)
};

// Zeroes the record (buffer mode, no file); frees nothing.
void TransferSink_Init(TransferSink* sink);
// Frees an owned buffer, drops an unfinished download, closes an open file and
// frees the names; the record is then as after TransferSink_Init (its limit
// kept). `ownsBuffer`: whether `buffer` is the sink's (false for a source's
// data).
void TransferSink_Clear(TransferSink* sink, bool ownsBuffer);
// Buffer mode sink step: appends n bytes (the buffer grows geometrically and
// stays NUL-terminated). n, or -1 (and `failed` set) when the limit would be
// passed or memory runs out; nothing is appended then.
int32_t TransferSink_Append(TransferSink* sink, const char* bytes, int32_t n);
// Buffer mode sink: makes room for `bytes` collected bytes in all (at most
// the limit) and the NUL behind them, exactly; a large block is asked for in
// huge pages (a hint). False when memory cannot be had (nothing changes).
bool TransferSink_Reserve(TransferSink* sink, uint64_t bytes);
// Buffer mode sink: room for at least `n` more bytes, grown geometrically
// (at most the limit). The bytes free behind the collected ones, which a
// receive may fill in place (then add them to `length` and write the NUL):
// fewer than n near the limit, 0 when the limit is reached or memory cannot
// be had.
uint64_t TransferSink_Grow(TransferSink* sink, uint64_t n);
// Hands the collected buffer to the caller (free() it): the record no longer
// owns it. Null when nothing was collected.
char* TransferSink_TakeBuffer(TransferSink* sink);
// File mode sink over plain files: n > 0 writes (the temporary file is made
// at the first piece), n == 0 puts the finished file in place, n < 0 drops it.
// The result follows the sink shape: n, or -1 when the file cannot be made or
// written (the download is dropped and `failed` set).
int32_t TransferSink_WriteFile(TransferSink* sink, const char* bytes, int32_t n);
// After a transfer: drops a download that got no end call.
void TransferSink_Finish(TransferSink* sink);

// The record of the file sink and source of the builtins: a local file reached
// through the interpreter's host. Made on the builtin's stack for one call.
struct HostFileTransfer {
    const char* fileName = nullptr;  // the local path (the builtin's)
    int32_t hostFile = -1;           // open host file, -1 none (opened at first use)
    HostSystem* host = nullptr;
    uint64_t position = 0;     // source: bytes read so far
    uint64_t length = 0;       // sink: bytes written so far (0 again when the download is dropped);
                               // source: the file's size once it is open
    char* tempName = nullptr;  // sink: the temporary file being written (owned)
    uint8_t failed = 0;        // sink: the file could not be made, written or put in place
};

// Sets the record up for one transfer of `fileName` through `host`.
void HostFileTransfer_Init(HostFileTransfer* record, HostSystem* host, const char* fileName);
// The sink (context: a HostFileTransfer): writes through the host into the
// temporary file; the end call with 0 puts it in place of the named file, a
// negative one drops it.
int32_t HostFileTransfer_Write(void* record, const char* bytes, int32_t count);
// Opens the named file for reading ahead of an upload (the source would at
// its first call): false when it cannot be opened or its size be read.
bool HostFileTransfer_Open(HostFileTransfer* record);
// The source (context: a HostFileTransfer): reads the named file through the
// host; -1 when it cannot be opened.
int32_t HostFileTransfer_Read(void* record, char* buffer, int32_t room);
// After the transfer: closes a file still open and drops a download that got
// no end call (its length becomes 0).
void HostFileTransfer_Finish(HostFileTransfer* record);

// The clients' trace: printf to standard output (flushed at once) while
// `verbose` (the client's verbose flag) is set.
void Net_Trace(bool verbose, const char* format, ...) __attribute__((format(printf, 2, 3)));
