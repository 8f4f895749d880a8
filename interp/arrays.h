// Arrays: there is no array object. Element i, j of array a is the ordinary
// variable "a[i][j]" of the array's type, and every prefix of indices short of
// a full element has an int length variable ("a.length", "a[1].length"). They
// are kept in blocks of compact cells (interp/array_store.h) rather than as a
// symbol node each, and reached by index without building their names.
// Whole-array operations read their sizes from those length variables when
// they run, walk the slice in row-major order (last index fastest) and exchange
// arrays through the argument queue and the return stack in one protocol: an
// int with the number of open dimensions, one int size per open dimension, then
// copies of the elements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "numeric/bigfloat.h"

struct Interpreter;
struct ScriptValue;

constexpr int kArrayMaxDimensions = 100;
// Most elements one whole-array operation creates or walks: larger shapes
// (declared or read from length variables) are refused.
constexpr int64_t kArrayMaxElements = 4000000;

enum ArrayRefKind : uint8_t { AREF_NONE = 0, AREF_FIXED = 1, AREF_OPEN = 2 };

// A parsed reference: a name with brackets.
struct ArrayRef {
    std::string baseName;  // the array's name as written
    std::string fullName;  // name, "[%d]" per fixed index, ".member" when one follows
    std::string member;    // the member's name ("length"), empty when none follows
    int32_t dimensionCount = 0;
    int32_t indices[kArrayMaxDimensions] = {};  // -1 for an open "[]"
    uint8_t kind = AREF_NONE;
};

// Parses a name and its brackets at the cursor (index expressions are
// evaluated). False (the reference refused) when the name is not a plain name
// followed by "[" (the cursor then stays), when an index is not closed by "]"
// (the cursor is then after the token that should have been "]"), or when an
// index has no value, is negative (Value_ToInt32 below 0, so -0.5 is index 0)
// or follows an open dimension: such a reference is still read to its end,
// every index expression evaluated, and the cursor is after it.
bool Interpreter_ParseArrayRef(Interpreter* ip, const char** cursor, ArrayRef* ref);
// An open reference to the whole array base: "base[]" with rank open dimensions.
void ArrayRef_Whole(ArrayRef* ref, std::string_view base, int32_t rank);

// Number of fixed indices before the first open dimension.
int ArrayRef_FixedCount(const ArrayRef* ref);

// The variable a reference names (its full name: for a reference without an
// open dimension an element, or a length variable as "a[1].length"), found
// as a lookup finds it but without building the name: read (a new copy; null
// when there is no such variable), its tag (-1), assigned with the
// assignment's conversion (false when absent), or stepped in place by a
// postfix "++" (increment) or "--" (the copy then holds the new value).
ScriptValue* ArrayRef_Value(Interpreter* ip, const ArrayRef* ref);
int ArrayRef_Type(Interpreter* ip, const ArrayRef* ref);
bool ArrayRef_Assign(Interpreter* ip, const ArrayRef* ref, const ScriptValue* value);
ScriptValue* ArrayRef_Step(Interpreter* ip, const ArrayRef* ref, bool increment);

// Declares every element of the shape (open dimensions count one element) with
// the initial text, the row length variables and name.length. Returns the
// number of elements declared (0 when the shape is refused as too large).
int64_t Interpreter_DeclareArray(Interpreter* ip, int scope, ArrayRef* ref, int tag, const char* text, int32_t length);
// Declares elements from the brace list at the cursor (just after "{").
// Returns the number of elements of the list (0 on a list it cannot take).
int32_t Interpreter_ParseArrayInitializer(Interpreter* ip, int scope, int tag, ArrayRef* ref, const std::string& prefix,
                                          int depth, const char** cursor);
// a[] = value: the value into every element of the slice (or into the element).
void Interpreter_AssignArrayElements(Interpreter* ip, ArrayRef* ref, const ScriptValue* value);
// a[] = b[]: copies the source slice into the target slice. Returns the number
// of elements copied.
int32_t Interpreter_AssignArray(Interpreter* ip, ArrayRef* source, ArrayRef* target);
// Appends the protocol of the slice to the argument queue of target (this
// interpreter when null). Returns the number of fixed leading indices.
int32_t Interpreter_PassArray(Interpreter* ip, ArrayRef* ref, Interpreter* target = nullptr);
// Declares the parameter array (a local of the scope) from the argument queue.
void Interpreter_BindArrayParameter(Interpreter* ip, int scope, ArrayRef* param, int tag);
// Pushes the protocol of the slice onto the return stack. Returns the number of
// open dimensions (also pushed, on top).
int32_t Interpreter_ReturnArray(Interpreter* ip, ArrayRef* ref);
// Fills the existing target from the protocol on the return stack (the count
// already taken: the target's dimensionCount says how many sizes follow).
// Returns the target's number of dimensions.
int32_t Interpreter_AssignArrayFromReturn(Interpreter* ip, ArrayRef* target);
// Reads the slice into cells (a missing element reads as 0), at most maxCells.
// Returns the number of cells written.
int32_t Interpreter_LoadMatrix(Interpreter* ip, ArrayRef* ref, BigFloat* cells, int32_t maxCells);
// Pushes a result array: the cells (as many as the sizes multiply to, last
// first) as bigfloat values, then the n sizes, last first. Returns n.
int32_t Interpreter_StoreMatrix(Interpreter* ip, const BigFloat* cells, int32_t n, const int32_t* sizes);

// ---- arrays handed to a script call without the argument queue ----

struct ArrayCell;
struct ArrayBlocks;

// An array argument read the moment the call reads it: what
// Interpreter_PassArray would queue (the number of open dimensions, the size
// of each as read, the elements in row-major order), kept as cells: a missing
// element as an absent cell (tag 0; it is passed as the int 0), a value that
// is not a plain number record as a record of its own (CELL_BOXED, owned).
// Only as many elements as the queue could ever take are kept.
struct PassedArray {
    int32_t dims = 0;  // 0 also for a slice too large to pass
    int32_t sizes[kArrayMaxDimensions] = {};
    int64_t total = 0;           // elements of the slice (-1: too large to pass)
    ArrayCell* cells = nullptr;  // count of them, capacity allocated
    int64_t count = 0;
    int64_t capacity = 0;
    bool plain = true;  // every cell a small integer record or absent
    // Every cell present, of the tag uniformTag, status 0, holding the
    // canonical record of an integer |k| <= 2^31 - 1 with no exponent.
    bool uniform = true;
    uint8_t uniformTag = 0;
};
// A cleared record from this thread's spares, and back (its cells released).
PassedArray* PassedArray_Acquire();
void PassedArray_Release(PassedArray* a);
// A record of its own holding the same (for a binding that takes the cells
// of a record others still read).
PassedArray* PassedArray_Copy(const PassedArray* a);
// Makes the record what Interpreter_ReadPassedArray reads for a whole
// one-dimensional array of the tag whose n elements (its length variable n)
// each hold the small number of numbers, as ArrayCell_AssignSmall stores it;
// false when one cannot be such a cell.
bool PassedArray_FromNumbers(PassedArray* out, int tag, const int64_t* numbers, int32_t n);
// How many entries the record takes in the argument queue.
int64_t PassedArray_QueueLength(const PassedArray* a);
// The blocks an array argument's reference resolves through (elements, and
// the length variables of each depth), found again only when they may have
// changed (ArrayStore_FindBoth).
constexpr int32_t kPassedSiteRank = 8;
struct PassedArraySites {
    ArrayBlocks* elements = nullptr;
    ArrayBlocks* lengths = nullptr;  // kPassedSiteRank of them
};
// Reads the open reference's slice; with sites (for a reference of at most
// kPassedSiteRank dimensions) through the blocks found before.
void Interpreter_ReadPassedArray(Interpreter* ip, const ArrayRef* ref, PassedArray* out,
                                 const PassedArraySites* sites = nullptr);
// Queues the record as Interpreter_PassArray would have (the record is left
// empty).
void PassedArray_Queue(Interpreter* ip, PassedArray* a);
// Whether the record can be bound directly to an array parameter of the tag
// with rank open dimensions: Interpreter_BindArrayParameter would take all of
// it and make each element from a small integer.
bool PassedArray_Bindable(const Interpreter* ip, const PassedArray* a, int32_t rank, int tag);
// Declares the parameter array name (a local of the current call, which holds
// no array of that name yet) from a bindable record, exactly as
// Interpreter_BindArrayParameter declares it from the queued protocol.
void Interpreter_BindPassedArray(Interpreter* ip, std::string_view name, int32_t rank, int tag, PassedArray* a);
// Makes every cell of a bindable record (every element in it, each a small
// integer or absent) the cell Interpreter_BindPassedArray would declare for a
// parameter of the tag, in place: false, with nothing changed, when one
// would need a record of its own. The record then holds the elements the
// parameter holds once bound.
bool PassedArray_Settle(PassedArray* a, int tag);
// Whether PassedArray_Settle would settle the record.
bool PassedArray_Settles(const PassedArray* a, int tag);
// Declares the parameter array name (as Interpreter_BindPassedArray does)
// from a settled record's cells as they are, whatever numbers were stored
// into them since (the record is left without cells).
void Interpreter_BindSettledArray(Interpreter* ip, std::string_view name, int32_t rank, PassedArray* a);
// The same for a parameter the call only reads as "name[index]" (and hands
// to nothing): when the record's cells are already the ones the declaration
// would hold, the parameter is bound as a view of them (ArrayStore_DeclareView)
// and the record is kept until Interpreter_DropArrayViews, at the end of the
// call. False (nothing bound, the record still the caller's) otherwise.
bool Interpreter_BindPassedArrayView(Interpreter* ip, std::string_view name, int32_t rank, int tag, PassedArray* a);
// Ends the views bound for the current call and releases their records.
void Interpreter_DropArrayViews(Interpreter* ip);
// Whether a present cell of a passed record is already the one the binding
// declares for a parameter of the tag (the canonical record of a number the
// type keeps, of that tag), with the number it holds.
bool PassedArray_CellKept(const ArrayCell& c, int tag, int64_t* k);
