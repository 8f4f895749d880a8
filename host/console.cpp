/*
 * Moves text between a script and the host's console and files. Output bytes go one at a time
 * through PutCharLocked into host->outputBuffer under outputLock, and are drained to the
 * outputChar callback as far as it accepts them. Input keys come from the key queue, which is
 * polled until a key arrives or a stop is requested, and HostSystem_ReadConsoleLine gathers them
 * into lines. HostSystem_ScanText parses a line with a scanf-like format and hands each converted
 * item to a ScanSink. HostSystem_ReadLine reads a line from a file through the read callback.
 */
#include "host/console.h"

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>

#include "host/keyqueue.h"
#include "platform/clock.h"

namespace {

constexpr int32_t kKeyPollMs = 100;
constexpr int64_t kDefaultWidth = 4096;

// The caller must hold outputLock. The byte is queued behind any bytes the callback refused
// earlier, which keeps output in order. A byte is accepted while fewer than
// HOST_OUTPUT_PENDING_MAX are pending, with its NUL at most at index HOST_OUTPUT_PENDING_MAX; once
// the queue is full the call returns -1.
int32_t PutCharLocked(HostSystem* host, uint8_t byte) {
    int32_t n = host->outputCount;
    // A negative count is treated as an empty buffer.
    if (n < 0) n = 0;
    if (n + 2 > HOST_OUTPUT_PENDING_MAX + 1) return -1;
    host->outputBuffer[n] = static_cast<char>(byte);
    host->outputBuffer[n + 1] = '\0';
    host->outputCount = n + 1;
    HostOutputCharFn out = host->callbacks.outputChar;
    // Without a callback the bytes stay queued, so the queue fills up and later calls return -1.
    if (out == nullptr) return 1;
    int32_t taken = 0;
    // The callback is offered bytes from the front until it declines one, and the declined byte
    // and those after it wait for the next call. For example, with 3 bytes queued and the second
    // declined, one byte is taken and two move to the front.
    while (taken < host->outputCount && out(host->callbacks.context, static_cast<uint8_t>(host->outputBuffer[taken]))) {
        ++taken;
    }
    if (taken > 0) {
        const int32_t left = host->outputCount - taken;
        std::memmove(host->outputBuffer, host->outputBuffer + taken, static_cast<size_t>(left));
        host->outputBuffer[left] = '\0';
        host->outputCount = left;
    }
    return 1;
}

inline bool IsSpace(unsigned char c) { return std::isspace(c) != 0; }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t HostSystem_PutChar(HostSystem* host, uint8_t byte) {
    if (host == nullptr) return -1;
    std::lock_guard<PlatformMutex> lock(host->outputLock);
    return PutCharLocked(host, byte);
}

int32_t HostSystem_WriteText(HostSystem* host, const char* text, int32_t length) {
    if (host == nullptr || text == nullptr || length < 0) return 0;
    // A length of 0 means the text is NUL-terminated and is measured with strlen.
    const size_t n = length == 0 ? std::strlen(text) : static_cast<size_t>(length);
    // The lock is held for the whole text, so bytes from other writers cannot fall between its
    // bytes.
    std::lock_guard<PlatformMutex> lock(host->outputLock);
    size_t written = 0;
    for (; written < n; ++written) {
        // A stop request ends the write early. The return is the number of bytes offered before
        // the stop, whatever PutCharLocked returned for them.
        if (HostSystem_StopRequested(host)) break;
        PutCharLocked(host, static_cast<uint8_t>(text[written]));
    }
    // strlen can exceed INT32_MAX, hence the clamp.
    return written > INT32_MAX ? INT32_MAX : static_cast<int32_t>(written);
}

int32_t HostSystem_ReadKey(HostSystem* host) {
    if (host == nullptr || host->inputQueue == nullptr) return -1;
    for (;;) {
        // A -1 from the queue means it is empty. The loop polls every 100 ms and gives up with -1
        // only on a stop request, so without one it waits for a key.
        int32_t key = KeyInputQueue_Pop(host->inputQueue);
        if (key != -1) return key;
        if (HostSystem_StopRequested(host)) return -1;
        Platform_SleepMs(kKeyPollMs);
    }
}

int32_t HostSystem_ReadConsoleLine(HostSystem* host, char* buffer, int32_t size) {
    if (buffer == nullptr || size <= 0) return 0;
    int32_t stored = 0;
    for (;;) {
        const int32_t key = HostSystem_ReadKey(host);
        // A carriage return, a line feed or -1 (no host, no queue, or a stop) ends the line, and
        // none of them is stored.
        if (key == -1 || key == '\n' || key == '\r') break;
        // Keys past size - 1 are read and discarded up to the end of the line; for example, size 4
        // with input hello keeps hel and returns 3.
        if (stored < size - 1) buffer[stored++] = static_cast<char>(key);
    }
    buffer[stored] = '\0';
    return stored;
}

int32_t HostSystem_ScanText(const char* line, const char* format, const ScanSink* sink) {
    // An empty or null format reads nothing, and a null line scans as empty text.
    if (format == nullptr || format[0] == '\0') return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(line != nullptr ? line : "");
    const auto* f = reinterpret_cast<const unsigned char*>(format);
    int32_t stored = 0;
    // An item counts only after the sink accepts it, and its index is the number stored before it;
    // a refusal stops the scan. Without a sink, items are simply counted.
    auto store = [&](char conv, int32_t number, const char* text, int32_t len) {
        if (sink != nullptr && sink->store != nullptr && !sink->store(sink->context, stored, conv, number, text, len)) {
            return false;
        }
        ++stored;
        return true;
    };
    // text is reused for every item, so the pointer given to the sink is valid only during that
    // store call.
    std::string text;
    while (*f != '\0') {
        // A space or tab in the format skips any run of whitespace in both the format and the
        // input, including a run of none.
        if (*f == ' ' || *f == '\t') {
            while (*f != '\0' && IsSpace(*f)) ++f;
            while (*in != '\0' && IsSpace(*in)) ++in;
            continue;
        }
        if (*f != '%') {
            // A literal must equal the next input byte; at the end of the input this fails and the
            // scan stops.
            if (*f != *in) break;
            ++f;
            ++in;
            continue;
        }
        ++f;
        // Without a width, %s and %[ read up to 4096 bytes, %d up to 4096 characters, and %c one
        // byte.
        int64_t width = kDefaultWidth;
        bool hasWidth = false;
        if (*f >= '1' && *f <= '9') {
            hasWidth = true;
            width = 0;
            while (IsDigit(*f)) {
                // Digits past 2^40 are still consumed but no longer grow the width, so a long
                // width cannot overflow.
                if (width < (int64_t{1} << 40)) width = width * 10 + (*f - '0');
                ++f;
            }
        }
        const unsigned char conv = *f;
        if (conv == '\0') break;  // a "%" at the end of the format
        ++f;
        if (conv == 'd') {
            while (*in != '\0' && IsSpace(*in)) ++in;
            // %d reads an optional minus and then digits, with the minus counting toward the
            // width. For example, %2d on -123 stores -1 and leaves 23. A plus sign, or no digit
            // after the minus, stops the scan.
            const unsigned char* p = in;
            int64_t used = 0;
            bool negative = false;
            if (*p == '-') {
                negative = true;
                ++p;
                ++used;
            }
            if (!IsDigit(*p)) break;
            // Digits accumulate modulo 2^32 and the minus is applied by unsigned negation, so a
            // value past the int32 range wraps around.
            uint32_t value = 0;
            while (IsDigit(*p) && used < width) {
                value = value * 10u + static_cast<uint32_t>(*p - '0');
                ++p;
                ++used;
            }
            if (negative) value = 0u - value;
            in = p;
            if (!store('d', static_cast<int32_t>(value), nullptr, 0)) break;
        } else if (conv == 's') {
            while (*in != '\0' && IsSpace(*in)) ++in;
            // %s can match nothing at the end of the input, and an empty string is still stored
            // and counted.
            const unsigned char* b = in;
            while (*in != '\0' && !IsSpace(*in) && in - b < width) ++in;
            text.assign(reinterpret_cast<const char*>(b), static_cast<size_t>(in - b));
            if (!store('s', 0, text.c_str(), static_cast<int32_t>(text.size()))) break;
        } else if (conv == 'c') {
            // %c skips no whitespace and needs all n bytes; if fewer are left, the scan stops
            // without storing.
            const int64_t n = hasWidth ? width : 1;
            int64_t avail = 0;
            while (avail < n && in[avail] != '\0') ++avail;
            if (avail < n) break;
            text.assign(reinterpret_cast<const char*>(in), static_cast<size_t>(n));
            in += n;
            if (!store('c', 0, text.c_str(), static_cast<int32_t>(n))) break;
        } else if (conv == '[') {
            bool member[256] = {};
            bool negated = false;
            if (*f == '^') {
                negated = true;
                ++f;
            }
            bool first = true;
            // A ']' right after '[' or '^' is a member rather than the end of the set. A '-' at
            // the start or just before ']' is a plain member.
            while (*f != '\0' && (first || *f != ']')) {
                first = false;
                const unsigned char lo = *f++;
                if (*f == '-' && f[1] != '\0' && f[1] != ']') {
                    // Bounds compare as signed bytes against the unsigned input byte.
                    const int slo = static_cast<signed char>(lo);
                    const int shi = static_cast<signed char>(f[1]);
                    for (int c = 0; c < 256; ++c) {
                        if (slo <= c && c <= shi) member[c] = true;
                    }
                    f += 2;
                } else {
                    member[lo] = true;
                }
            }
            // A set with no closing ']' uses up the rest of the format.
            if (*f == ']') ++f;
            // member[c] != negated keeps bytes inside the set, or outside it after '^'. As with
            // %s, an empty match is still stored.
            const unsigned char* b = in;
            while (*in != '\0' && member[*in] != negated && in - b < width) ++in;
            text.assign(reinterpret_cast<const char*>(b), static_cast<size_t>(in - b));
            if (!store('[', 0, text.c_str(), static_cast<int32_t>(text.size()))) break;
        } else {
            // Any other conversion, such as %%, matches its own character in the input.
            if (conv != *in) break;
            ++in;
        }
    }
    return stored;
}

int32_t HostSystem_ScanFormat(HostSystem* host, const char* format, const ScanSink* sink) {
    char line[HOST_CONSOLE_LINE_SIZE];
    // The line's length is ignored; a line longer than the buffer is cut, and its rest is
    // discarded by the read.
    HostSystem_ReadConsoleLine(host, line, sizeof(line));
    return HostSystem_ScanText(line, format, sink);
}

int32_t HostSystem_ReadLine(HostSystem* host, int32_t file, char* buffer, int32_t size) {
    // buffer must hold size + 1 bytes, since up to size characters are stored and then a NUL at
    // index stored.
    if (host == nullptr || host->callbacks.read == nullptr) return -1;
    if (buffer == nullptr || size < 0) return 0;
    int32_t stored = 0;
    while (stored < size) {
        if (HostSystem_StopRequested(host)) break;
        char c;
        // Reads one byte per call. A short or failed read ends the line like a line feed, and
        // carriage returns are dropped so CRLF and LF lines read the same.
        if (host->callbacks.read(host->callbacks.context, file, &c, 1) != 1) break;
        if (c == '\r') continue;
        if (c == '\n') break;
        buffer[stored++] = c;
    }
    buffer[stored] = '\0';
    return stored;
}
