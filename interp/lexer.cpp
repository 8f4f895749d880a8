#include "interp/lexer.h"

#include <cstdlib>
#include <cstring>

#include "interp/builtin_table.h"
#include "interp/script_token.h"
#include "interp/token_cache.h"

namespace {

inline bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsXDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Characters that end a name: "!=+-/^%;'*|<>(){},[]", the double quote, white
// space and the end of the text.
struct DelimiterSet {
    bool table[256] = {};
    DelimiterSet() {
        for (const char* p = "!=+-/^%;'*|<>(){},[]\" \t\n\v\f\r"; *p; ++p) table[(unsigned char)*p] = true;
        table[0] = true;
    }
};
const DelimiterSet kDelimiters;
inline bool IsDelimiter(unsigned char c) { return kDelimiters.table[c]; }

// Bounded writer of the token text: keeps at most cap - 1 bytes and a NUL,
// counts every byte offered.
struct TextOut {
    char* buf;
    size_t cap;
    size_t stored = 0;
    size_t total = 0;
    TextOut(char* b, size_t c) : buf(b), cap(c) {}
    void Put(char c) {
        if (cap > 0 && stored + 1 < cap) buf[stored++] = c;
        ++total;
    }
    void Put(const char* s, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(s[i]);
    }
    void Finish() {
        if (cap > 0) buf[stored] = 0;
    }
};

inline int32_t Clamp32(size_t n) { return n > 0x7fffffff ? 0x7fffffff : int32_t(n); }

// Skips white space and comments. Returns null at the end of the text or when
// the stop flag asks to stop, else the first character of the next token.
const char* SkipBlanks(const Interpreter* ip, const char* p) {
    for (;;) {
        while (IsSpace((unsigned char)*p)) ++p;
        if (*p == 0 || Interpreter_StopRequested(ip)) return nullptr;
        if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) ++p;
            if (*p) p += 2;
            continue;
        }
        if ((p[0] == '/' && p[1] == '/') || p[0] == '#') {
            while (*p && *p != '\n' && *p != '\r') ++p;
            continue;
        }
        return p;
    }
}

// Number literal at p (a decimal digit, or "." followed by one).
const char* ScanNumber(const Interpreter* ip, const char* p, TextOut& out, int* kind) {
    bool hex = false;
    bool real = false;
    if (*p == '.') {
        out.Put('0');
        out.Put('.');
        real = true;
        ++p;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        out.Put("0x", 2);
        hex = true;
        p += 2;
    } else {
        // The first digit always belongs to the literal, even when it is not a
        // digit of a radix below 10, so every number token consumes something.
        out.Put(*p++);
    }
    for (;;) {
        unsigned char c = (unsigned char)*p;
        if (c == 0) break;
        if (c == '.') {
            real = true;
        } else if (!Interpreter_IsRadixDigit(ip, c) && !(hex && IsXDigit(c))) {
            break;
        }
        out.Put(char(c));
        ++p;
    }
    size_t n = out.total;
    if (real) *kind = n <= 7 ? TK_FLOAT : n <= 15 ? TK_FLOAT64 : TK_BIGFLOAT;
    else *kind = n <= 10 ? TK_INT : n <= 20 ? TK_INT64 : TK_BIGINT;
    return p;
}

// String literal at p (the opening double quote).
const char* ScanString(const char* p, TextOut& out) {
    ++p;
    for (;;) {
        char c = *p;
        if (c == 0) return p;  // unclosed: ends at the end of the text
        if (c == '"') return p + 1;
        if (c != '\\') {
            out.Put(c);
            ++p;
            continue;
        }
        char e = p[1];
        // clang-format off
        switch (e) {
            case '"': out.Put('"'); p += 2; continue;
            case '\\': out.Put('\\'); p += 2; continue;
            case 'a': case 'A': out.Put(7); p += 2; continue;
            case 'b': case 'B': out.Put(8); p += 2; continue;
            case 'f': case 'F': out.Put(12); p += 2; continue;
            case 'n': case 'N': out.Put(10); p += 2; continue;
            case 'r': case 'R': out.Put(13); p += 2; continue;
            case 't': case 'T': out.Put(9); p += 2; continue;
            case 'v': case 'V': out.Put(11); p += 2; continue;
            default: break;
        }
        // clang-format on
        if (e == '0') {
            // Up to three decimal digits follow, all consumed; their leading
            // octal digits give the byte.
            p += 2;
            int value = 0;
            bool octal = true;
            for (int i = 0; i < 3 && IsDigit((unsigned char)*p); ++i, ++p) {
                if (*p > '7') octal = false;
                if (octal) value = value * 8 + (*p - '0');
            }
            out.Put(char(value & 0xff));
            continue;
        }
        if (e == 'x' || e == 'X') {
            // Exactly two characters follow, whatever they are, read as a
            // hexadecimal number the way strtol reads it; the end of the text
            // cuts them short.
            p += 2;
            char digits[3] = {0, 0, 0};
            for (int i = 0; i < 2 && *p; ++i) digits[i] = *p++;
            long v = std::strtol(digits, nullptr, 16);
            out.Put(char(v & 0xff));
            continue;
        }
        // Any other character: the backslash is kept and the character is then
        // read normally.
        out.Put('\\');
        ++p;
    }
}

// Character literal at p (the opening single quote): bytes up to the next quote.
const char* ScanCharLiteral(const char* p, TextOut& out) {
    ++p;
    while (*p && *p != '\'') out.Put(*p++);
    return *p ? p + 1 : p;
}

const char* ScanName(const char* p, TextOut& out) {
    while (!IsDelimiter((unsigned char)*p)) out.Put(*p++);
    return p;
}

}  // namespace

bool Interpreter_IsRadixDigit(const Interpreter* ip, int c) {
    switch (ip->radix) {
        case 2: return c == '0' || c == '1';
        case 8: return c >= '0' && c <= '7';
        case 10: return c >= '0' && c <= '9';
        case 16: return IsXDigit((unsigned char)c) && c != 0;
        default: return false;
    }
}

bool Interpreter_IsBuiltinName(std::string_view name) {
    return Builtin_Find(name) >= 0 || Plugin_HasFunctionName(name);
}

int Interpreter_ClassifyName(const Interpreter* ip, std::string_view name, int* builtinRow) {
    int row = Builtin_Find(name);
    if (builtinRow) *builtinRow = row;
    if (row >= 0 || Plugin_HasFunctionName(name)) return TK_BUILTIN;
    if (Interpreter_IsReservedWord(name)) return TK_RESERVED;
    if (Interpreter_FunctionExists(ip, name)) return TK_FUNCTION;
    return TK_NAME;
}

int Lexer_Scan(const Interpreter* ip, const char* cursor, char* buf, size_t bufSize, LexToken* tok) {
    TextOut out(buf, bufSize);
    tok->builtinRow = -1;
    const char* p = SkipBlanks(ip, cursor);
    if (!p) {
        out.Finish();
        tok->kind = TK_END;
        tok->start = tok->end = cursor;
        tok->textLen = tok->storedLen = 0;
        return TK_END;
    }
    const char* start = p;
    int kind = TK_NAME;
    char c = p[0];
    char n1 = p[1];
    auto op = [&](int k, size_t len) {
        out.Put(p, len);
        p += len;
        kind = k;
    };
    // clang-format off
    switch (c) {
        case '{': case '}': op(TK_BRACE, 1); break;
        case '+': case '-':
            if (n1 == '=') op(TK_COMPOUND, 2);
            else if (n1 == c) op(TK_PREFIX, 2);
            else op(TK_ADDOP, 1);
            break;
        case '*': case '/': case '%':
            if (n1 == '=') op(TK_COMPOUND, 2);
            else op(TK_MULOP, 1);
            break;
        case '&':
            if (n1 == '=') op(TK_COMPOUND, 2);
            else if (n1 == '&') op(TK_LOGAND, 2);
            else op(TK_BITAND, 1);
            break;
        case '|':
            if (n1 == '=') op(TK_COMPOUND, 2);
            else if (n1 == '|') op(TK_LOGOR, 2);
            else op(TK_BITOR, 1);
            break;
        case '^':
            if (n1 == '=') op(TK_COMPOUND, 2);
            else op(TK_BITXOR, 1);
            break;
        case '<': case '>':
            if (n1 == c && p[2] == '=') op(TK_COMPOUND, 3);
            else if (n1 == '=') op(TK_RELATIONAL, 2);
            else if (n1 == c) op(TK_SHIFT, 2);
            else op(TK_RELATIONAL, 1);
            break;
        case '?': case ':': op(TK_CONDITIONAL, 1); break;
        case '=':
            if (n1 == '=') op(TK_EQUALITY, 2);
            else op(TK_ASSIGN, 1);
            break;
        case '!':
            if (n1 == '=') op(TK_EQUALITY, 2);
            else op(TK_PREFIX, 1);
            break;
        case '~': op(TK_PREFIX, 1); break;
        case '(': case ')': op(TK_PAREN, 1); break;
        case ',': op(TK_COMMA, 1); break;
        case ';': op(TK_SEMICOLON, 1); break;
        case '[': case ']': op(TK_BRACKET, 1); break;
        case '"': p = ScanString(p, out); kind = TK_STRING; break;
        case '\'': p = ScanCharLiteral(p, out); kind = TK_CHARLIT; break;
        case '.':
            if (IsDigit((unsigned char)n1)) {
                p = ScanNumber(ip, p, out, &kind);
            } else {
                p = ScanName(p + 1, out);
                kind = TK_MEMBER;
            }
            break;
        default:
            if (IsDigit((unsigned char)c)) {
                p = ScanNumber(ip, p, out, &kind);
            } else if (IsAlpha((unsigned char)c)) {
                p = ScanName(p, out);
                kind = Interpreter_ClassifyName(ip, std::string_view(start, size_t(p - start)), &tok->builtinRow);
            } else {
                // A character that begins no token is taken as a one-character
                // name, so every token moves the cursor.
                out.Put(*p++);
                kind = Interpreter_ClassifyName(ip, std::string_view(start, 1), &tok->builtinRow);
            }
            break;
    }
    // clang-format on
    out.Finish();
    tok->kind = kind;
    tok->start = start;
    tok->end = p;
    tok->textLen = Clamp32(out.total);
    tok->storedLen = Clamp32(out.stored);
    return kind;
}

int Interpreter_NextToken(const Interpreter* ip, char* buf, size_t bufSize, const char** cursor, int32_t* textLen,
                          int32_t* srcLen) {
    if (textLen) *textLen = -1;
    if (srcLen) *srcLen = -1;
    LexToken tok;
    int kind = Lexer_Scan(ip, *cursor, buf, bufSize, &tok);
    if (kind == TK_END) {
        if (srcLen) *srcLen = 0;
        return kind;
    }
    if (textLen && kind == TK_STRING) *textLen = tok.storedLen;
    if (srcLen) *srcLen = Clamp32(size_t(tok.end - tok.start));
    *cursor = tok.end;
    return kind;
}

void Lexer_UngetToken(const char* text, const char** cursor, int kind, int32_t srcLen) {
    if (srcLen >= 0) {
        *cursor -= srcLen;
        return;
    }
    size_t back = text ? std::strlen(text) : 0;
    if (kind == TK_STRING || kind == TK_CHARLIT) back += 2;
    if (kind == TK_MEMBER) back += 1;
    *cursor -= back;
    while (IsSpace((unsigned char)**cursor)) --*cursor;
}

namespace {

// Advances the cursor over one token (through the token cache). Returns its
// kind and first character.
inline int Advance(const Interpreter* ip, const char** cursor, char* first) {
    ScriptToken t;
    int kind = Script_Scan(ip, *cursor, &t);
    *first = kind == TK_END ? 0 : *t.start;
    if (kind != TK_END) *cursor = t.end;
    return kind;
}

}  // namespace

void Interpreter_SkipToken(const Interpreter* ip, const char** cursor) {
    char first;
    Advance(ip, cursor, &first);
}

void Interpreter_SkipCloseParen(const Interpreter* ip, const char** cursor) { Interpreter_SkipToken(ip, cursor); }
void Interpreter_SkipComma(const Interpreter* ip, const char** cursor) { Interpreter_SkipToken(ip, cursor); }

bool Interpreter_PeekOpenBrace(const Interpreter* ip, const char** cursor) {
    ScriptToken t;
    int kind = Script_Scan(ip, *cursor, &t);
    return kind == TK_BRACE && *t.start == '{';
}

namespace {

int SkipBlockText(const Interpreter* ip, const char** cursor) {
    char first;
    for (;;) {
        int kind = Advance(ip, cursor, &first);
        if (kind == TK_END) return TK_END;
        if (kind == TK_BRACE && first == '{') break;
    }
    long depth = 1;
    for (;;) {
        int kind = Advance(ip, cursor, &first);
        if (kind == TK_END) return TK_END;
        if (kind == TK_BRACE) {
            if (first == '{') ++depth;
            else if (--depth == 0) return TK_BRACE;
        }
    }
}

}  // namespace

// Where a block ends depends on the tokens only, so it is remembered beside
// the token where the skip started.
int Interpreter_SkipBlock(const Interpreter* ip, const char** cursor) {
    Interpreter* mip = const_cast<Interpreter*>(ip);
    const char* start = *cursor;
    const char* base;
    if (const TokenCacheEntry* e = TokenCache_Lookup(mip, start, &base); e && e->blockEnd > 0) {
        *cursor = base + (e->blockEnd - 1);
        return TK_BRACE;
    }
    int kind = SkipBlockText(ip, cursor);
    if (kind == TK_BRACE) {
        if (TokenCacheEntry* e = TokenCache_EntryAt(mip, start, &base)) e->blockEnd = int32_t(*cursor - base) + 1;
    }
    return kind;
}

void Interpreter_SkipToCloseParen(const Interpreter* ip, const char** cursor) {
    long depth = 1;
    for (;;) {
        ScriptToken t;
        int kind = Script_Scan(ip, *cursor, &t);
        if (kind == TK_END) return;
        if (kind == TK_PAREN) {
            if (*t.start == '(') ++depth;
            else if (--depth == 0) return;  // the ")" stays in the text
        }
        *cursor = t.end;
    }
}
