/*
 * Converts text between UTF-8, UTF-16 and other character sets, decodes UU and Base64, escapes and
 * unescapes URL text, and guesses a buffer's encoding. Most converters can run with a null output
 * to count the bytes or units a result needs, then run again into a buffer of that size. Two
 * pieces of state are shared: a process-wide ANSI charset name guarded by a mutex, and a
 * per-thread cache of iconv descriptors. Text_URLDecode ties these together: it reads the charset
 * name, checks each run of escaped bytes with Text_IsUtf8, widens it with Text_Utf8ToUtf16, then
 * narrows it through the cache with Text_Utf16ToCharsetLossy.
 */
#include "host/text_encoding.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
inline bool IsCont(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Length of the UTF-8 form starting at p (4, 3, 2 or 1), tried in that order,
// each needing all its bytes inside the input; 0 when no form fits.
inline int Utf8FormAt(const unsigned char* p, uint32_t left) {
    unsigned char b = p[0];
    // Only bit patterns are tested, not decoded values, so for example C0 80 passes as a two-byte
    // form.
    if (left >= 4 && (b & 0xF8) == 0xF0 && IsCont(p[1]) && IsCont(p[2]) && IsCont(p[3])) return 4;
    if (left >= 3 && (b & 0xF0) == 0xE0 && IsCont(p[1]) && IsCont(p[2])) return 3;
    if (left >= 2 && (b & 0xE0) == 0xC0 && IsCont(p[1])) return 2;
    // A stray continuation byte, or a lead byte whose continuation bytes are missing or cut off by
    // the input's end, gives 0.
    if (b < 0x80) return 1;
    return 0;
}

// Guards g_ansiCharset; the setter and getter both hold it, so a reader never sees a half-written
// name.
std::mutex g_ansiMutex;
// 32 name bytes plus the NUL; Text_SetAnsiCharset restores this default for a null or empty name.
char g_ansiCharset[33] = "EUC-KR";

// A character's index in this string is its six-bit value; the final NUL is never indexed.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Six-bit values of the Base64 characters; anything outside the alphabet
// counts as 63 (like '/').
struct Base64Table {
    unsigned char v[256];
    // Built at compile time: v() zero-fills first, then every entry becomes 63 and the 64 alphabet
    // characters overwrite their own entries, so 'A' gives 0, 'a' gives 26 and '=' gives 63.
    constexpr Base64Table() : v() {
        for (int i = 0; i < 256; ++i) v[i] = 63;
        for (int i = 0; i < 64; ++i) v[uint8_t(kBase64Alphabet[i])] = uint8_t(i);
    }
};
constexpr Base64Table kBase64Values;

// Never fails: any byte indexes the 256-entry table.
inline unsigned Base64Value(unsigned char c) { return kBase64Values.v[c]; }

// Returns -1 for any byte that is not a hexadecimal digit, which lets callers stop a number there.
inline int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The Unicode Hangul syllables block; Text_DetectEncoding applies it to a byte pair read as a
// 16-bit value.
inline bool IsHangulSyllable(unsigned v) { return v >= 0xAC00 && v <= 0xD7AF; }

// Conversion descriptors are costly to open (the console converts every
// character on its own), so each thread keeps the few it used last. A
// descriptor taken from the cache is reset to its initial state first, so a
// conversion gives exactly what a freshly opened descriptor gives.
class IconvCache {
public:
    // Runs when the owning thread ends and closes every cached descriptor.
    ~IconvCache() {
        for (auto& e : entries_) iconv_close(e.cd);
    }
    // Entries are keyed by the two names compared as strings. clock_ rises on every call, so the
    // smallest lastUse marks the least recently used entry. A cached descriptor stays owned by the
    // cache and may be closed by a later Get on the same thread that evicts it, so callers use it
    // at once and never close it.
    iconv_t Get(const char* to, const char* from) {
        ++clock_;
        for (auto& e : entries_) {
            if (e.to == to && e.from == from) {
                e.lastUse = clock_;
                // iconv with all-null arguments returns the descriptor to its initial shift state.
                iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        }
        iconv_t cd = iconv_open(to, from);
        // Failures are not cached, so an unsupported pair calls iconv_open again on every request.
        if (cd == kFailed) return kFailed;
        try {
            // Evicting before the insert keeps the cache at no more than kMaxEntries descriptors.
            if (entries_.size() >= kMaxEntries) {
                auto oldest = entries_.begin();
                for (auto it = entries_.begin(); it != entries_.end(); ++it)
                    if (it->lastUse < oldest->lastUse) oldest = it;
                iconv_close(oldest->cd);
                entries_.erase(oldest);
            }
            entries_.push_back(Entry{to, from, cd, clock_});
        } catch (...) {
            iconv_close(cd);
            return kFailed;
        }
        return cd;
    }

    // The value iconv_open returns on failure.
    static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);

private:
    static constexpr size_t kMaxEntries = 8;
    struct Entry {
        std::string to, from;
        iconv_t cd;
        uint64_t lastUse;
    };
    std::vector<Entry> entries_;
    uint64_t clock_ = 0;
};

// One cache per thread, so Get needs no lock and no two threads share a descriptor's shift state.
thread_local IconvCache t_iconv;

}  // namespace

// Converts up to *inputLength bytes and stops early at the first byte that begins no valid form,
// or when room runs out. *inputLength then holds the bytes consumed. The return is the number of
// units written or counted, not including the terminating 0.
int32_t Text_Utf8ToUtf16(const char* input, uint32_t* inputLength, uint16_t* output, uint32_t outputSize) {
    uint32_t length = inputLength ? *inputLength : 0;
    if (!input) length = 0;
    // With an output one unit of its room is kept for the terminating 0.
    uint64_t limit;
    if (output) {
        uint32_t capacity = outputSize / 2;
        if (capacity == 0) {
            if (inputLength) *inputLength = 0;
            return 0;
        }
        // For example, outputSize 6 gives capacity 3 and a limit of 2 units, leaving output[2] for
        // the 0.
        limit = capacity - 1;
    } else {
        // Counting only: a nonzero outputSize / 2 still caps the count, and zero means no cap.
        limit = outputSize / 2 == 0 ? UINT64_MAX : outputSize / 2;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(input);
    uint32_t pos = 0;
    uint64_t count = 0;
    while (pos < length && count < limit) {
        // ASCII fast path: eight single-byte forms at a time.
        while (length - pos >= 8 && limit - count >= 8) {
            uint64_t w;
            std::memcpy(&w, p + pos, 8);
            // Any byte with its high bit set leaves the fast path; the byte-by-byte path below
            // handles it.
            if (w & 0x8080808080808080ULL) break;
            if (output)
                for (int k = 0; k < 8; ++k) output[count + uint64_t(k)] = p[pos + uint32_t(k)];
            pos += 8;
            count += 8;
        }
        // The fast path may have used up the input or the room, so both are checked again before
        // reading a form.
        if (pos >= length || count >= limit) break;
        int form = Utf8FormAt(p + pos, length - pos);
        // An invalid byte ends the conversion; callers detect this when *inputLength comes back
        // smaller than the length they passed.
        if (form == 0) break;
        if (form == 4) {
            // A surrogate pair needs two units. With only one unit left the character is not
            // converted, so a pair is never split.
            if (count + 2 > limit) break;
            uint32_t cp = (uint32_t(p[pos] & 0x07) << 18) | (uint32_t(p[pos + 1] & 0x3F) << 12) |
                          (uint32_t(p[pos + 2] & 0x3F) << 6) | uint32_t(p[pos + 3] & 0x3F);
            // Example: F0 9F 98 80 gives cp 0x1F600 and v 0xF600, which become D800|0x3D = D83D
            // and DC00|0x200 = DE00.
            uint32_t v = (cp - 0x10000) & 0xFFFFF;
            if (output) {
                output[count] = uint16_t(0xD800 | (v >> 10));
                output[count + 1] = uint16_t(0xDC00 | (v & 0x3FF));
            }
            count += 2;
        } else {
            uint16_t u;
            if (form == 3) u = uint16_t(((p[pos] & 0x0F) << 12) | ((p[pos + 1] & 0x3F) << 6) | (p[pos + 2] & 0x3F));
            else if (form == 2) u = uint16_t(((p[pos] & 0x1F) << 6) | (p[pos + 1] & 0x3F));
            else u = p[pos];
            if (output) output[count] = u;
            count += 1;
        }
        pos += uint32_t(form);
    }
    // count never exceeds limit, which is capacity - 1, so the terminator stays inside the buffer.
    if (output) output[count] = 0;
    if (inputLength) *inputLength = pos;
    return int32_t(count);
}

// Each unit is encoded on its own as one to three bytes; a surrogate pair therefore gives two
// three-byte forms. Only whole forms are stored, and only while the running total stays below
// outputSize. The return is the full byte count (capped at INT32_MAX), so a null output sizes the
// buffer.
int32_t Text_Utf16ToUtf8(const uint16_t* units, uint32_t unitCount, char* output, uint32_t outputSize) {
    if (!units) unitCount = 0;
    uint64_t total = 0;
    uint64_t stored = 0;
    bool storing = output != nullptr;
    for (uint32_t i = 0; i < unitCount; ++i) {
        uint16_t u = units[i];
        unsigned char b[3];
        int n;
        if (u < 0x80) {
            b[0] = uint8_t(u);
            n = 1;
        } else if (u < 0x800) {
            b[0] = uint8_t(0xC0 | (u >> 6));
            b[1] = uint8_t(0x80 | (u & 0x3F));
            n = 2;
        } else {
            b[0] = uint8_t(0xE0 | (u >> 12));
            b[1] = uint8_t(0x80 | ((u >> 6) & 0x3F));
            b[2] = uint8_t(0x80 | (u & 0x3F));
            n = 3;
        }
        total += uint64_t(n);
        // Example with outputSize 4 and the units 'a', 0xE9, 'b': totals 1 and 3 are stored, total
        // 4 stops storing, and the NUL is not written because the whole result did not fit.
        if (storing && total < outputSize) {
            std::memcpy(output + stored, b, size_t(n));
            stored = total;
        } else {
            storing = false;  // the running total only grows
        }
    }
    if (output && total < outputSize) output[stored] = 0;
    return total > INT32_MAX ? INT32_MAX : int32_t(total);
}

// True when the bytes split entirely into forms that Utf8FormAt accepts; a null pointer counts as
// valid only with length 0.
bool Text_IsUtf8(const char* bytes, uint32_t length) {
    if (!bytes) return length == 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    uint32_t pos = 0;
    while (pos < length) {
        // ASCII fast path: eight bytes at a time.
        while (length - pos >= 8) {
            uint64_t w;
            std::memcpy(&w, p + pos, 8);
            if (w & 0x8080808080808080ULL) break;
            pos += 8;
        }
        if (pos >= length) break;
        int form = Utf8FormAt(p + pos, length - pos);
        if (form == 0) return false;
        pos += uint32_t(form);
    }
    return true;
}

// Each line starts with a length character worth (c - 32) & 63 bytes, so 'M' promises 45 and '`'
// promises 0. Groups of four characters follow it. The output has no size limit, so the caller
// must give at least 3/4 of the text's length. *length ends equal to the length read, or 0 for a
// null text.
int32_t Text_UUDecode(const char* text, uint32_t* length, unsigned char* output) {
    uint32_t len = length ? *length : 0;
    if (!text) len = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t pos = 0;
    uint32_t produced = 0;
    while (pos < len) {
        // Line ends (CR, LF) between lines are passed over.
        if (p[pos] == '\r' || p[pos] == '\n') {
            ++pos;
            continue;
        }
        unsigned owed = (p[pos++] - 32u) & 0x3F;
        while (owed > 0 && pos < len && p[pos] != '\r' && p[pos] != '\n') {
            // One group of four characters. A group cut off by the line's or
            // the text's end gives only the whole bytes its characters carry
            // (so the output never exceeds 3/4 of the text).
            uint32_t bits = 0;
            int have = 0;
            for (int k = 0; k < 4; ++k) {
                unsigned v = 0;
                if (pos < len && p[pos] != '\r' && p[pos] != '\n') {
                    v = (p[pos++] - 32u) & 0x3F;
                    ++have;
                }
                bits = (bits << 6) | v;
            }
            unsigned char b[3] = {uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
            // Four characters give 3 bytes, three give 2, two give 1, and a single character gives
            // none.
            int carried = have * 6 / 8;
            for (int k = 0; k < carried && owed > 0; ++k, --owed) output[produced++] = b[k];
        }
        // Whatever follows the owed bytes on the line is passed over.
        while (pos < len && p[pos] != '\r' && p[pos] != '\n') ++pos;
    }
    if (length) *length = pos;
    return int32_t(produced);
}

// Writes 4 * ceil(length / 3) characters with '=' padding and no terminating NUL, so the caller
// sizes the output. Example: "Ma" gives v 0x4D6100 and the output "TWE=".
void Text_Base64Encode(const unsigned char* input, char* output, uint32_t length) {
    if (!input || !output) return;
    uint32_t i = 0;
    char* o = output;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(input[i]) << 16) | (uint32_t(input[i + 1]) << 8) | input[i + 2];
        *o++ = kBase64Alphabet[(v >> 18) & 63];
        *o++ = kBase64Alphabet[(v >> 12) & 63];
        *o++ = kBase64Alphabet[(v >> 6) & 63];
        *o++ = kBase64Alphabet[v & 63];
    }
    uint32_t rest = length - i;
    if (rest == 1) {
        uint32_t v = uint32_t(input[i]) << 16;
        *o++ = kBase64Alphabet[(v >> 18) & 63];
        *o++ = kBase64Alphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (rest == 2) {
        uint32_t v = (uint32_t(input[i]) << 16) | (uint32_t(input[i + 1]) << 8);
        *o++ = kBase64Alphabet[(v >> 18) & 63];
        *o++ = kBase64Alphabet[(v >> 12) & 63];
        *o++ = kBase64Alphabet[(v >> 6) & 63];
        *o++ = '=';
    }
}

// Reads up to the NUL. Line ends are skipped only where a group starts; inside a group every byte
// counts, and anything outside the alphabet is worth 63. The output needs three bytes per group.
void Text_Base64Decode(const char* text, unsigned char* output, uint32_t* outputLength) {
    uint32_t produced = 0;
    if (text && output) {
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        size_t pos = 0;
        for (;;) {
            while (p[pos] == '\r' || p[pos] == '\n') ++pos;
            if (p[pos] == 0) break;
            // Collect up to four characters; the text may end inside a group.
            unsigned char c[4];
            int have = 0;
            while (have < 4 && p[pos] != 0) c[have++] = p[pos++];
            if (have < 4) {
                // A cut-off last group: its missing places count as padding.
                if (have < 2) break;
                uint32_t v = (Base64Value(c[0]) << 18) | (Base64Value(c[1]) << 12);
                int bytes = 1;
                if (have == 3 && c[2] != '=') {
                    v |= Base64Value(c[2]) << 6;
                    bytes = 2;
                }
                output[produced++] = uint8_t(v >> 16);
                if (bytes == 2) output[produced++] = uint8_t(v >> 8);
                break;
            }
            uint32_t pads = 0;
            // '=' in the third or fourth place counts as zero and as one pad, so "TQ==" reports
            // one byte and "TWE=" reports the two bytes "Ma".
            uint32_t v3 = c[2] == '=' ? (pads++, 0u) : Base64Value(c[2]);
            uint32_t v4 = c[3] == '=' ? (pads++, 0u) : Base64Value(c[3]);
            uint32_t v = (Base64Value(c[0]) << 18) | (Base64Value(c[1]) << 12) | (v3 << 6) | v4;
            // Every full group stores three bytes and padding shortens the
            // count, so the padded bytes of a last group are never reported.
            output[produced] = uint8_t(v >> 16);
            output[produced + 1] = uint8_t(v >> 8);
            output[produced + 2] = uint8_t(v);
            produced += 3 - pads;
        }
    }
    if (outputLength) *outputLength = produced;
}

// Names longer than 32 bytes are cut to 32; the memset first clears any tail left by a longer
// earlier name.
void Text_SetAnsiCharset(const char* name) {
    std::lock_guard<std::mutex> lock(g_ansiMutex);
    if (!name || !*name) name = "EUC-KR";
    std::memset(g_ansiCharset, 0, sizeof g_ansiCharset);
    std::strncpy(g_ansiCharset, name, sizeof g_ansiCharset - 1);
}

void Text_GetAnsiCharset(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    std::lock_guard<std::mutex> lock(g_ansiMutex);
    size_t n = std::strlen(g_ansiCharset);
    // Truncates to size - 1 so the copy always ends with a NUL.
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, g_ansiCharset, n);
    buffer[n] = 0;
}

// Reads the units as UTF-16LE and converts them through the thread's cached descriptor, writing
// '?' for each character the set cannot express. The return is the full byte count even when
// output is null or too small, with no NUL added. It returns -1 for a null or unsupported charset
// name or a failed allocation.
int32_t Text_Utf16ToCharsetLossy(const uint16_t* units, uint32_t unitCount, const char* to, char* output,
                                 uint32_t outputSize) {
    if (!to) return -1;
    iconv_t cd = t_iconv.Get(to, "UTF-16LE");
    if (cd == IconvCache::kFailed) return -1;
    // The units as little-endian bytes.
    std::string in;
    try {
        in.resize(size_t(unitCount) * 2);
    } catch (...) {
        return -1;
    }
    for (uint32_t i = 0; i < unitCount; ++i) {
        in[2 * i] = char(units[i] & 0xFF);
        in[2 * i + 1] = char(units[i] >> 8);
    }
    uint64_t total = 0;
    // Every byte is counted but stored only below outputSize, so a (null, 0) call returns the size
    // a second call needs.
    auto emit = [&](const char* b, size_t n) {
        for (size_t k = 0; k < n; ++k, ++total)
            if (output && total < outputSize) output[total] = b[k];
    };
    char chunk[1024];
    char* ip = in.data();
    size_t inLeft = in.size();
    bool finishing = false;
    for (;;) {
        char* op = chunk;
        size_t outLeft = sizeof chunk;
        // The finishing call passes null input, which makes iconv write any sequence that returns
        // a stateful set to its initial state.
        size_t r = finishing ? iconv(cd, nullptr, nullptr, &op, &outLeft) : iconv(cd, &ip, &inLeft, &op, &outLeft);
        int err = r == size_t(-1) ? errno : 0;
        emit(chunk, size_t(op - chunk));
        // E2BIG only means the chunk is full; it was just emitted, so the same call repeats with
        // an empty chunk.
        if (err == E2BIG) continue;
        if (finishing) break;
        if (err == EILSEQ) {
            // One character the set cannot express (or a stray surrogate):
            // write "?" and skip it, a valid surrogate pair as one character.
            emit("?", 1);
            size_t skip = 2;
            if (inLeft >= 4) {
                unsigned u1 = uint8_t(ip[0]) | (uint8_t(ip[1]) << 8);
                unsigned u2 = uint8_t(ip[2]) | (uint8_t(ip[3]) << 8);
                if (u1 >= 0xD800 && u1 <= 0xDBFF && u2 >= 0xDC00 && u2 <= 0xDFFF) skip = 4;
            }
            // Keeps the skip inside the remaining bytes.
            if (skip > inLeft) skip = inLeft;
            ip += skip;
            inLeft -= skip;
            continue;
        }
        if (err == EINVAL) {
            // An incomplete character at the end (a lone high surrogate).
            emit("?", 1);
            inLeft = 0;
        }
        // Input used up, or any other error, leads to the single finishing call and then the end
        // of the loop.
        if (inLeft == 0 || err != 0) finishing = true;
    }
    return total > INT32_MAX ? INT32_MAX : int32_t(total);
}

// Collects consecutive %XX bytes into a run. A run is flushed when a literal character arrives and
// at the end. A run that is valid UTF-8 is converted to the ANSI charset; any other run is copied
// as raw bytes. '+' is copied unchanged. The output has no size limit and gets a NUL. The return
// excludes that NUL, and a null output only counts.
int32_t Text_URLDecode(const char* text, char* output) {
    if (!text) {
        if (output) output[0] = 0;
        return 0;
    }
    try {
        std::vector<unsigned char> run;
        std::vector<uint16_t> units;
        std::string converted;
        char ansi[33];
        Text_GetAnsiCharset(ansi, sizeof ansi);
        int32_t produced = 0;
        auto put = [&](const char* b, size_t n) {
            if (output) std::memcpy(output + produced, b, n);
            produced += int32_t(n);
        };
        auto flush = [&]() {
            if (run.empty()) return;
            const char* rb = reinterpret_cast<const char*>(run.data());
            uint32_t rn = uint32_t(run.size());
            if (Text_IsUtf8(rb, rn)) {
                // UTF-8 never gives more units than bytes, so run.size() units plus one for the
                // terminator always fit; the size is passed in bytes.
                units.resize(run.size() + 1);
                uint32_t consumed = rn;
                int32_t nu = Text_Utf8ToUtf16(rb, &consumed, units.data(), uint32_t(units.size() * 2));
                // A counting call sizes converted exactly before the second, storing call.
                int32_t need = Text_Utf16ToCharsetLossy(units.data(), uint32_t(nu), ansi, nullptr, 0);
                if (need > 0) {
                    converted.assign(size_t(need), '\0');
                    Text_Utf16ToCharsetLossy(units.data(), uint32_t(nu), ansi, converted.data(), uint32_t(need));
                    // An escaped %00 ends the converted text there, so bytes after it in the same
                    // run are dropped.
                    size_t n = std::strlen(converted.c_str());  // up to the first NUL
                    put(converted.data(), n);
                } else if (need < 0) {
                    put(rb, run.size());  // unknown set: the bytes as they are
                }
            } else {
                put(rb, run.size());
            }
            run.clear();
        };
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        size_t i = 0;
        while (p[i]) {
            if (p[i] == '%') {
                // Up to two characters read as hexadecimal; a non-digit ends the
                // number. The end of the text is never passed.
                int value = 0;
                size_t k = 1;
                bool digits = true;
                // Examples: "%41" gives 'A'; "%4G" gives 4 and consumes three characters; "%G1"
                // gives 0 yet still consumes both characters; "%4" at the end gives 4.
                for (; k <= 2 && p[i + k]; ++k) {
                    int d = HexDigit(p[i + k]);
                    if (d < 0) digits = false;
                    if (digits) value = value * 16 + d;
                }
                run.push_back(uint8_t(value));
                i += k;
            } else {
                flush();
                put(reinterpret_cast<const char*>(p + i), 1);
                ++i;
            }
        }
        flush();
        if (output) output[produced] = 0;
        return produced;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// TEXT_URL_ALL escapes every byte. Otherwise a byte is escaped when any of the other set flags
// selects it. An unescaped blank becomes '+'. No NUL is written, a null output only counts, and an
// empty or null text returns 0. Example with flags 0: "a b" gives "a+b".
int32_t Text_URLEncode(const char* text, char* output, uint32_t flags) {
    if (!text || !*text) return 0;
    static const char kHex[] = "0123456789ABCDEF";
    int32_t produced = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned char b = *p;
        bool escape;
        if (flags & TEXT_URL_ALL) {
            escape = true;
        } else {
            escape = ((flags & TEXT_URL_ASCII) && b < 0x80) ||
                     ((flags & TEXT_URL_NON_ALNUM) && b < 0x80 && !std::isalnum(b)) ||
                     ((flags & TEXT_URL_DIGITS) && b >= '0' && b <= '9') || ((flags & TEXT_URL_HIGH) && b >= 0x80);
        }
        if (escape) {
            if (output) {
                output[produced] = '%';
                output[produced + 1] = kHex[b >> 4];
                output[produced + 2] = kHex[b & 15];
            }
            produced += 3;
        } else {
            if (output) output[produced] = b == ' ' ? '+' : char(b);
            produced += 1;
        }
    }
    return produced;
}

int32_t Text_DetectEncoding(const char* bytes, uint32_t length) {
    if (!bytes) length = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // Byte-order marks, tested on the bytes present.
    if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return 0x402;
    if (length >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return 0x820;
    if (length >= 2 && b[0] == 0xFF && b[1] == 0xFE) return 0x208;
    if (length >= 2 && b[0] == 0xFE && b[1] == 0xFF) return 0x204;
    if (length >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return 0x810;
    if (Text_IsUtf8(bytes, length)) return TEXT_ENC_UTF8;
    // Text that is not UTF-8 and has fewer than 2 bytes gets no pair test.
    if (length < 2) return TEXT_ENC_DONE;

    int32_t f = 0;
    bool trail = false;
    bool ended = false;
    // Hangul test of the byte at i (its successor i + 1 always exists here).
    auto hangul = [&](uint32_t i) {
        unsigned c = b[i], n = b[i + 1];
        if (((c >= 0xB0 && c <= 0xC8) || c == 0xA4) && n >= 0xA1 && n <= 0xFE) {
            // A matching byte is taken as a lead and the next as its trail, alternately. A
            // mismatch where a lead is expected sets TEXT_ENC_NON_HANGUL_HIGH and stops the scan.
            if (!trail) {
                f |= TEXT_ENC_HANGUL;
                trail = true;
            } else {
                trail = false;
            }
        } else if (trail) {
            trail = false;
        } else {
            f &= ~TEXT_ENC_HANGUL;
            f |= TEXT_ENC_NON_HANGUL_HIGH;
            ended = true;
        }
    };
    // Until UTF-16 is ruled out, only odd indices act, each testing the pair b[i - 1], b[i] as
    // both a little- and a big-endian unit. After that, each high byte goes to the Hangul test.
    for (uint32_t i = 0; i + 1 < length && !ended; ++i) {
        if (!(f & TEXT_ENC_NOT_UTF16)) {
            if ((i & 1) == 0) continue;
            unsigned p = b[i - 1], c = b[i];
            unsigned le = c * 256 + p, be = p * 256 + c;
            bool lacked4 = !(f & TEXT_ENC_UTF16BE);
            bool contradiction = false;
            bool beTest = false;
            if (lacked4) {
                if (IsHangulSyllable(le)) {
                    f |= 0x88;
                } else if (f & TEXT_ENC_UTF16LE) {
                    if (!(c == 0 && p < 0x80)) contradiction = true;
                } else {
                    beTest = true;
                }
            } else if (f & TEXT_ENC_UTF16LE) {
                contradiction = true;
            } else {
                beTest = true;
            }
            if (beTest) {
                if (IsHangulSyllable(be)) f |= 0x84;
                else if (lacked4 && p < 0x80 && c == 0) f |= TEXT_ENC_UTF16LE;
                else if (p == 0 && c < 0x80) f |= TEXT_ENC_UTF16BE;
                else contradiction = true;
            }
            // A pair containing a zero byte never rules out UTF-16. Ruling it out keeps only
            // TEXT_ENC_NOT_UTF16 and discards earlier UTF-16 findings.
            if (contradiction && c != 0 && p != 0) {
                f = TEXT_ENC_NOT_UTF16;
                if (c >= 0x80) hangul(i);
            }
        } else if (b[i] >= 0x80) {
            hangul(i);
        }
    }
    // Only a scan that rejected UTF-16 and then met a non-Hangul high byte returns without
    // TEXT_ENC_DONE.
    if ((f & TEXT_ENC_NOT_UTF16) && (f & TEXT_ENC_NON_HANGUL_HIGH)) return f;
    return f | TEXT_ENC_DONE;
}

// Makes one iconv call and then returns true, whatever that call reports. Progress shows only
// through the decrease of *inputLeft and *outputLeft. No flushing call follows, and the cached
// descriptor is reset on its next use. With any buffer or count pointer null, the call only checks
// that the pair of sets can be opened.
bool Text_ConvertEncoding(const char* from, const char* input, size_t* inputLeft, const char* to, char* output,
                          size_t* outputLeft) {
    if (!from || !to) return false;
    iconv_t cd = t_iconv.Get(to, from);
    if (cd == IconvCache::kFailed) return false;
    if (input && inputLeft && output && outputLeft) {
        char* ip = const_cast<char*>(input);
        char* op = output;
        iconv(cd, &ip, inputLeft, &op, outputLeft);
    }
    return true;
}
