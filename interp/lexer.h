// The lexer: reads one token at a cursor into the program text. Every reader of
// the text (evaluator, statements, prescan, builtin handlers) goes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "interp/interpreter.h"

// Everything known about one scanned token.
struct LexToken {
    int kind = TK_END;
    const char* start = nullptr;  // first character of the token in the text
    const char* end = nullptr;    // cursor after the token
    int32_t textLen = 0;          // bytes of the full token text (before any cut to the buffer)
    int32_t storedLen = 0;        // bytes written to the buffer (without the NUL)
    int builtinRow = -1;          // row of the builtin table for kind 23 (-1: plug-in name)
};

// Scans the token at the cursor without moving it. The token text is written to
// buf, cut to bufSize - 1 bytes and NUL-terminated (a string literal may hold NUL
// bytes; storedLen counts them). Returns the token kind.
int Lexer_Scan(const Interpreter* ip, const char* cursor, char* buf, size_t bufSize, LexToken* tok);

// Reads one token at *cursor into buf (at most bufSize - 1 bytes and a NUL), moves
// the cursor past it and returns its kind. textLen (optional) is the number of
// bytes stored for a string literal and -1 for every other token. srcLen
// (optional) is the number of characters the token occupies in the text, from its
// first character to the cursor after it; it is given for every token so that a
// put-back restores the exact start. At the end of the text (or with the stop flag
// word at 1) the end token is returned, the text is empty and the cursor stays.
int Interpreter_NextToken(const Interpreter* ip, char* buf, size_t bufSize, const char** cursor,
                          int32_t* textLen = nullptr, int32_t* srcLen = nullptr);

template <size_t N> inline int Interpreter_NextToken(const Interpreter* ip, char (&buf)[N], const char** cursor,
                                                     int32_t* textLen = nullptr, int32_t* srcLen = nullptr) {
    return Interpreter_NextToken(ip, buf, N, cursor, textLen, srcLen);
}

// Puts the token just read back: with a source length of 0 or more the cursor
// moves back by exactly that many characters (the token's start). Without one
// (-1) it moves back by the text's length (and 2 more for string and character
// literals, 1 more for kind 25's dot) and then over white space.
void Lexer_UngetToken(const char* text, const char** cursor, int kind, int32_t srcLen);

// Whether the character is a digit of the interpreter's radix (2, 8, 10, 16).
bool Interpreter_IsRadixDigit(const Interpreter* ip, int c);

// Whether the name is a row of the builtin table or a loaded plug-in function.
bool Interpreter_IsBuiltinName(std::string_view name);

// Classifies a name: builtin (23) > reserved word (17) > script function (18) >
// other name (19). builtinRow (optional) receives the table row or -1.
int Interpreter_ClassifyName(const Interpreter* ip, std::string_view name, int* builtinRow = nullptr);

// Token-skipping operations. None checks what it skips.
void Interpreter_SkipToken(const Interpreter* ip, const char** cursor);
void Interpreter_SkipCloseParen(const Interpreter* ip, const char** cursor);
void Interpreter_SkipComma(const Interpreter* ip, const char** cursor);
// Reads one token, puts it back and tells whether it was "{".
bool Interpreter_PeekOpenBrace(const Interpreter* ip, const char** cursor);
// Skips up to the first "{" and then up to and including the "}" that closes
// it. Returns TK_END when the text ends first, else TK_BRACE.
int Interpreter_SkipBlock(const Interpreter* ip, const char** cursor);
// Skips to the ")" that closes the current argument list and leaves the
// cursor before it (or at the end of the text).
void Interpreter_SkipToCloseParen(const Interpreter* ip, const char** cursor);
