#include "builtins/format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/console.h"
#include "host/hostsystem.h"
#include "interp/types.h"
#include "interp/value.h"

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// The digits of m in the radix (10 or 16, lower case), ending at end: where
// they start. What "%u" and "%x" of C's printf write for an unsigned value.
char* UnsignedDigits(uint64_t m, unsigned radix, char* end) {
    char* p = end;
    do {
        *--p = "0123456789abcdef"[m % radix];
        m /= radix;
    } while (m);
    return p;
}

// "%d", "%u" and "%x" of a 32-bit value, as C's printf writes them, into
// buf (16 bytes): the length written.
int DecimalText(int32_t v, char* buf) {
    char digits[16];
    char* end = digits + sizeof digits;
    char* p = UnsignedDigits(v < 0 ? uint64_t(0) - uint64_t(int64_t(v)) : uint64_t(v), 10, end);
    if (v < 0) *--p = '-';
    const int n = int(end - p);
    std::memcpy(buf, p, size_t(n));
    return n;
}
int UnsignedText(uint32_t v, unsigned radix, char* buf) {
    char digits[16];
    char* end = digits + sizeof digits;
    const char* p = UnsignedDigits(v, radix, end);
    const int n = int(end - p);
    std::memcpy(buf, p, size_t(n));
    return n;
}

// Writes a number's text as the numeric engine makes it: measured first, then
// written into a buffer of exactly that size. A text of length 0 or less, or
// one whose buffer cannot be had, writes nothing.
int32_t WriteEngineText(const BigFloat& x, int radix, bool integerText, FormatSink sink, void* context) {
    // A small integer (whatever the text asked for: an integer has no point)
    // in radix 2, 10 or 16 is written from its 64-bit number, as the engine
    // writes it: a minus for sign -1 (a zero included), then the digits, upper
    // case.
    int64_t k;
    if ((radix == 10 || radix == 16 || radix == 2) && !Value_GeneralPathOnly() &&
        Value_SmallInteger(static_cast<const BigInteger&>(x), &k)) {
        char digits[72];
        char* end = digits + sizeof digits;
        char* p = end;
        uint64_t m = k < 0 ? uint64_t(0) - uint64_t(k) : uint64_t(k);
        do {
            *--p = "0123456789ABCDEF"[m % unsigned(radix)];
            m /= unsigned(radix);
        } while (m);
        if (x.sign < 0) *--p = '-';
        return sink(context, p, int(end - p));
    }
    const int measured =
        integerText ? BigFloat_ToIntegerText(x, nullptr, radix) : BigFloat_ToText(x, nullptr, radix, -1);
    if (measured <= 0) return 0;
    char local[512];
    char* buf = local;
    if (measured >= int(sizeof local)) {
        buf = static_cast<char*>(std::calloc(size_t(measured) + 1, 1));
        if (!buf) return 0;
    } else {
        std::memset(local, 0, size_t(measured) + 1);
    }
    const int written = integerText ? BigFloat_ToIntegerText(x, buf, radix) : BigFloat_ToText(x, buf, radix, -1);
    int32_t result = 0;
    if (written > 0) result = sink(context, buf, written <= measured ? written : measured);
    if (buf != local) std::free(buf);
    return result;
}

// The text of one conversion for an argument. False when the argument's type
// is not accepted by the conversion.
bool WriteConversion(char conv, const FormatArg& arg, int32_t radix, FormatSink sink, void* context, int32_t* total) {
    const int tag = arg.tag;
    const bool integer = Type_IsInteger(tag);
    const bool real = Type_IsReal(tag);
    if ((integer || real) && !arg.number) return false;
    char buf[16];
    switch (conv) {
        case 'c': {
            if (!integer) return false;
            const char c = char(BigFloat_ToChar(*arg.number));
            *total += sink(context, &c, 1);
            return true;
        }
        case 'd': {
            if (!integer && !real) return false;
            int64_t k;  // (a small integer in range is its own 32-bit value)
            const bool small = !Value_GeneralPathOnly() &&
                               Value_SmallInteger(static_cast<const BigInteger&>(*arg.number), &k) && k >= INT32_MIN &&
                               k <= INT32_MAX;
            const int n = DecimalText(small ? int32_t(k) : int32_t(BigFloat_ToInt(*arg.number)), buf);
            *total += sink(context, buf, n);
            return true;
        }
        case 'u': {
            if (!integer && !real) return false;
            const int n = UnsignedText(uint32_t(BigFloat_ToUInt(*arg.number)), 10, buf);
            *total += sink(context, buf, n);
            return true;
        }
        case 'x':
            if (tag == VT_CHAR || tag == VT_BYTE) {
                const int n = UnsignedText(uint32_t(BigFloat_ToUChar(*arg.number)), 16, buf);
                *total += sink(context, buf, n);
                return true;
            }
            if (integer) {
                *total += WriteEngineText(*arg.number, 16, true, sink, context);
                return true;
            }
            if (real) {
                *total += WriteEngineText(*arg.number, 16, false, sink, context);
                return true;
            }
            return false;
        case 'b':
            if (integer) {
                *total += WriteEngineText(*arg.number, 2, true, sink, context);
                return true;
            }
            if (real) {
                *total += WriteEngineText(*arg.number, 2, false, sink, context);
                return true;
            }
            return false;
        case 'D':
            if (!integer) return false;
            *total += WriteEngineText(*arg.number, radix, true, sink, context);
            return true;
        case 'f':
            if (integer) {
                *total += WriteEngineText(*arg.number, radix, true, sink, context);
                return true;
            }
            if (real) {
                *total += WriteEngineText(*arg.number, radix, false, sink, context);
                return true;
            }
            return false;
        case 's':
            if (tag != VT_STRING) return false;
            if (arg.length > 0 && arg.bytes) *total += sink(context, arg.bytes, arg.length);
            return true;
        default: return false;
    }
}

bool IsConversion(unsigned char c) {
    switch (c) {
        case 'c':
        case 'd':
        case 'u':
        case 'x':
        case 'b':
        case 'D':
        case 'f':
        case 's': return true;
        default: return false;
    }
}

}  // namespace

int32_t Format_Write(FormatArgSource* args, const char* format, int32_t radix, FormatSink sink, void* context,
                     uint32_t flags) {
    if (!format || !sink) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(format);
    int32_t total = 0;
    const bool join = (flags & FORMAT_JOIN_PLAIN) != 0;

    while (*p) {
        const unsigned char c = *p;
        if (c != '%' && c != '\\') {
            if (join) {
                const size_t run = std::strcspn(reinterpret_cast<const char*>(p), "%\\");
                total += sink(context, reinterpret_cast<const char*>(p), int32_t(run));
                p += run;
            } else {
                total += sink(context, reinterpret_cast<const char*>(p), 1);
                ++p;
            }
            continue;
        }

        if (c == '%') {
            const unsigned char conv = p[1];
            if (conv == 0) break;  // a lone "%" at the end
            p += 2;
            if (conv == '%') {
                total += sink(context, "%", 1);
                continue;
            }
            if (!IsConversion(conv)) continue;  // "%5d" and the like: both bytes dropped
            FormatArg arg;
            if (!args || !args->Next(&arg)) return 0;
            const bool ok = WriteConversion(char(conv), arg, radix, sink, context, &total);
            args->Release();
            if (!ok) return 0;
            continue;
        }

        // An escape.
        const unsigned char e = p[1];
        if (e == 0) break;  // a "\" at the end
        char out;
        switch (e) {
            case 'b':
                out = 0x08;
                p += 2;
                break;
            case 'n':
                out = 0x0A;
                p += 2;
                break;
            case 'r':
                out = 0x0D;
                p += 2;
                break;
            case 't':
                out = 0x09;
                p += 2;
                break;
            case 'x':
            case 'X': {
                if (p[2] == 0 || p[3] == 0) return total;  // cut short by the end
                char hex[3] = {char(p[2]), char(p[3]), 0};
                out = char(std::strtol(hex, nullptr, 16) & 0xFF);
                p += 4;
                break;
            }
            case '0': {
                char num[4] = {};
                int n = 0;
                const unsigned char* q = p + 2;
                while (n < 3 && IsDigit(q[n])) {
                    num[n] = char(q[n]);
                    ++n;
                }
                out = char(std::strtol(num, nullptr, 10) & 0xFF);
                p = q + n;
                break;
            }
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9': {
                // The digit, the byte after it whatever it is, then up to two digits.
                if (p[2] == 0) return total;  // cut short by the end
                char num[5] = {char(e), char(p[2]), 0, 0, 0};
                int n = 2;
                const unsigned char* q = p + 3;
                if (IsDigit(q[0])) {
                    num[n++] = char(q[0]);
                    if (IsDigit(q[1])) num[n++] = char(q[1]);
                }
                out = char(std::strtol(num, nullptr, 10) & 0xFF);
                p += 1 + n;
                break;
            }
            default:
                // "\a", "\e", "\\", "\"" ...: nothing is written.
                p += 2;
                continue;
        }
        total += sink(context, &out, 1);
    }
    return total;
}

// ---- sinks ---------------------------------------------------------------------

int32_t Printf_ConsoleSink(void* context, const char* text, int32_t length) {
    if (!context || length <= 0) return 0;
    return HostSystem_WriteText(static_cast<HostSystem*>(context), text, length);
}

void StringSinkBuffer_Free(StringSinkBuffer* buffer) {
    if (!buffer) return;
    std::free(buffer->text);
    buffer->text = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
}

int32_t Sprintf_StringSink(void* context, const char* text, int32_t length) {
    StringSinkBuffer* b = static_cast<StringSinkBuffer*>(context);
    if (!b || length <= 0) return 0;
    const int64_t need = int64_t(b->length) + length + 1;
    if (need > INT32_MAX) return 0;
    if (need > b->capacity) {
        // Geometric growth: the collected bytes are the same as with a buffer
        // of exactly the needed size, without copying them on every piece.
        int64_t cap = b->capacity > 0 ? b->capacity : 256;
        while (cap < need) cap *= 2;
        if (cap > INT32_MAX) cap = INT32_MAX;
        char* grown = static_cast<char*>(std::realloc(b->text, size_t(cap)));
        if (!grown) return 0;
        b->text = grown;
        b->capacity = int32_t(cap);
    }
    std::memcpy(b->text + b->length, text, size_t(length));
    b->length += length;
    b->text[b->length] = 0;
    return length;
}

int32_t Fprintf_FileSink(void* context, const char* text, int32_t length) {
    FileSinkContext* f = static_cast<FileSinkContext*>(context);
    if (!f || !f->host) return 0;
    return HostSystem_WriteFile(f->host, f->file, text, length);
}
