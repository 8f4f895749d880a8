// Where array elements and length variables live.
//
// The language treats every element of an array ("a[2][0]") and every size
// ("a.length", "a[2].length") as an ordinary variable with that name:
// declared (a new declaration replaces it), looked up in the current call's
// locals first and then in the globals, assigned with the assignment's
// conversion, absent when nothing declared it. This store keeps those
// variables without a symbol node and a value record each: all elements of one
// array name with the same count of indices, and all length variables of one
// array name at the same depth, form a block, kept as one node of the globals
// or locals list (under a key no variable name can have, so that a call's
// blocks end with its other locals). A block holds a box of 16-byte cells
// in row-major order; cells inside the box may be absent (nothing declared
// them), and the rare cells declared far outside it are kept aside by index.
//
// A cell holds the value in place when its number's mantissa fits 64 bits,
// and texts and handles as they are; any other value, and every element that
// the by-name interface handed out as a record (Interpreter_LookupVariable of
// "a[2][0]"), is a value record of its own, which stays the same record until
// the element is removed or its block goes, as the record of a variable does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "interp/arrays.h"
#include "interp/types.h"

struct Interpreter;
struct ScriptValue;
class SymbolList;

// ---- names ----

// A name of the array family: "base" followed by one or more "[n]", or by any
// number of them and ".length". Indices are written as the language writes
// them (decimal, no sign, no leading zero), at most 100 of them.
struct ArrayName {
    std::string_view base;
    bool length = false;  // a length variable; rank is then its prefix's depth
    int32_t rank = 0;
    int32_t index[kArrayMaxDimensions];
};
// Whether the name belongs to the array family (then *out describes it).
bool ArrayName_Parse(std::string_view name, ArrayName* out);

// ---- cells ----

enum ArrayCellForm : uint8_t {
    CELL_RECORD = 0,  // a number: mantissa low 64 bits in word, exponent in aux
    CELL_TEXT = 1,    // a string: malloc'd bytes in word (or null), length in aux
    CELL_HANDLE = 2,  // a handle: its id in word
    CELL_BOXED = 3,   // a value record of its own (ScriptValue*) in word
};

struct ArrayCell {
    uint64_t word = 0;
    int32_t aux = 0;
    uint8_t tag = 0;  // the variable's type; 0: no variable
    uint8_t form = CELL_RECORD;
    int8_t sign = 1;
    int8_t status = 0;
};
static_assert(sizeof(ArrayCell) == 16, "a cell is 16 bytes");

// A new value with the cell's tag, status and value (as Value_Copy of the
// variable gives).
ScriptValue* ArrayCell_Value(const ArrayCell& c);
// The same written into a fresh value of the cell's tag (Value_New).
void ArrayCell_LoadInto(const ArrayCell& c, ScriptValue* v);
// Stores the value converted into the cell's kind, as assigning the variable
// does (Value_AssignConverted).
void ArrayCell_Assign(const Interpreter* ip, ArrayCell& c, const ScriptValue* x);
// Postfix "++" (increment) or "--" on the variable in the cell, as the
// operator steps a variable in place; returns a copy of the new value.
ScriptValue* ArrayCell_Step(const Interpreter* ip, ArrayCell& c, bool increment);
// Makes the present cell hold the value (taken over), tag and status included.
void ArrayCell_Replace(ArrayCell& c, ScriptValue* v);
// The cell's value record, made now if the cell holds its value in place.
ScriptValue* ArrayCell_Box(ArrayCell& c);
// Small integers: whether the cell holds an exact integer |k| < 2^62 in the
// canonical record (Value_SmallInteger), and storing one into an integer cell.
bool ArrayCell_SmallInteger(const ArrayCell& c, int64_t* k);
// The same, a record without exponent read in line.
__attribute__((always_inline)) inline bool ArrayCell_SmallNumber(const ArrayCell& c, int64_t* k) {
    if (c.form == CELL_RECORD && c.aux == 0 && Type_IsInteger(c.tag) && c.word < (uint64_t(1) << 62)) {
        *k = c.sign < 0 ? -int64_t(c.word) : int64_t(c.word);
        return true;
    }
    return ArrayCell_SmallInteger(c, k);
}
// Whether the record ArrayCell_SmallInteger has read is the canonical record
// of its number (Value_SmallCanonical).
inline bool ArrayCell_SmallCanonical(const ArrayCell& c) {
    if (c.word == 0) return c.aux == 0 && c.sign == 1;
    return c.word % 10 != 0;
}
// Assigns the exact integer |k| < 2^62 to the numeric variable in the cell as
// assigning a value holding its canonical record does (ArrayCell_Assign):
// false, with nothing changed, when the cell does not hold its number in
// place.
bool ArrayCell_AssignSmall(ArrayCell& c, int64_t k);

// ---- blocks ----

struct ArrayBlock;
enum ArrayFamily : char { FAMILY_ELEMENTS = 'E', FAMILY_LENGTHS = 'L' };

// The payload of a list node that holds a block (tagged so that a lookup of
// the node as a variable sees none), and the test and release of it.
void* ArrayBlock_Payload(ArrayBlock* b);
inline bool ArrayStore_IsBlockPayload(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 1) != 0; }
ArrayBlock* ArrayBlock_FromPayload(void* p);
void ArrayBlock_FreePayload(void* p);

// The n cells from the indices on along the last dimension when all of them
// lie in the block's box (present or not), else null.
const ArrayCell* ArrayBlock_Row(const ArrayBlock* b, const int32_t* index, int64_t n);
// The block of a scope (SCOPE_GLOBAL, or SCOPE_LOCAL: the current call's), or
// null.
ArrayBlock* ArrayStore_Find(Interpreter* ip, int scope, std::string_view base, char family, int32_t rank);
// The present cell at the indices, or null.
ArrayCell* ArrayBlock_Cell(ArrayBlock* b, const int32_t* index);
// The variable of the family named by base, rank and indices as a lookup
// finds it: the current call's cell, else the global one; null when absent.
ArrayCell* ArrayStore_Resolve(Interpreter* ip, std::string_view base, char family, int32_t rank, const int32_t* index,
                              ArrayBlock** owner = nullptr);

// The two blocks a reference resolves through (local first, then global),
// found once and valid while the symbol lists and the current call's locals
// are the same (the conditions of a variable site).
struct ArrayBlocks {
    ArrayBlock* local = nullptr;
    ArrayBlock* global = nullptr;
    const void* locals = nullptr;
    const void* globals = nullptr;
    uint64_t localsGeneration = 0;
    uint64_t globalsGeneration = 0;
    uint64_t frameVersion = 0;
    bool valid = false;
};
// Fills the pair for the name (found again only when the conditions changed).
void ArrayStore_FindBoth(Interpreter* ip, std::string_view base, char family, int32_t rank, ArrayBlocks* s);
inline ArrayCell* ArrayBlocks_Cell(const ArrayBlocks& s, const int32_t* index) {
    ArrayCell* c = s.local ? ArrayBlock_Cell(s.local, index) : nullptr;
    if (!c && s.global) c = ArrayBlock_Cell(s.global, index);
    return c;
}

// A block's box as it is now: its cells, rank, extents and strides (they stay
// so until a variable of the block is declared or the block is freed).
struct ArrayBox {
    ArrayCell* cells = nullptr;
    const int32_t* extent = nullptr;
    const int64_t* stride = nullptr;
    int32_t rank = 0;
};
void ArrayBlock_Box(ArrayBlock* b, ArrayBox* box);
// The present cell of the box at the indices (one per dimension of the box),
// null when an index is outside it or the cell there is absent.
__attribute__((always_inline)) inline ArrayCell* ArrayBox_Cell(const ArrayBox& b, const int32_t* index) {
    int64_t off = 0;
    for (int32_t d = 0; d < b.rank; ++d) {
        if (uint32_t(index[d]) >= uint32_t(b.extent[d])) return nullptr;
        off += int64_t(index[d]) * b.stride[d];
    }
    return b.cells[off].tag ? &b.cells[off] : nullptr;
}

// Declares one variable of the family in the scope from a value made for it
// (the value's record is taken over: the caller no longer owns it). Returns
// the block the cell is in (null when nothing was declared).
ArrayBlock* ArrayStore_DeclareValue(Interpreter* ip, int scope, std::string_view base, char family, int32_t rank,
                                    const int32_t* index, ScriptValue* value);
// Declares the elements of a new block of the scope, which holds no block of
// that name and rank yet: the box sizes[0..rank) (each at least 1) with the
// cells given in row-major order, taken over (allPresent: none of them absent).
ArrayBlock* ArrayStore_DeclareCells(Interpreter* ip, int scope, std::string_view base, int32_t rank,
                                    const int32_t* sizes, const ArrayCell* cells, bool allPresent = false);
// Remembers b, the elements block of an array parameter just declared among
// the current call's locals, so that the call's element reads find it
// without a lookup by name (ArrayStore_FindBoth).
void ArrayStore_NoteBound(Interpreter* ip, std::string_view base, int32_t rank, ArrayBlock* b);
// Binds the one-dimensional array parameter base of the current call as a
// view of cells[0, size), every one present and already the cell the
// parameter's declaration would hold (ArrayStore_DeclareCells with
// allPresent, then ArrayStore_DeclareNewLength(size)): lookups of its
// elements and its length among the call's locals find blocks over these
// cells instead, without a declaration. Only for a parameter the call never
// writes, declares, removes or hands on (read as "base[index]" alone), as
// the cells are read where they are. owner keeps the cells until
// ArrayStore_DropViews. False (nothing bound) when it cannot be done.
bool ArrayStore_DeclareView(Interpreter* ip, std::string_view base, int32_t size, ArrayCell* cells, void* owner);
// Ends the views of the current call's frame, each owner given to release.
void ArrayStore_DropViews(Interpreter* ip, void (*release)(void*));
// Declares base.length holding n in a scope that holds no length variable of
// that array at depth 0 yet.
void ArrayStore_DeclareNewLength(Interpreter* ip, int scope, std::string_view base, int32_t n);
// The value of a length variable holding n (an int).
ScriptValue* ArrayStore_NewLength(int32_t n);
// Declares an int length variable holding n.
void ArrayStore_DeclareLength(Interpreter* ip, int scope, std::string_view base, int32_t depth, const int32_t* prefix,
                              int32_t n);
// Removes one variable (false when it was absent).
bool ArrayStore_Remove(Interpreter* ip, int scope, std::string_view base, char family, int32_t rank,
                       const int32_t* index);

// Declares every element of the box sizes[0..rank) (each at least 1) from the
// value (read, not taken) and every length variable of its rows: the prefix
// of depth d (0 < d < rank) gets lengths[d], and base.length lengths[0].
void ArrayStore_DeclareBox(Interpreter* ip, int scope, std::string_view base, int32_t rank, const int32_t* sizes,
                           const ScriptValue* value, const int32_t* lengths);

// ---- by name (the variables interface for names of the family) ----

ScriptValue* ArrayStore_LookupName(Interpreter* ip, const ArrayName& n);
int ArrayStore_TypeOfName(Interpreter* ip, const ArrayName& n);
bool ArrayStore_AssignName(Interpreter* ip, const ArrayName& n, const ScriptValue* value);
ScriptValue* ArrayStore_DeclareName(Interpreter* ip, int scope, const ArrayName& n, ScriptValue* value);
bool ArrayStore_RemoveName(Interpreter* ip, int scope, const ArrayName& n);
