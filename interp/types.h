// Shared numbering of the interpreter: value tags, token kinds and handle kinds.
#pragma once

#include <cstdint>

// Tag of a script value. Literal tokens of the lexer carry the same numbers.
enum ValueType : uint8_t {
    VT_VOID = 0,
    VT_STRING = 26,
    VT_CHAR = 27,
    VT_BYTE = 28,
    VT_INT8 = 29,
    VT_UINT8 = 30,
    VT_INT16 = 31,
    VT_UINT16 = 32,
    VT_INT = 33,  // also "int32"
    VT_UINT32 = 34,
    VT_INT64 = 35,
    VT_UINT64 = 36,
    VT_BIGINT = 37,
    VT_FLOAT = 38,  // also "float32"
    VT_FLOAT64 = 39,
    VT_BIGFLOAT = 40,
    VT_HANDLE = 41,
};

inline bool Type_IsInteger(int tag) { return tag >= VT_CHAR && tag <= VT_BIGINT; }
inline bool Type_IsReal(int tag) { return tag >= VT_FLOAT && tag <= VT_BIGFLOAT; }
inline bool Type_IsNumeric(int tag) { return tag >= VT_CHAR && tag <= VT_BIGFLOAT; }
inline bool Type_IsKnown(int tag) { return tag >= VT_STRING && tag <= VT_HANDLE; }

// Kind of a token returned by the lexer. Literals use their ValueType (26..40).
enum TokenKind : int {
    TK_BRACE = 1,         // "{" "}"
    TK_PREFIX = 2,        // "~" "!" "++" "--"
    TK_MULOP = 3,         // "*" "/" "%"
    TK_ADDOP = 4,         // "+" "-"
    TK_SHIFT = 5,         // "<<" ">>"
    TK_RELATIONAL = 6,    // "<" ">" "<=" ">="
    TK_EQUALITY = 7,      // "==" "!="
    TK_BITAND = 8,        // "&"
    TK_BITXOR = 9,        // "^"
    TK_BITOR = 10,        // "|"
    TK_LOGAND = 11,       // "&&"
    TK_LOGOR = 12,        // "||"
    TK_CONDITIONAL = 13,  // "?" ":"
    TK_COMPOUND = 14,     // "+=" ... ">>="
    TK_ASSIGN = 16,       // "="
    TK_RESERVED = 17,     // reserved word
    TK_FUNCTION = 18,     // script function name
    TK_NAME = 19,         // any other name
    TK_PAREN = 20,        // "(" ")"
    TK_COMMA = 21,        // ","
    TK_SEMICOLON = 22,    // ";"
    TK_BUILTIN = 23,      // builtin name
    TK_BRACKET = 24,      // "[" "]"
    TK_MEMBER = 25,       // "." followed by a name (text without the dot)
    TK_STRING = 26,       // string literal (decoded bytes)
    TK_CHARLIT = 27,      // character literal (undecoded)
    TK_INT = 33,          // integer literal up to 10 characters
    TK_INT64 = 35,        // integer literal of 11 to 20 characters
    TK_BIGINT = 37,       // integer literal of 21 characters or more
    TK_FLOAT = 38,        // real literal up to 7 characters
    TK_FLOAT64 = 39,      // real literal of 8 to 15 characters
    TK_BIGFLOAT = 40,     // real literal of 16 characters or more
    TK_END = 99,          // end of text
};

// Kind of the object behind a handle value.
enum HandleKind : int32_t {
    HK_NONE = 0,
    HK_IMAGE = 1,
    HK_CRYPT_CONTEXT = 2,
    HK_CIPHER_ALGORITHM = 3,
    HK_FILE = 4,
    HK_DIRECTORY = 5,
    HK_DIR_ENTRY = 6,
    HK_PIPE = 7,
    HK_NATIVE_LIBRARY = 8,
    HK_DESCRIPTOR_SET = 9,
    HK_FTP_CLIENT = 10,
    HK_HTTP_CLIENT = 11,
    HK_PATTERN = 12,
    HK_SCRIPT_THREAD = 13,
    HK_ARCHIVE_SESSION = 14,
    HK_ARCHIVE_ENTRY = 15,
    HK_ARCHIVE_FILE = 16,
};
