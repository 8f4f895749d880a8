// Console side of the HostSystem: output collected byte by byte and handed to
// the outputChar callback, keyboard input from the key queue (one key, a line,
// or through a small scanf engine), and a line reader over a host file.
#pragma once

#include <cstdint>

#include "host/hostsystem.h"

// Appends one byte to the output buffer and offers the pending bytes, oldest
// first, to outputChar until it refuses one. 1, or -1 when the buffer already
// holds HOST_OUTPUT_PENDING_MAX bytes and the byte was dropped.
int32_t HostSystem_PutChar(HostSystem* host, uint8_t byte);
// Writes length bytes (0: up to the NUL; a null text writes nothing) through
// HostSystem_PutChar, stopping early when the stop flag is set. Returns the
// number of bytes handed over (bytes that found the buffer full are lost).
int32_t HostSystem_WriteText(HostSystem* host, const char* text, int32_t length);

// The next key (0 to 255), waiting for it in 100-millisecond steps; -1 when the
// host has no input queue, or when the stop flag is set while the queue is empty.
int32_t HostSystem_ReadKey(HostSystem* host);
// One line of keys without its end (line feed or carriage return), stored up
// to size - 1 bytes and NUL-terminated; keys beyond that are dropped until the
// line ends. Reading also ends when HostSystem_ReadKey gives -1 (stop flag set
// or no queue). Returns the number of bytes stored.
constexpr int32_t HOST_CONSOLE_LINE_SIZE = 4096;
int32_t HostSystem_ReadConsoleLine(HostSystem* host, char* buffer, int32_t size);

// Where the scan engine puts what it reads. The interpreter supplies a sink
// that assigns each item to its variable.
//   index: the item's number (from 0); conversion: 'd', 's', 'c' or '[';
//   number: the value of a 'd' item; text/length: the bytes of the others
//   (NUL-terminated for 's' and '[', exactly `length` bytes for 'c').
// Returning false ends the scan without counting the item.
typedef bool (*ScanStoreFn)(void* context, int32_t index, char conversion, int32_t number, const char* text,
                            int32_t length);
struct ScanSink {
    void* context;
    ScanStoreFn store;
};

// The scanf engine over one line: blanks and tabs in the format skip white
// space; %d (optional "-", 32-bit wrapping), %s, %c (exactly the width, 1 by
// default) and %[set] (with "^", ranges and a leading "]"), each with an
// optional width (4096 without one); any other byte must match the input.
// Returns the number of items stored (a null sink only counts).
int32_t HostSystem_ScanText(const char* line, const char* format, const ScanSink* sink);
// Reads one console line (HOST_CONSOLE_LINE_SIZE bytes) and scans it.
int32_t HostSystem_ScanFormat(HostSystem* host, const char* format, const ScanSink* sink);

// One line of a host file read through the read callback one byte at a time:
// carriage returns dropped, a line feed ends it (not stored); at most size
// bytes, then a NUL (the buffer holds size + 1 bytes). Returns the bytes
// stored (0 at the end of the file), or -1 when the read slot is empty. The
// stop flag ends the line early.
int32_t HostSystem_ReadLine(HostSystem* host, int32_t file, char* buffer, int32_t size);
