/*
 * Byte-string helpers for C strings. They cover character and keyword search, substrings,
 * search-and-replace, prefix and suffix tests, path splitting, trimming, delimited fields,
 * key/value lookup, and hex and query-string encoding. Results go into caller buffers through
 * CopyOut or the same pattern, which cuts the text to the capacity and ends it with a NUL when
 * there is room. Several functions still return the full length they would produce, so a caller
 * can compare that length with the capacity to detect a cut.
 */
#include "host/strutil.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Only a..z change; bytes from 128 up are left as they are, so this folding never depends on the
// locale.
inline unsigned char Upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Only space and tab count as blanks; line breaks are kept by Trim and by the value lookups.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Copies n bytes and a NUL, cut to the capacity; nothing for a null output.
void CopyOut(char* out, size_t outSize, const char* src, size_t n) {
    // A zero capacity writes nothing, not even the NUL. memmove lets the source lie inside the
    // output. Example: capacity 4 and 10 bytes store 3 bytes and a NUL.
    if (out == nullptr || outSize == 0) return;
    if (n > outSize - 1) n = outSize - 1;
    if (n > 0) std::memmove(out, src, n);
    out[n] = '\0';
}

int32_t ClampLen(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n); }

size_t SafeLen(const char* s) { return s == nullptr ? 0 : std::strlen(s); }

// strtol base 16 over at most two characters.
unsigned char HexPair(const char* s, size_t n) {
    // Copying into a 3-byte NUL-terminated buffer stops strtol after two digits. Parsing also
    // stops at the first non-hex character, so "4G" gives 4 and "G4" gives 0.
    char buf[3] = {0, 0, 0};
    std::memcpy(buf, s, n > 2 ? 2 : n);
    return static_cast<unsigned char>(std::strtol(buf, nullptr, 16));
}

bool EqualBytes(const char* a, const char* b, size_t n, bool fold) {
    if (!fold) return std::memcmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i) {
        if (Upper(static_cast<unsigned char>(a[i])) != Upper(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool Contains(const std::string& hay, const char* needle, size_t n, bool fold) {
    // An empty needle is always contained; a haystack shorter than a non-empty needle never
    // contains it.
    if (n == 0 || hay.size() < n) return n == 0;
    for (size_t i = 0; i + n <= hay.size(); ++i) {
        if (EqualBytes(hay.data() + i, needle, n, fold)) return true;
    }
    return false;
}

}  // namespace

int32_t StrUtil_IndexOf(const char* text, int ch, int32_t start) {
    return StrUtil_IndexOfIn(text, SafeLen(text), ch, start);
}

int32_t StrUtil_IndexOfIn(const char* text, size_t len, int ch, int32_t start) {
    // start equal to len is allowed and searches nothing. The returned index counts from the
    // text's start, not from start.
    if (text == nullptr || start < 0) return -1;
    if (static_cast<size_t>(start) > len) return -1;
    const void* hit = std::memchr(text + start, static_cast<unsigned char>(ch), len - static_cast<size_t>(start));
    return hit ? ClampLen(static_cast<size_t>(static_cast<const char*>(hit) - text)) : -1;
}

int32_t StrUtil_LastIndexOf(const char* text, int ch, int32_t distance) {
    return StrUtil_LastIndexOfIn(text, SafeLen(text), ch, distance);
}

int32_t StrUtil_LastIndexOfIn(const char* text, size_t len, int ch, int32_t distance) {
    if (text == nullptr || distance < 0) return -1;
    if (static_cast<size_t>(distance) > len) return -1;
    const unsigned char b = static_cast<unsigned char>(ch);
    for (size_t i = len - static_cast<size_t>(distance); i > 0; --i) {
        if (static_cast<unsigned char>(text[i]) == b) return ClampLen(i);
    }
    return 0;
}

int32_t StrUtil_Substring(char* out, size_t outSize, const char* text, int32_t start, int32_t end) {
    int32_t from = 0;
    const int32_t count = StrUtil_SubstringRange(SafeLen(text), start, end, &from);
    // A count of 0 or below writes an empty string and is returned as it stands, so a negative
    // result means end came before start.
    if (count <= 0) {
        CopyOut(out, outSize, "", 0);
        return count;
    }
    CopyOut(out, outSize, text + from, static_cast<size_t>(count));
    return count;
}

int32_t StrUtil_SubstringRange(size_t length, int32_t start, int32_t end, int32_t* from) {
    const int64_t len = static_cast<int64_t>(length);
    int64_t s = start < 0 ? 0 : start;
    *from = 0;
    if (s > len) return 0;
    // Example: length 5, start 2 and end 4 give from 2 and count 2. An end of -1, or any end
    // beyond the length, means the end of the text; a start of 6 gives 0.
    int64_t e = (end == -1 || end > len) ? len : end;
    int64_t count = e - s;
    // With an end such as -5 and a large start, e - s can fall below INT32_MIN, so the negative
    // count is clamped before narrowing; from stays 0 in this case.
    if (count <= 0) return static_cast<int32_t>(std::max<int64_t>(count, INT32_MIN));
    *from = static_cast<int32_t>(s);
    return static_cast<int32_t>(count);
}

int32_t StrUtil_Replace(char* out, size_t outSize, const char* text, const char* search, const char* replacement,
                        bool all, bool foldCase) {
    // Returns -1 for any null argument, an empty text, an empty search or no output room;
    // otherwise it returns the number of replacements.
    if (out == nullptr || outSize == 0 || text == nullptr || search == nullptr || replacement == nullptr ||
        text[0] == '\0' || search[0] == '\0') {
        return -1;
    }
    const size_t textLen = std::strlen(text);
    const size_t sl = std::strlen(search);
    const size_t rl = std::strlen(replacement);
    // The working text may grow to the larger of the output capacity and the text length. So with
    // an output smaller than the text, replacements that keep or shrink the length still proceed,
    // and CopyOut cuts the result.
    const size_t limit = std::max(outSize - 1, textLen);
    // When the replacement contains the search, scanning resumes after each inserted replacement;
    // otherwise replacing all would keep finding the search in its own output. In every other case
    // scanning backs up sl - 1 bytes, so a match formed by the replacement's tail and the bytes
    // after it is found.
    const bool onePass = Contains(std::string(replacement, rl), search, sl, foldCase);

    // The current text is head + text[r..]: the untouched rest of the original
    // text always follows the rewritten head. Every pass looks for the leftmost
    // occurrence from scan on (searching the new text again from its start finds
    // the same one: nothing before scan can start a match), first in the short
    // window around the last replacement, then in the original rest with a
    // fast search.
    std::string key(search, sl);
    // Folding upper-cases the key and a copy of the text for searching only: the bytes moved into
    // head come from the original text, and the replacement is inserted as given.
    std::string upperText;
    const char* hay = text;  // the text the rest is searched in (upper-cased when folding)
    if (foldCase) {
        for (auto& c : key) c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
        upperText.assign(text, textLen);
        for (auto& c : upperText) c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
        hay = upperText.data();
    }
    std::string head;
    size_t r = 0;
    size_t scan = 0;  // position in head where the search resumes
    int32_t count = 0;
    // maxPasses and the INT32_MAX check bound the loop, even for replacements that keep creating
    // new matches.
    const uint64_t maxPasses = static_cast<uint64_t>(textLen) + limit + 1;
    std::string window;
    for (;;) {
        // 1. The window: head[scan..] and the first sl - 1 bytes of the rest.
        size_t match = std::string::npos;  // position in the whole text
        // The window holds only sl - 1 bytes of the rest, so it finds the matches that start in
        // the rewritten head. A match lying wholly in the rest is left to the search below.
        // Because head comes before the rest, a match found in the window is the leftmost.
        if (scan < head.size()) {
            const size_t tail = std::min(sl - 1, textLen - r);
            window.assign(head, scan, std::string::npos);
            window.append(text + r, tail);
            if (foldCase) {
                for (auto& c : window) c = static_cast<char>(Upper(static_cast<unsigned char>(c)));
            }
            const size_t w = window.find(key);
            if (w != std::string::npos) match = scan + w;
        }
        // 2. The original rest.
        if (match == std::string::npos) {
            // Fewer than sl bytes left in the rest, or no occurrence there, ends the loop.
            if (textLen - r < sl) break;
            const void* hit = memmem(hay + r, textLen - r, key.data(), sl);
            if (hit == nullptr) break;
            const size_t q = static_cast<size_t>(static_cast<const char*>(hit) - hay);
            // The unmatched stretch before the hit moves into head, so the match starts at head's
            // end.
            head.append(text + r, q - r);
            r = q;
            match = head.size();
        }
        const size_t total = head.size() + (textLen - r);
        // total is at least sl because a match was found, so the subtraction cannot wrap. A
        // replacement that would exceed limit stops the loop, and the text is kept unchanged from
        // there on.
        if (total - sl + rl > limit) break;  // would outgrow the output
        // Splice: the match covers head[match..] and possibly some of the rest.
        const size_t inHead = head.size() - match;
        // A match lying wholly inside head is replaced in place. One that runs into the rest drops
        // its head part, and r advances past the part in the rest.
        if (inHead >= sl) {
            head.replace(match, sl, replacement, rl);
        } else {
            head.resize(match);
            head.append(replacement, rl);
            r += sl - inHead;
        }
        ++count;
        if (!all || static_cast<uint64_t>(count) >= maxPasses || count == INT32_MAX) break;
        // Example: text "aabb", search "ab", replacement "a", all set. The first match at 1 gives
        // "aab"; backing up to 0, the window finds "ab" at 1 again, giving "aa" and a count of 2.
        scan = onePass ? match + rl : (match >= sl - 1 ? match - (sl - 1) : 0);
    }
    // The untouched rest is appended only now, after the last replacement.
    head.append(text + r, textLen - r);
    CopyOut(out, outSize, head.data(), head.size());
    return count;
}

bool StrUtil_StartsWith(const char* text, const char* prefix, bool foldCase) {
    if (text == nullptr || prefix == nullptr) return false;
    size_t n = std::strlen(prefix);
    // An empty prefix matches any non-null text. A text shorter than the prefix fails, because the
    // comparison meets its NUL.
    if (n == 0) return true;
    return foldCase ? strncasecmp(text, prefix, n) == 0 : std::strncmp(text, prefix, n) == 0;
}

bool StrUtil_EndsWith(const char* text, const char* suffix, bool foldCase) {
    // An empty or null suffix matches, even for a null text.
    if (suffix == nullptr || suffix[0] == '\0') return true;
    if (text == nullptr) return false;
    size_t tl = std::strlen(text);
    size_t sl = std::strlen(suffix);
    if (sl > tl) return false;
    const char* tail = text + (tl - sl);
    return foldCase ? strcasecmp(tail, suffix) == 0 : std::strcmp(tail, suffix) == 0;
}

void StrUtil_SplitPath(const char* path, char* dir, char* name, char* ext) {
    constexpr size_t kPart = STRUTIL_PATH_PART_SIZE - 1;  // at most 510 bytes + NUL fit
    auto put = [&](char* o, const char* s, size_t n) { CopyOut(o, kPart, s, n); };
    // A null path clears only ext, and an empty path only name and ext. dir is written only when a
    // separator is found; otherwise it keeps whatever the caller put there. CopyOut skips null
    // outputs.
    if (path == nullptr) {
        put(ext, "", 0);
        return;
    }
    if (path[0] == '\0') {
        put(name, "", 0);
        put(ext, "", 0);
        return;
    }
    size_t len = std::strlen(path);
    const char* sep = nullptr;
    // The last '/' or '\' splits the path; a separator at index 0 keeps "/" as the directory.
    for (size_t i = len; i-- > 0;) {
        if (path[i] == '/' || path[i] == '\\') {
            sep = path + i;
            break;
        }
    }
    const char* file = path;
    if (sep != nullptr) {
        if (sep == path) {
            put(dir, sep, 1);
        } else {
            put(dir, path, static_cast<size_t>(sep - path));
        }
        file = sep + 1;
    }
    // The dot is looked for only in the file part: "a/b/c.tar.gz" gives dir "a/b", name "c.tar"
    // and ext "gz", while ".cfg" gives an empty name.
    const char* dot = std::strrchr(file, '.');
    if (dot != nullptr) {
        put(name, file, static_cast<size_t>(dot - file));
        put(ext, dot + 1, std::strlen(dot + 1));
    } else {
        put(name, file, std::strlen(file));
        put(ext, "", 0);
    }
}

int32_t StrUtil_Trim(char* out, size_t outSize, const char* text) {
    size_t len = SafeLen(text);
    size_t b = 0;
    while (b < len && IsBlank(text[b])) ++b;
    size_t e = len;
    while (e > b && IsBlank(text[e - 1])) --e;
    CopyOut(out, outSize, text == nullptr ? "" : text + b, e - b);
    // Returns the trimmed length even when the output was too small to hold it.
    return ClampLen(e - b);
}

int32_t StrUtil_TokenGet(char* out, size_t outSize, const char* text, int32_t n, char delim, bool skipLeading,
                         int32_t* lengthOut) {
    if (lengthOut != nullptr) *lengthOut = 0;
    if (text == nullptr) text = "";
    size_t p = 0;
    if (skipLeading && delim != '\0') {
        while (text[p] != '\0' && text[p] == delim) ++p;
    }
    // With a negative n only the skipped prefix is measured: the result is the offset of the first
    // field.
    if (n < 0) {
        CopyOut(out, outSize, "", 0);
        return ClampLen(p);
    }
    // Each pass moves p just past the next delimiter; fewer than n delimiters give -1 and an empty
    // output.
    for (int32_t field = 0; field < n; ++field) {
        const char* d = delim == '\0' ? nullptr : std::strchr(text + p, delim);
        if (d == nullptr) {
            CopyOut(out, outSize, "", 0);
            return -1;
        }
        p = static_cast<size_t>(d - text) + 1;
    }
    size_t q = p;
    while (text[q] != '\0' && text[q] != delim) ++q;
    CopyOut(out, outSize, text + p, q - p);
    // The last field has no delimiter after it: it is still copied out, but the result is -1 and
    // lengthOut stays 0. Example: "a,b,c" with n 1 gives "b", length 1 and 4, the offset where the
    // next field starts; n 2 gives "c" and -1.
    if (text[q] == '\0') return -1;
    if (lengthOut != nullptr) *lengthOut = ClampLen(q - p);
    return ClampLen(q + 1);
}

int32_t StrUtil_TokenCount(const char* text, char delim, bool skipLeading) {
    if (text == nullptr || text[0] == '\0') return 0;
    size_t p = 0;
    if (skipLeading && delim != '\0') {
        while (text[p] != '\0' && text[p] == delim) ++p;
    }
    // There is one more field than there are delimiters after the skipped prefix: "a,,b" counts 3
    // and "a," counts 2. A NUL delimiter counts the whole text as one field.
    int64_t count = 1;
    if (delim != '\0') {
        for (; text[p] != '\0'; ++p) {
            if (text[p] == delim) ++count;
        }
    }
    return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

int32_t StrUtil_TokenValue(char* out, size_t outSize, const char* text, const char* name, char keyDelim, char sep) {
    if (text == nullptr) return -1;
    const char* seg = text;
    for (;;) {
        const char* segEnd = sep == '\0' ? nullptr : std::strchr(seg, sep);
        if (segEnd == nullptr) segEnd = seg + std::strlen(seg);
        const size_t segLen = static_cast<size_t>(segEnd - seg);
        // Empty segments and segments that start with the key delimiter are skipped. A segment
        // without the key delimiter is a key with an empty value.
        if (segLen > 0 && seg[0] != keyDelim) {
            const char* kd = keyDelim == '\0' ? nullptr : static_cast<const char*>(std::memchr(seg, keyDelim, segLen));
            const char* keyEnd = kd != nullptr ? kd : segEnd;
            std::string key(seg, static_cast<size_t>(keyEnd - seg));
            size_t kb = 0, ke = key.size();
            while (kb < ke && IsBlank(key[kb])) ++kb;
            while (ke > kb && IsBlank(key[ke - 1])) --ke;
            key = key.substr(kb, ke - kb);
            // Keys are compared case-insensitively after blank trimming; a null name takes the
            // first segment that qualifies. Example: " A = 1 ;b=2" with '=' and ';' and name "a"
            // yields "1" and returns 1.
            if (name == nullptr || strcasecmp(key.c_str(), name) == 0) {
                const char* vb = kd != nullptr ? kd + 1 : segEnd;
                const char* ve = segEnd;
                while (vb < ve && IsBlank(*vb)) ++vb;
                while (ve > vb && IsBlank(ve[-1])) --ve;
                CopyOut(out, outSize, vb, static_cast<size_t>(ve - vb));
                return ClampLen(static_cast<size_t>(ve - vb));
            }
        }
        if (*segEnd == '\0') return -1;
        seg = segEnd + 1;
    }
}

const char* StrUtil_FindKeyword(const char* data, int32_t length, const char* key, int32_t keyLength) {
    if (data == nullptr || key == nullptr || length < 0 || keyLength < 0 || keyLength > length) return nullptr;
    if (keyLength == 0) return data;
    const char first = key[0];
    const size_t last = static_cast<size_t>(length - keyLength);
    for (size_t p = 0; p <= last; ++p) {
        // memchr jumps straight to the next candidate for the first byte, and the loop's increment
        // then moves past a candidate that did not match. A key of length 0 matches at data.
        const void* hit = std::memchr(data + p, first, last - p + 1);
        if (hit == nullptr) return nullptr;
        p = static_cast<size_t>(static_cast<const char*>(hit) - data);
        if (std::memcmp(data + p, key, static_cast<size_t>(keyLength)) == 0) return data + p;
    }
    return nullptr;
}

const char* StrUtil_GetTokenValue(const char* data, int32_t length, const char* key, int32_t keyLength, char* out,
                                  size_t outSize) {
    CopyOut(out, outSize, "", 0);
    if (data == nullptr || key == nullptr || length <= 0 || keyLength <= 0) return nullptr;
    const char* end = data + length;
    const char* pos = data;
    const char* q;
    for (;;) {
        const char* f = StrUtil_FindKeyword(pos, static_cast<int32_t>(end - pos), key, keyLength);
        if (f == nullptr) return nullptr;
        q = f + keyLength;
        while (q < end && *q == ' ') ++q;
        if (q >= end) return nullptr;
        if (*q == '=') break;
        pos = q;
    }
    ++q;  // past "="
    if (q >= end) return nullptr;
    const char* vb = q;
    const char* mark = nullptr;
    // A value quoted with " or ' runs to the same quote; an unquoted value runs to the first space
    // or tab.
    if (*q == '"' || *q == '\'') {
        vb = q + 1;
        mark = static_cast<const char*>(std::memchr(vb, *q, static_cast<size_t>(end - vb)));
    } else {
        for (const char* r = vb; r < end; ++r) {
            if (IsBlank(*r)) {
                mark = r;
                break;
            }
        }
    }
    const char* ve = mark != nullptr ? mark : end;
    CopyOut(out, outSize, vb, static_cast<size_t>(ve - vb));
    // The result points just past the closing quote or blank, where the next lookup can start. It
    // is null when the value ran to the end of the data, including an unclosed quote, whose text
    // is still copied out. Example: name = "a b" x with key "name" gives a b and a pointer to "
    // x".
    return mark != nullptr ? mark + 1 : nullptr;
}

int32_t StrUtil_BytesToHex(char* out, size_t outSize, const void* bytes, int32_t count, bool upper) {
    if (count < 1 || bytes == nullptr) {
        CopyOut(out, outSize, "", 0);
        return 0;
    }
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const auto* b = static_cast<const unsigned char*>(bytes);
    if (out != nullptr && outSize > 0) {
        // Only whole digit pairs are stored: capacity 6 holds 2 bytes as 4 digits and a NUL. The
        // result is 2 * count whatever the capacity.
        size_t room = (outSize - 1) / 2;
        size_t n = std::min(room, static_cast<size_t>(count));
        for (size_t i = 0; i < n; ++i) {
            out[2 * i] = digits[b[i] >> 4];
            out[2 * i + 1] = digits[b[i] & 15];
        }
        out[2 * n] = '\0';
    }
    return count > INT32_MAX / 2 ? INT32_MAX : 2 * count;
}

int32_t StrUtil_HexToBytes(void* out, size_t outSize, const char* text, int32_t length) {
    auto* o = static_cast<unsigned char*>(out);
    if (length < 1 || text == nullptr) {
        if (o != nullptr && outSize > 0) o[0] = 0;
        return 0;
    }
    const size_t len = static_cast<size_t>(length);
    // An odd digit count makes the last byte from a single digit: "ABC" gives 0xAB and 0x0C, a
    // total of 2.
    const size_t total = (len + 1) / 2;
    if (o != nullptr && outSize > 0) {
        // One slot is kept for a terminating 0 byte, so capacity n stores at most n - 1 bytes. The
        // return is the full byte count.
        size_t n = std::min(total, outSize - 1);
        for (size_t i = 0; i < n; ++i) {
            size_t at = 2 * i;
            o[i] = HexPair(text + at, std::min<size_t>(2, len - at));
        }
        o[n] = 0;
    }
    return static_cast<int32_t>(total);
}

int32_t StrUtil_QueryDecode(char* out, size_t outSize, const char* text, int32_t length) {
    if (text == nullptr) {
        CopyOut(out, outSize, "", 0);
        return 0;
    }
    // A length of 0 or below means the text runs to its NUL.
    const size_t len = length <= 0 ? std::strlen(text) : static_cast<size_t>(length);
    const size_t room = (out != nullptr && outSize > 0) ? outSize - 1 : 0;
    size_t produced = 0;
    for (size_t i = 0; i < len;) {
        char c;
        // A '%' needs two more bytes to be decoded; near the end it is copied as it stands. '+'
        // becomes a space.
        if (text[i] == '%' && len - i >= 3) {
            c = static_cast<char>(HexPair(text + i + 1, 2));
            i += 3;
        } else {
            c = text[i] == '+' ? ' ' : text[i];
            ++i;
        }
        // Bytes past the capacity are still counted, so the return is the full decoded length.
        if (produced < room) out[produced] = c;
        ++produced;
    }
    if (out != nullptr && outSize > 0) out[std::min(produced, room)] = '\0';
    return ClampLen(produced);
}

int32_t StrUtil_QueryEncode(char* out, size_t outSize, const char* text, int32_t length, uint32_t flags) {
    if (text == nullptr) {
        CopyOut(out, outSize, "", 0);
        return 0;
    }
    const size_t len = length <= 0 ? std::strlen(text) : static_cast<size_t>(length);
    const size_t room = (out != nullptr && outSize > 0) ? outSize - 1 : 0;
    static const char kHex[] = "0123456789ABCDEF";
    size_t produced = 0;
    auto emit = [&](char c) {
        if (produced < room) out[produced] = c;
        ++produced;
    };
    for (size_t i = 0; i < len; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        bool escape;
        if (c == ' ') {
            // Flag bit 4 turns a space into '+'; without it a space becomes %20.
            if (flags & 4) {
                emit('+');
                continue;
            }
            escape = true;
        } else if (c == '%' || c == '&' || c == '+' || c == '=') {
            escape = false;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            escape = (flags & 2) != 0;
        } else if (c >= '0' && c <= '9') {
            escape = (flags & 1) != 0;
        } else {
            escape = true;
        }
        if (escape) {
            emit('%');
            emit(kHex[c >> 4]);
            emit(kHex[c & 15]);
        } else {
            emit(static_cast<char>(c));
        }
    }
    if (out != nullptr && outSize > 0) out[std::min(produced, room)] = '\0';
    return ClampLen(produced);
}
