// The buffer-or-file record behind the default sinks (and the FTP client's
// default source), and the shapes of the transfer callbacks that the FTP and
// HTTP clients hand received (or take sent) bytes through.
#pragma once

#include <cstdint>

// Sink: takes `count` received bytes; a count of 0 or less is the end of the
// transfer (0: the peer ended it, negative: a receive failed). Returns the
// bytes taken; 0 or less ends the transfer.
using TransferSinkCallback = int32_t (*)(void* context, const char* bytes, int32_t count);
// Source: places at most `room` bytes to send into `buffer`; 0 or less ends
// the upload.
using TransferSourceCallback = int32_t (*)(void* context, char* buffer, int32_t room);

struct TransferSink {
    uint8_t toFile = 0;           // 1: file mode, 0: buffer mode
    char* fileName = nullptr;     // file mode: the local file (owned)
    int32_t file = -1;            // file mode: the open file, -1 when none
    char* buffer = nullptr;       // sink: collected bytes (owned, NUL-terminated)
    uint64_t position = 0;        // source: bytes handed out
    uint64_t length = 0;          // sink: bytes collected or written
};
