// Pattern over PCRE2 (8-bit), with the classic PCRE option bits and result
// numbers at its interface. See pattern.h.
#include "builtins/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

struct Pattern {
    pcre2_code* compiled = nullptr;
    pcre2_match_data* match_data = nullptr;
    // Offsets of the pairs that a match can set, (start, end) each, -1 for a
    // group that did not take part. Zero-filled at creation. Pairs at and
    // above `stored_pairs` (but below the capacity) are never set by any match
    // because the expression has fewer groups, so they stay (0, 0) and are
    // not stored. Null when the capacity is 0 or less.
    int32_t* vector = nullptr;
    int32_t stored_pairs = 0;
    int32_t capacity = 0;
    int32_t last_result = 0;
    bool utf = false;
};

namespace {

constexpr int32_t kCompileOptions = PATTERN_CASELESS | PATTERN_MULTILINE | PATTERN_DOTALL | PATTERN_EXTENDED |
                                    PATTERN_ANCHORED | PATTERN_UNGREEDY | PATTERN_UTF8;
constexpr int32_t kMatchOptions = PATTERN_NOTBOL | PATTERN_NOTEOL | PATTERN_NOTEMPTY;

uint32_t TranslateCompileOptions(int32_t options) {
    uint32_t out = 0;
    if (options & PATTERN_CASELESS) out |= PCRE2_CASELESS;
    if (options & PATTERN_MULTILINE) out |= PCRE2_MULTILINE;
    if (options & PATTERN_DOTALL) out |= PCRE2_DOTALL;
    if (options & PATTERN_EXTENDED) out |= PCRE2_EXTENDED;
    if (options & PATTERN_ANCHORED) out |= PCRE2_ANCHORED;
    if (options & PATTERN_UNGREEDY) out |= PCRE2_UNGREEDY;
    if (options & PATTERN_UTF8) out |= PCRE2_UTF;
    return out;
}

uint32_t TranslateMatchOptions(int32_t options) {
    uint32_t out = 0;
    if (options & PATTERN_NOTBOL) out |= PCRE2_NOTBOL;
    if (options & PATTERN_NOTEOL) out |= PCRE2_NOTEOL;
    if (options & PATTERN_NOTEMPTY) out |= PCRE2_NOTEMPTY;
    return out;
}

// PCRE2's negative match results in the classic numbering.
int32_t ClassicMatchError(int rc) {
    if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) return PATTERN_ERROR_BADUTF8;
    switch (rc) {
        case PCRE2_ERROR_NOMATCH: return PATTERN_ERROR_NOMATCH;
        case PCRE2_ERROR_PARTIAL: return PATTERN_ERROR_PARTIAL;
        case PCRE2_ERROR_BADUTFOFFSET: return PATTERN_ERROR_BADUTF8_OFFSET;
        case PCRE2_ERROR_BADOFFSET: return PATTERN_ERROR_BADOFFSET;
        case PCRE2_ERROR_BADOPTION: return PATTERN_ERROR_BADOPTION;
        case PCRE2_ERROR_BADMAGIC: return PATTERN_ERROR_BADMAGIC;
        case PCRE2_ERROR_BADMODE: return PATTERN_ERROR_BADMODE;
        case PCRE2_ERROR_NOMEMORY: return PATTERN_ERROR_NOMEMORY;
        case PCRE2_ERROR_NULL: return PATTERN_ERROR_NULL;
        case PCRE2_ERROR_NOSUBSTRING: return PATTERN_ERROR_NOSUBSTRING;
        case PCRE2_ERROR_MATCHLIMIT: return PATTERN_ERROR_MATCHLIMIT;
        // Both limit the memory that backtracking may take, as the classic
        // recursion limit does.
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_HEAPLIMIT: return PATTERN_ERROR_RECURSIONLIMIT;
        case PCRE2_ERROR_JIT_STACKLIMIT: return PATTERN_ERROR_JIT_STACKLIMIT;
        case PCRE2_ERROR_RECURSELOOP: return PATTERN_ERROR_RECURSELOOP;
        case PCRE2_ERROR_CALLOUT: return PATTERN_ERROR_CALLOUT;
        default: return PATTERN_ERROR_INTERNAL;
    }
}

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF, no truncated sequence at the end.
bool ValidUtf8(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        if (c < 0xC2) {
            return false;  // stray continuation byte or overlong 2-byte form
        } else if (c < 0xE0) {
            extra = 1;
        } else if (c < 0xF0) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c < 0xF5) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (n - i <= extra) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (size_t k = 2; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// The pair count a caller may read: the last result, or the capacity when the
// last result is 0. -1 when no pair may be read at all.
int32_t ReadablePairs(const Pattern* p) {
    if (p == nullptr || p->last_result < 0) return -1;
    return p->last_result != 0 ? p->last_result : p->capacity;
}

void ReadPair(const Pattern* p, int32_t index, int32_t* start, int32_t* end) {
    if (index < p->stored_pairs) {
        *start = p->vector[2 * index];
        *end = p->vector[2 * index + 1];
    } else {
        *start = 0;
        *end = 0;
    }
}

// True when the set pair (start, end) describes bytes of a subject of
// `length` bytes.
bool PairInside(int32_t start, int32_t end, const char* subject, int32_t length) {
    if (subject == nullptr) length = 0;
    return start >= 0 && start <= end && end <= length;
}

// Range and length of pair `index` as Pattern_GetGroupRange gives them, with
// -1 also for a set pair that lies outside the subject.
int32_t CheckedRange(const Pattern* p, const char* subject, int32_t subject_length, int32_t index, int32_t* start,
                     int32_t* end) {
    int32_t len = Pattern_GetGroupRange(p, index, start, end);
    if (len < 0) return -1;
    if (*start == -1 && *end == -1) return 0;
    if (!PairInside(*start, *end, subject, subject_length)) return -1;
    return len;
}

char* CopyText(const char* subject, int32_t start, int32_t len) {
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (text == nullptr) return nullptr;
    std::memcpy(text, subject + start, static_cast<size_t>(len));
    text[len] = '\0';
    return text;
}

template <typename T> T* AllocZeroed(size_t count) {
    if (count == 0) return nullptr;
    return static_cast<T*>(std::calloc(count, sizeof(T)));
}

// Fills entries 0..groups-1 (groups 1..groups) of arrays that hold `entries`
// entries each; the arrays that the caller asked for are allocated here.
void FillGroups(const Pattern* p, const char* subject, int32_t subject_length, int32_t entries, int32_t groups,
                char*** texts, int32_t** lengths, int32_t** ranges) {
    size_t n = entries > 0 ? static_cast<size_t>(entries) : 0;
    char** t = texts ? AllocZeroed<char*>(n) : nullptr;
    int32_t* l = lengths ? AllocZeroed<int32_t>(n) : nullptr;
    int32_t* r = ranges ? AllocZeroed<int32_t>(2 * n) : nullptr;
    for (int32_t i = 0; i < groups && i < entries; ++i) {
        int32_t start = 0, end = 0;
        int32_t len = Pattern_GetGroupRange(p, i + 1, &start, &end);
        if (len > 0 && !PairInside(start, end, subject, subject_length)) len = -1;
        if (r) {
            r[2 * i] = start;
            r[2 * i + 1] = end;
        }
        if (l) l[i] = len;
        if (t && len > 0) t[i] = CopyText(subject, start, len);
    }
    if (texts) *texts = t;
    if (lengths) *lengths = l;
    if (ranges) *ranges = r;
}

void ClearOutputs(char*** texts, int32_t** lengths, int32_t** ranges) {
    if (texts) *texts = nullptr;
    if (lengths) *lengths = nullptr;
    if (ranges) *ranges = nullptr;
}

// `jit`: compile the expression to machine code too; worth it only when the
// pattern is matched more than once (the results are the same either way).
Pattern* CompilePattern(const char* expression, int32_t options, int32_t capacity, bool jit) {
    if (expression == nullptr || (options & ~kCompileOptions) != 0) return nullptr;

    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expression), PCRE2_ZERO_TERMINATED,
                                     TranslateCompileOptions(options), &error_code, &error_offset, nullptr);
    if (code == nullptr) return nullptr;
    // JIT compilation in place of studying: failing to compile is no failure,
    // the interpreter then matches.
    if (jit) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);

    uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    // A match never sets more pairs than the expression has (groups + 1), so
    // neither the library's vector nor ours needs more, whatever the capacity.
    int64_t pairs = capacity > 0 ? std::min<int64_t>(capacity, int64_t{groups} + 1) : 0;

    Pattern* p = new (std::nothrow) Pattern;
    if (p == nullptr) {
        pcre2_code_free(code);
        return nullptr;
    }
    p->compiled = code;
    p->utf = (options & PATTERN_UTF8) != 0;
    p->capacity = capacity > 0 ? capacity : 0;
    p->stored_pairs = static_cast<int32_t>(pairs);
    p->match_data = pcre2_match_data_create(static_cast<uint32_t>(pairs > 0 ? pairs : 1), nullptr);
    if (pairs > 0) p->vector = AllocZeroed<int32_t>(2 * static_cast<size_t>(pairs));
    if (p->match_data == nullptr || (pairs > 0 && p->vector == nullptr)) {
        Pattern_Free(p);
        return nullptr;
    }
    return p;
}

}  // namespace

Pattern* Pattern_Compile(const char* expression, int32_t options, int32_t capacity) {
    return CompilePattern(expression, options, capacity, true);
}

void Pattern_Free(Pattern* pattern) {
    if (pattern == nullptr) return;
    pcre2_match_data_free(pattern->match_data);
    pcre2_code_free(pattern->compiled);
    std::free(pattern->vector);
    delete pattern;
}

int32_t Pattern_Exec(Pattern* pattern, const char* subject, int32_t length, int32_t start_offset, int32_t options) {
    if (pattern == nullptr) return -1;
    int32_t result;
    if ((options & ~kMatchOptions) != 0) {
        result = PATTERN_ERROR_BADOPTION;
    } else if (subject == nullptr) {
        result = PATTERN_ERROR_NULL;
    } else if (length < 0) {
        result = PATTERN_ERROR_BADLENGTH;
    } else if (start_offset < 0 || start_offset > length) {
        result = PATTERN_ERROR_BADOFFSET;
    } else if (pattern->utf && start_offset > 0 &&
               !ValidUtf8(reinterpret_cast<const unsigned char*>(subject), static_cast<size_t>(length))) {
        // The library checks only the part of the subject that the match can
        // look at; the whole subject must be valid, bytes before the start
        // offset included.
        result = PATTERN_ERROR_BADUTF8;
    } else {
        PCRE2_SPTR s = reinterpret_cast<PCRE2_SPTR>(subject);
        uint32_t flags = TranslateMatchOptions(options);
        int rc = pcre2_match(pattern->compiled, s, static_cast<PCRE2_SIZE>(length),
                             static_cast<PCRE2_SIZE>(start_offset), flags, pattern->match_data, nullptr);
        // The JIT runs on a small fixed stack; the interpreter gives the same
        // answer within its own (heap) limits.
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
            rc = pcre2_match(pattern->compiled, s, static_cast<PCRE2_SIZE>(length),
                             static_cast<PCRE2_SIZE>(start_offset), flags | PCRE2_NO_JIT, pattern->match_data, nullptr);
        }
        if (rc < 0) {
            result = ClassicMatchError(rc);
        } else if (pattern->capacity == 0) {
            result = 0;  // no vector to report pairs in
        } else {
            // The library's vector holds exactly stored_pairs pairs, all of
            // them set or unset after a match.
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(pattern->match_data);
            for (int32_t i = 0; i < 2 * pattern->stored_pairs; ++i) {
                pattern->vector[i] = ov[i] == PCRE2_UNSET ? -1 : static_cast<int32_t>(ov[i]);
            }
            result = rc;
        }
    }
    pattern->last_result = result;
    return result;
}

int32_t Pattern_GetLastResult(const Pattern* pattern) { return pattern ? pattern->last_result : 0; }

int32_t Pattern_GetCapacity(const Pattern* pattern) { return pattern ? pattern->capacity : 0; }

int32_t Pattern_GetGroupRange(const Pattern* pattern, int32_t index, int32_t* start, int32_t* end) {
    int32_t pairs = ReadablePairs(pattern);
    if (pairs < 0 || index < 0 || index >= pairs) return -1;
    int32_t s = 0, e = 0;
    ReadPair(pattern, index, &s, &e);
    if (start) *start = s;
    if (end) *end = e;
    return e - s;
}

int32_t Pattern_GetGroup(const Pattern* pattern, const char* subject, int32_t subject_length, int32_t index,
                         char* buffer) {
    int32_t start = 0, end = 0;
    int32_t len = CheckedRange(pattern, subject, subject_length, index, &start, &end);
    if (len <= 0 || buffer == nullptr) return len;
    std::memcpy(buffer, subject + start, static_cast<size_t>(len));
    buffer[len] = '\0';
    const void* nul = std::memchr(buffer, '\0', static_cast<size_t>(len));
    return nul ? static_cast<int32_t>(static_cast<const char*>(nul) - buffer) : len;
}

int32_t Pattern_GetGroupText(const Pattern* pattern, const char* subject, int32_t subject_length, int32_t index,
                             std::string* out) {
    int32_t start = 0, end = 0;
    int32_t len = CheckedRange(pattern, subject, subject_length, index, &start, &end);
    if (len > 0 && out != nullptr) out->assign(subject + start, static_cast<size_t>(len));
    return len;
}

int32_t Pattern_GetAllGroups(const Pattern* pattern, const char* subject, int32_t subject_length, char*** texts,
                             int32_t** lengths, int32_t** ranges) {
    ClearOutputs(texts, lengths, ranges);
    int32_t count = ReadablePairs(pattern);
    if (count < 0) return -1;
    FillGroups(pattern, subject, subject_length, count, count - 1, texts, lengths, ranges);
    return count - 1;
}

int32_t Pattern_MatchOnce(const char* expression, const char* subject, int32_t length, char*** texts, int32_t** ranges,
                          int32_t** lengths, int32_t capacity, int32_t start_offset, int32_t options) {
    ClearOutputs(texts, lengths, ranges);
    if (capacity < 0) capacity = 0;
    if (capacity == 1) capacity = 2;
    // One match only: the interpreter is cheaper than compiling to machine code.
    Pattern* p = CompilePattern(expression, options, capacity, false);
    if (p == nullptr) return -1;
    int32_t rc = Pattern_Exec(p, subject, length, start_offset, 0);
    if (rc <= 0) {
        Pattern_Free(p);
        return -1;
    }
    FillGroups(p, subject, length, capacity, rc - 1, texts, lengths, ranges);
    Pattern_Free(p);
    return rc - 1;
}

void Pattern_FreeGroupTexts(char*** texts, int32_t count) {
    if (texts == nullptr || *texts == nullptr) return;
    for (int32_t i = 0; i < count; ++i) std::free((*texts)[i]);
    std::free(*texts);
    *texts = nullptr;
}
