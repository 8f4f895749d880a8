// The printf-style format engine of the builtin library and its output sinks.
//
// Format_Write walks a format text: plain bytes and escapes are written as
// they come, and each two-byte conversion ("%c", "%d", "%u", "%x", "%b", "%D",
// "%f", "%s", "%%") takes its argument from a FormatArgSource and writes its
// text. There are no widths, precisions or flags. Every piece of output goes at
// once to a FormatSink; the engine's result is the sum of what the sink
// returned.
//
// In a running script the argument source is the tail of the builtin's
// argument list (BuiltinTailSource in builtins/format_script.h);
// anything else (tests, other embedders) can feed ready values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "numeric/bigfloat.h"

class HostSystem;

// Receives one piece of output: `length` bytes at `text` (NUL bytes may be
// among them). The result is added to the engine's count.
using FormatSink = int32_t (*)(void* context, const char* text, int32_t length);

// One argument as the engine sees it.
struct FormatArg {
    uint8_t tag = 0;                   // ValueType of the argument
    const char* bytes = nullptr;       // string: its bytes (may hold NUL bytes)
    int32_t length = 0;                // string: its byte length
    const BigFloat* number = nullptr;  // integer and real types: the number
};

// Where the arguments come from. Next() is called once per conversion that
// takes an argument (every one but "%%"); Release() once after each argument
// that Next() delivered, when its text has been written.
class FormatArgSource {
public:
    virtual ~FormatArgSource() = default;
    // Delivers the next argument; false when there is none or it has no value.
    virtual bool Next(FormatArg* arg) = 0;
    virtual void Release() {}
};

// Flags of Format_Write.
enum : uint32_t {
    // Runs of plain bytes go to the sink as one piece instead of one piece per
    // byte. Only for sinks whose result for a run equals the sum of their
    // results for its bytes (the console and string sinks).
    FORMAT_JOIN_PLAIN = 1,
};

// Walks the NUL-terminated format. `radix` is the interpreter's radix (used by
// "%D" and "%f"). Returns the sum of the sink's results, or 0 when a
// conversion met an argument it cannot take (no value, or a type the
// conversion does not accept); pieces already handed to the sink stay written
// and no further argument is taken. A null or empty format gives 0 and calls
// the sink never.
int32_t Format_Write(FormatArgSource* args, const char* format, int32_t radix, FormatSink sink, void* context,
                     uint32_t flags = 0);

// ---- sinks ---------------------------------------------------------------------

// Console output: `context` is the HostSystem (or null, which gives 0). Returns
// the number of bytes handed to the console (fewer when the stop flag is set).
int32_t Printf_ConsoleSink(void* context, const char* text, int32_t length);

// A growing byte string: `text` is null until the first piece arrives and is
// always followed by one NUL byte. The owner frees it with StringSinkBuffer_Free.
struct StringSinkBuffer {
    char* text = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;  // bytes allocated (length + 1 at least, once text is set)
};
void StringSinkBuffer_Free(StringSinkBuffer* buffer);
// Appends the piece; returns its length, or 0 when memory runs out (the buffer
// keeps what it held).
int32_t Sprintf_StringSink(void* context, const char* text, int32_t length);

// A host file: the file handle of a file handle value and the host.
struct FileSinkContext {
    int32_t file = -1;
    HostSystem* host = nullptr;
};
// HostSystem_WriteFile of the piece: the bytes written, or -1 when the write
// fails; 0 with a null host.
int32_t Fprintf_FileSink(void* context, const char* text, int32_t length);
