// Bit-string builtins (BITPROC_*): a string as a sequence of bits, the most
// significant bit of the first byte first. Packing a few bits of every
// step-th byte, shifting a whole string by a number of bits, and XOR with a
// repeating mask. Results are strings of explicit length (NUL bytes kept).
#include <cstring>
#include <string>

#include "builtins/bitstring.h"
#include "builtins/alloc_guard.h"
#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"

namespace {

// Index k keeps the k lowest bits (kLowMask) or the k highest (kHighMask) of a byte. 0 keeps none
// and 8 keeps all.
constexpr uint8_t kLowMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
constexpr uint8_t kHighMask[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

}  // namespace

uint64_t BitString_PutBits(uint8_t* buffer, uint64_t position, uint8_t v, int k, bool takeLow) {
    if (k <= 0) return position;
    if (k > 8) k = 8;
    const uint64_t i = position / 8;
    const int o = int(position % 8);
    const int free = 8 - o;
    // c keeps the o bits already written in the current byte and clears the rest, so the new bits
    // are ORed onto zeros. Byte i+1 is overwritten whole.
    const uint8_t c = o > 0 ? uint8_t(buffer[i] & kHighMask[o]) : 0;
    // A whole byte ignores takeLow. Its top 8-o bits fill the rest of byte i, and its low o bits
    // go to the top of byte i+1.
    if (k == 8) {
        buffer[i] = uint8_t(c | (v >> o));
        if (o > 0) buffer[i + 1] = uint8_t((v & kLowMask[o]) << free);
        return position + 8;
    }
    if (takeLow) {
        const uint8_t w = v & kLowMask[k];
        // Example: position 5 (o=5, free=3), k=4, takeLow, v=0x0B. Then w=1011 and j=1, so byte i
        // gets 101 in its low three bits and byte i+1 gets 0x80.
        if (k <= free) {
            buffer[i] = uint8_t(c | (w << (free - k)));
        } else {
            const int j = k - free;
            buffer[i] = uint8_t(c | (w >> j));
            buffer[i + 1] = uint8_t((w & kLowMask[j]) << (8 - j));
        }
    } else {
        const uint8_t w = v & kHighMask[k];
        // The kept high bits stay in their places in w and shift right by o; whatever does not fit
        // in free spills into byte i+1 through w << free.
        buffer[i] = uint8_t(c | (w >> o));
        if (k > free) buffer[i + 1] = uint8_t(w << free);
    }
    return position + uint64_t(k);
}

std::string BitString_Make(const char* bytes, int32_t byteLength, int32_t length, int32_t step, bool high, int32_t bits,
                           bool* ok) {
    *ok = false;
    const int32_t a = length < byteLength ? length : byteLength;
    if (!bytes || a <= 0 || bits <= 0 || bits > 8 || step <= 0) return {};
    // e is the number of bytes sampled, ceil(a/step). For a=10 and step=3, the offsets are 0, 3, 6
    // and 9, so e=4; with bits=3 that is 12 bits and outBytes=2.
    const uint64_t e = (uint64_t(a) + uint64_t(step) - 1) / uint64_t(step);
    const uint64_t outBytes = (e * uint64_t(bits) + 7) / 8;
    // The spare byte gives PutBits the byte after the current one that it requires; the resize
    // then drops it.
    std::string buffer(size_t(outBytes) + 1, '\0');
    auto* out = reinterpret_cast<uint8_t*>(buffer.data());
    uint64_t position = 0;
    for (uint64_t off = 0; off < uint64_t(a); off += uint64_t(step))
        position = BitString_PutBits(out, position, uint8_t(bytes[off]), bits, !high);
    buffer.resize(size_t(outBytes));
    *ok = true;
    return buffer;
}

std::string BitString_ShiftRight(const char* bytes, int32_t len, int64_t n) {
    if (!bytes || len <= 0) return {};
    const auto* in = reinterpret_cast<const uint8_t*>(bytes);
    std::string out(size_t(len), '\0');
    if (n == 0) {
        std::memcpy(out.data(), bytes, size_t(len));
        return out;
    }
    const uint64_t B = uint64_t(n) / 8;
    const int s = int(uint64_t(n) % 8);
    // A shift of len*8 bits or more gives all zero bytes at the same length.
    if (B >= uint64_t(len)) return out;
    out[B] = char(in[0] >> s);
    // Example: n=10 and len=3 give B=1 and s=2. out[1] is in[0]>>2, and out[2] takes the low two
    // bits of in[0] above the top six of in[1]; the low bits of the last bytes are dropped.
    for (uint64_t k = 1; B + k < uint64_t(len); ++k) out[B + k] = char(((in[k - 1] << (8 - s)) | (in[k] >> s)) & 0xFF);
    return out;
}

std::string BitString_ShiftLeft(const char* bytes, int32_t len, int64_t n) {
    if (!bytes || len <= 0) return {};
    if (n == 0) return std::string(bytes, size_t(len));
    const auto* in = reinterpret_cast<const uint8_t*>(bytes);
    const uint64_t B = uint64_t(n) / 8;
    const int s = int(uint64_t(n) % 8);
    if (B >= uint64_t(len)) return {};
    // The first B bytes are dropped. Example: {0xAB, 0xCD} with n=4 gives {0xBC, 0xD0}.
    const size_t count = size_t(uint64_t(len) - B);
    std::string out(count, '\0');
    for (size_t i = 0; i < count; ++i) {
        // The next byte supplies the low s bits, and zeros come in past the end; with s=0 each
        // byte is copied as it is.
        const unsigned next = (B + i + 1 < uint64_t(len)) ? in[B + i + 1] : 0;
        out[i] = char(((unsigned(in[B + i]) << s) | (s ? next >> (8 - s) : 0)) & 0xFF);
    }
    return out;
}

std::string BitString_XorMask(const char* bytes, int32_t len, int32_t length, const char* mask, int32_t maskLength,
                              bool* ok) {
    *ok = false;
    if (!bytes || len <= 0) return {};
    std::string out(bytes, size_t(len));
    if (length <= 0) {
        *ok = true;
        return out;
    }
    if (!mask || maskLength <= 0) return {};
    const int32_t count = length < len ? length : len;
    // m wraps to 0 at maskLength. Example: length 5 with a 2-byte mask uses the mask bytes 0, 1,
    // 0, 1, 0.
    for (int32_t i = 0, m = 0; i < count; ++i) {
        out[size_t(i)] = char(out[size_t(i)] ^ mask[m]);
        if (++m == maskLength) m = 0;
    }
    *ok = true;
    return out;
}

namespace {

// A null text or a non-positive length counts as zero bytes.
int32_t ByteLength(const ScriptValue* s) { return (s->text && s->length > 0) ? s->length : 0; }

ScriptValue* Result(const Interpreter* ip, const std::string& bytes, bool ok) {
    // A failure records error 15 but still returns a value, an empty string, which is also what
    // any empty result gives.
    if (!ok) Builtin_SetLastError(15);
    if (bytes.empty()) return Value_NewEmptyString();
    return Value_NewFromBuffer(ip, VT_STRING, bytes.data(), int32_t(bytes.size()));
}

// (bytes, length, step, high-bits flag, bits)
ScriptValue* H_MakeBitString(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* s = a[0];
    bool ok = false;
    // Any nonzero fourth argument selects the high bits of each byte.
    const std::string out = BitString_Make(s->text, ByteLength(s), a.Int(1), a.Int(2), a.Int(3) != 0, a.Int(4), &ok);
    return Result(ip, out, ok);
}

// (bytes, n)
template <bool Right> ScriptValue* H_Shift(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue* s = a[0];
    const int64_t count = a.Int(1);
    const int32_t len = ByteLength(s);
    // An empty string or a negative count fails before any shift runs.
    if (len == 0 || count < 0) return Result(ip, {}, false);
    const std::string out =
        Right ? BitString_ShiftRight(s->text, len, count) : BitString_ShiftLeft(s->text, len, count);
    return Result(ip, out, true);
}

// (bytes, length, mask, mask length)
ScriptValue* H_XorMask(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue *s = a[0], *mask = a[2];
    const int32_t ml = a.Int(3);
    // The declared mask length is cut to the bytes the mask string holds; a zero result with a
    // positive length then fails in BitString_XorMask.
    const int32_t m = ml < ByteLength(mask) ? ml : ByteLength(mask);
    bool ok = false;
    const std::string out = BitString_XorMask(s->text, ByteLength(s), a.Int(1), mask->text, m, &ok);
    return Result(ip, out, ok);
}

// Builtin family: Bit strings
// The rows, in the order of the builtin table.
const BuiltinRow kRows[] = {
    {"BITPROC_MakeBitString", Builtin_GuardValues<H_MakeBitString>, "siiii"},
    {"BITPROC_RightShiftString", Builtin_GuardValues<H_Shift<true>>, "si"},
    {"BITPROC_LeftShiftString", Builtin_GuardValues<H_Shift<false>>, "si"},
    {"BITPROC_XorMask", Builtin_GuardValues<H_XorMask>, "sisi"},
};

}  // namespace

// Installs the four rows of kRows; Builtin_InstallRows receives the array itself.
void Builtins_InstallBitString() { Builtin_InstallRows(kRows); }
