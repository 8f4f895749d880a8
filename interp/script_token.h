// Token reading for the evaluator, the statements and the arrays: a token is
// kept as its kind and its place in the program text, so no level needs a text
// buffer of its own (which keeps native stack frames small for deep script
// recursion). Putting a token back restores the cursor to where it started.
#pragma once

#include <string>
#include <string_view>

#include "interp/interpreter.h"
#include "interp/lexer.h"
#include "interp/token_cache.h"

struct ScriptToken {
    int kind = TK_END;
    const char* start = nullptr;  // first character of the token
    const char* end = nullptr;    // cursor after it
    int builtinRow = -1;          // builtin table row (kind 23), -1 for a plug-in name

    // Name of a name token (kinds 17, 18, 19, 23): exactly its characters.
    std::string_view Text() const { return std::string_view(start, size_t(end - start)); }
    // Member name of a kind-25 token (after the dot).
    std::string_view Member() const { return std::string_view(start + 1, size_t(end - start - 1)); }
    char C0() const { return start ? start[0] : 0; }
    bool Is(int k, char c) const { return kind == k && start[0] == c; }
};

// Scans the token at the cursor (the cursor is not moved). The evaluator reads
// the same positions again and again, so each interpreter keeps the token found
// at every position of its program text (interp/token_cache.h); the outcome is
// the same token either way.
int Script_ScanText(const Interpreter* ip, const char* cursor, ScriptToken* t);
inline int Script_Scan(const Interpreter* ip, const char* cursor, ScriptToken* t) {
    const char* base;
    if (const TokenCacheEntry* e = TokenCache_Lookup(const_cast<Interpreter*>(ip), cursor, &base)) {
        t->kind = e->kind;
        t->start = base + e->start;
        t->end = base + e->end;
        t->builtinRow = e->builtinRow;
        return t->kind;
    }
    return Script_ScanText(ip, cursor, t);
}
// Forgets every remembered scan (a new program is about to run).
void Script_NewProgram();

// Reads the next token and moves the cursor past it (not at the end token).
inline int Script_Next(const Interpreter* ip, const char** cursor, ScriptToken* t) {
    int kind = Script_Scan(ip, *cursor, t);
    if (kind != TK_END) *cursor = t->end;
    return kind;
}

// Reads the next token without moving the cursor.
inline int Script_Peek(const Interpreter* ip, const char* cursor, ScriptToken* t) {
    return Script_Next(ip, &cursor, t);
}

// Puts the token back: the cursor returns to where the token started.
inline void Script_Unget(const char** cursor, const ScriptToken& t) {
    if (t.kind != TK_END) *cursor = t.start;
}

// Whether the token at the cursor ends an operand: the end of the text, ";",
// ",", ")", "]", "}" or ":".
inline bool Script_EndsOperand(const Interpreter* ip, const char* cursor) {
    ScriptToken t;
    switch (Script_Peek(ip, cursor, &t)) {
        case TK_END:
        case TK_SEMICOLON:
        case TK_COMMA: return true;
        case TK_PAREN: return t.C0() == ')';
        case TK_BRACKET: return t.C0() == ']';
        case TK_BRACE: return t.C0() == '}';
        case TK_CONDITIONAL: return t.C0() == ':';
        default: return false;
    }
}

// Statement_WholeArrayRef (statements.h): the name followed by "[" first.
bool Statement_WholeArrayRefFrom(Interpreter* ip, const ScriptToken& name);
inline bool Statement_WholeArrayRef(Interpreter* ip, const ScriptToken& name, const char* after) {
    ScriptToken t;
    Script_Peek(ip, after, &t);
    return t.Is(TK_BRACKET, '[') && Statement_WholeArrayRefFrom(ip, name);
}

// Text of a number or character literal token as the lexer gives it (a leading
// "." gets a "0" before it; a character literal's characters between quotes).
void Script_LiteralText(const ScriptToken& t, std::string* out);
// Decoded bytes of a string literal token, at most maxBytes (0: no bound).
void Script_StringBytes(const Interpreter* ip, const ScriptToken& t, std::string* out, size_t maxBytes = 0);
