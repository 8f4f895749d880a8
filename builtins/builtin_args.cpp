#include "builtins/builtin_args.h"

#include "builtins/handle_args.h"
#include "interp/arrays.h"
#include "interp/builtin_table.h"
#include "interp/eval_resume.h"
#include "interp/evaluator.h"
#include "interp/expr_plan.h"
#include "interp/lexer.h"
#include "interp/script_lock.h"
#include "interp/script_token.h"
#include "interp/variables.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Whether the next token is a ")": the argument list ends there.
bool AtCloseParen(Interpreter* ip, const char* cursor) {
    char scratch[4];
    LexToken tok;
    return Lexer_Scan(ip, cursor, scratch, sizeof scratch, &tok) == TK_PAREN && scratch[0] == ')';
}

// Whether the cursor stands before the ")" that closes the list (or before
// ";" or the end of the text): no further argument follows.
bool AtListEnd(Interpreter* ip, const char* cursor) {
    char scratch[4];
    LexToken tok;
    int kind = Lexer_Scan(ip, cursor, scratch, sizeof scratch, &tok);
    return kind == TK_END || kind == TK_SEMICOLON || (kind == TK_PAREN && scratch[0] == ')');
}

// The separator before an argument, unchecked, but never the ")" that ends
// the list.
void SkipComma(Interpreter* ip, const char** cursor) {
    if (!AtCloseParen(ip, *cursor)) Interpreter_SkipComma(ip, cursor);
}

// One value argument (null: no value). At the ")" that ends the list there is
// no further argument: no value, and the ")" stays, so that a builtin given
// too few arguments never reads past its own list.
ScriptValue* EvalArg(Interpreter* ip, const char** cursor) {
    if (AtCloseParen(ip, *cursor)) return nullptr;
    return Interpreter_EvalExpression(ip, cursor, -1);
}

// An output variable's name: one raw token that must be a plain name shorter
// than the buffer. False otherwise (the token is consumed, except the ")"
// that ends the list).
bool ReadName(Interpreter* ip, const char** cursor, char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    LexToken tok;
    std::memset(buffer, 0, size);
    int kind = Lexer_Scan(ip, *cursor, buffer, size, &tok);
    if (kind == TK_END || (kind == TK_PAREN && buffer[0] == ')')) return false;
    *cursor = tok.end;
    return kind == TK_NAME && size_t(tok.textLen) < size;
}

// Whether a token can be part of an expression that only reads: names,
// literals, brackets, member names and operators other than assignments, "++"
// and "--" (no calls: a script function or a builtin may change variables).
bool ReadOnlyToken(const ScriptToken& t) {
    switch (t.kind) {
        case TK_NAME:
        case TK_BRACKET:
        case TK_MEMBER:
        case TK_MULOP:
        case TK_ADDOP:
        case TK_SHIFT:
        case TK_RELATIONAL:
        case TK_EQUALITY:
        case TK_BITAND:
        case TK_BITXOR:
        case TK_BITOR:
        case TK_LOGAND:
        case TK_LOGOR:
        case TK_CONDITIONAL: return true;
        case TK_PREFIX: return t.end - t.start == 1;                   // "~" "!"
        default: return t.kind >= TK_STRING && t.kind <= TK_BIGFLOAT;  // literals
    }
}

// Passes over an argument that only reads (ReadOnlyToken; parentheses
// balanced and none after a name; at most 64 tokens): the token after it
// (the "," or the ")"), or kind TK_END when the argument is anything else.
ScriptToken AfterReadOnlyArgument(Interpreter* ip, const char* p) {
    ScriptToken t;
    int depth = 0;
    int before = TK_END;
    for (int n = 0; n < 64; ++n, before = t.kind) {
        Script_Scan(ip, p, &t);
        if (t.kind == TK_PAREN && t.start[0] == '(') {
            if (before == TK_NAME || before == TK_MEMBER) return ScriptToken{};  // a call
            ++depth;
        } else if (t.kind == TK_PAREN) {
            if (depth == 0) return n > 0 ? t : ScriptToken{};
            --depth;
        } else if (t.kind == TK_COMMA && depth == 0) {
            return n > 0 ? t : ScriptToken{};
        } else if (!ReadOnlyToken(t)) {
            return ScriptToken{};
        }
        p = t.end;
    }
    return ScriptToken{};
}

// Whether every argument from p (the "," after one, or the ")") to the ")"
// that ends the list only reads, at most 32 of them.
bool RestOnlyReads(Interpreter* ip, const char* p) {
    ScriptToken t;
    Script_Scan(ip, p, &t);
    for (int n = 0; n < 32; ++n) {
        if (t.Is(TK_PAREN, ')')) return true;
        if (t.kind != TK_COMMA) return false;
        t = AfterReadOnlyArgument(ip, t.end);
    }
    return false;
}

// One string argument read where it is kept, without a copy of its bytes: a
// string variable, a string literal or a string element alone (*element: it
// is an element), when every argument after it in the list only reads (no
// script code runs before the handler, so nothing changes it). None while
// script threads run (a handler may release the lock), in the differential
// runs (Value_GeneralPathOnly) or at a stop request. Null when the argument
// is anything else (nothing read): it is evaluated.
const ScriptValue* StringArgView(Interpreter* ip, const char** cursor, bool* element) {
    *element = false;
    if (Value_GeneralPathOnly() || ScriptLock_IsOn() || Interpreter_StopRequested(ip)) return nullptr;
    const char* c = *cursor;
    const ScriptValue* v = ExprPlan_LoneOperand(ip, &c, element);
    if (!v) {
        // Before the position is planned: a name alone is looked up as the
        // evaluator reads it.
        ScriptToken name, next;
        if (Script_Scan(ip, c, &name) != TK_NAME) return nullptr;
        Script_Scan(ip, name.end, &next);
        if (next.kind != TK_COMMA && !next.Is(TK_PAREN, ')')) return nullptr;
        v = Interpreter_LookupVariable(ip, name.Text());
        c = name.end;
    }
    if (!v || v->tag != VT_STRING || !RestOnlyReads(ip, c)) return nullptr;
    *cursor = c;
    return v;
}

// The variable an output name stores into.
ScriptValue* OutputVariable(Interpreter* ip, const char* name) { return Interpreter_LookupVariable(ip, name); }

// A handle of the kind, or one whose record is closed (the handler takes it
// as its kind's failure object); not the empty handle.
inline bool HandleOfKind(const ScriptValue* v, int32_t kind) {
    HandleRecord* record;
    return Builtin_ResolveHandle(v, kind, &record) != HandleArg::Refused;
}

// Whether the value is of the class of the pattern's letter.
inline bool ArgFits(char letter, const ScriptValue* v) {
    switch (letter) {
        case 's': return Arg_IsString(v);
        case 'i': return Arg_IsInteger(v);
        case 'n': return Arg_IsNumeric(v);
        case 'r': return Arg_IsReal(v);
        case 'h': return Arg_IsHandle(v);
        case 'f': return HandleOfKind(v, HK_FILE);
        case 'd': return HandleOfKind(v, HK_DIRECTORY);
        case 'e': return HandleOfKind(v, HK_DIR_ENTRY);
        case 'y': return v != nullptr;
        case 'p': return HandleOfKind(v, HK_PATTERN);
        default: return true;  // 'x'
    }
}

// A 'w' argument of the class of `letter`: its one token read as an output
// name, then the expression that starts there evaluated. A string is read
// where it is kept when it is a variable alone and the rest of the list only
// reads (StringArgView: it is then the output's own record). A value of the
// class whose expression read nothing moves on past the name.
bool ReadBoth(Interpreter* ip, const char** cursor, ArgList& args, char letter, char* name, size_t nameSize,
              ScriptValue** out) {
    const char* start = *cursor;
    if (!ReadName(ip, cursor, name, nameSize)) return false;
    const char* after = *cursor;
    *cursor = start;  // the name put back, read again as a value
    ScriptValue* v = nullptr;
    if (letter == 's') {
        bool element;
        v = const_cast<ScriptValue*>(StringArgView(ip, cursor, &element));
    }
    if (!v) v = args.Keep(EvalArg(ip, cursor));
    if (!ArgFits(letter, v)) return false;
    if (*cursor <= start) *cursor = after;
    *out = v;
    return true;
}

// The fixed letters of a pattern read from the text; with closeList false the
// list is left open after the last letter (a tail follows).
bool ReadList(Interpreter* ip, const char** cursor, ArgList& args, const char* pattern, ScriptValue** out,
              char* const* names, size_t nameSize, bool closeList, BuiltinArgs* arrays) {
    int vi = 0, ni = 0;
    // The values read in place: bit i for out[i], and whether one is an element.
    uint32_t viewed = 0;
    bool viewedElement = false;
    for (const char* p = pattern; *p; ++p) {
        // 'w': the argument is an output name and, read again from the same
        // place, a value of the next letter's class.
        const bool both = *p == 'w';
        if (p == pattern) {
            Interpreter_SkipToken(ip, cursor);  // the "(", unexamined
        } else {
            SkipComma(ip, cursor);
        }
        if (both) ++p;
        if (*p == 'v') {
            if (!ReadName(ip, cursor, names[ni++], nameSize)) return false;
            continue;
        }
        if (*p == 'a') {
            if (!arrays || !arrays->ReadArray(cursor)) return false;
            continue;
        }
        if (both) {
            if (!ReadBoth(ip, cursor, args, *p, names[ni++], nameSize, &out[vi])) return false;
            ++vi;
            continue;
        }
        ScriptValue* v = nullptr;
        if ((*p == 's' || *p == 'x' || *p == 'y') && vi < 32) {
            bool element;
            v = const_cast<ScriptValue*>(StringArgView(ip, cursor, &element));
            if (v) {
                viewed |= uint32_t(1) << vi;
                viewedElement |= element;
            }
        }
        if (!v) v = args.Keep(EvalArg(ip, cursor));
        if (!ArgFits(*p, v)) return false;
        out[vi++] = v;
    }
    if (closeList) Interpreter_SkipCloseParen(ip, cursor);
    // An output variable the handler stores into may be one read in place
    // (or, for an element, its array): that argument becomes a copy.
    for (int n = 0; n < ni && viewed; ++n) {
        const ScriptValue* target = viewedElement ? nullptr : OutputVariable(ip, names[n]);
        for (int i = 0; i < vi; ++i) {
            if (!(viewed >> i & 1) || (target && out[i] != target)) continue;
            ScriptValue* copy = args.Keep(Value_Copy(out[i]));
            if (!copy) return false;
            out[i] = copy;
            viewed &= ~(uint32_t(1) << i);
        }
    }
    return true;
}

}  // namespace

namespace {
// The string variable's text becomes the buffer (holding length bytes and
// room for one more).
void AdoptInto(ScriptValue* target, char* buffer, int32_t length) {
    buffer[length] = 0;
    std::free(target->text);
    if (length == 0) {
        std::free(buffer);
        buffer = nullptr;
    }
    target->text = buffer;
    target->length = length;
    Value_ForgetNul(target);
}
}  // namespace

namespace {

bool AdoptBytesInto(ScriptValue* target, char* buffer, int32_t length) {
    if (!target || target->tag != VT_STRING || !buffer || length < 0) return false;
    AdoptInto(target, buffer, length);
    return true;
}

// Builtin_StoreBytes into the named variable, found by target() when a string
// variable may take the bytes.
template <typename Target>
bool StoreBytesInto(Interpreter* ip, const char* name, const char* bytes, size_t length, Target target_of) {
    if (length > size_t(INT32_MAX - 1)) length = size_t(INT32_MAX - 1);
    // A string variable takes one copy of the bytes (no value in between).
    if (length > 0 && bytes) {
        ScriptValue* target = target_of();
        if (target && target->tag == VT_STRING) {
            char* copy = static_cast<char*>(std::malloc(length + 1));
            if (!copy) return false;
            std::memcpy(copy, bytes, length);
            AdoptInto(target, copy, int32_t(length));
            return true;
        }
    }
    ScriptValue* v =
        (bytes && length > 0) ? Value_NewFromBuffer(ip, VT_STRING, bytes, int32_t(length)) : Value_NewEmptyString();
    if (!v) return false;
    Interpreter_AssignVariable(ip, name, v);
    Value_Free(v);
    return true;
}

}  // namespace

bool Builtin_AdoptBytes(Interpreter* ip, const char* name, char* buffer, int32_t length) {
    return AdoptBytesInto(OutputVariable(ip, name), buffer, length);
}

bool Builtin_StoreBytes(Interpreter* ip, const char* name, const char* bytes, size_t length) {
    return StoreBytesInto(ip, name, bytes, length, [&] { return OutputVariable(ip, name); });
}

ScriptValue* BuiltinArgs::OutputRecord(int j) const {
    if (!computed_) return OutputVariable(ip, outName_[j]);
    return outRecord_[j] ? outRecord_[j]
                         : Interpreter_LookupVariable(ip, std::string_view(outText_[j], std::strlen(outName_[j])));
}

bool BuiltinArgs::StoreBytes(int j, const char* bytes, size_t length) const {
    return StoreBytesInto(ip, outName_[j], bytes, length, [&] { return OutputRecord(j); });
}

bool BuiltinArgs::AdoptBytes(int j, char* buffer, int32_t length) const {
    return AdoptBytesInto(OutputRecord(j), buffer, length);
}

void Builtin_AssignValue(Interpreter* ip, const char* name, ScriptValue* v) {
    if (!v) {
        Builtin_SetLastError(17);
        return;
    }
    Interpreter_AssignVariable(ip, name, v);
    Value_Free(v);
}

bool Builtin_ReadValues(Interpreter* ip, const char** cursor, const char* pattern, BuiltinArgs& args) {
    args.ip = ip;
    if (!*pattern) {
        // An empty list: "(" and ")" passed over unread.
        Interpreter_SkipToken(ip, cursor);
        Interpreter_SkipCloseParen(ip, cursor);
        args.count = args.outputs = 0;
        return true;
    }
    // A last '*' or '+': the letters before it, the list left open for the
    // tail.
    const size_t letters = std::strlen(pattern);
    const bool tail = pattern[letters - 1] == '*' || pattern[letters - 1] == '+';
    char fixed[BuiltinArgs::kMax + 1];
    if (tail) {
        if (letters - 1 > size_t(BuiltinArgs::kMax)) return false;
        std::memcpy(fixed, pattern, letters - 1);
        fixed[letters - 1] = 0;
        pattern = fixed;
        if (!*pattern) Interpreter_SkipToken(ip, cursor);  // the "(", unexamined
    }
    int values = 0, outputs = 0;
    for (const char* p = pattern; *p; ++p)
        if (*p != 'a') (*p == 'v' || *p == 'w' ? outputs : values)++;
    if (outputs > 0 && !args.PrepareOutputs(outputs)) return false;
    if (*pattern && !ReadList(ip, cursor, args.owned, pattern, args.value, args.outName_, args.nameSize, !tail, &args))
        return false;
    args.count = values;
    args.outputs = outputs;
    args.cursor = tail ? cursor : nullptr;
    return true;
}

void BuiltinArgs::FreeHeld() {
    if (currentOwned_) Release();
    for (int j = 0; j < arrays_; ++j) delete array_[j];
    if (itemArray_) delete itemArray_;
    if (longNames_) std::free(longNames_);
}

bool BuiltinArgs::PrepareOutputs(int n, bool shortNames) {
    if (n > kMaxOutputs || nameSize == 0 || nameSize > kBuiltinNameBuffer) return false;
    if (nameSize <= kBuiltinOutputName || shortNames) {
        for (int j = 0; j < n; ++j) outName_[j] = name_[j];
        return true;
    }
    std::free(longNames_);
    longNames_ = static_cast<char*>(std::malloc(nameSize * size_t(n)));
    if (!longNames_) return false;
    for (int j = 0; j < n; ++j) outName_[j] = longNames_ + nameSize * size_t(j);
    return true;
}

bool BuiltinArgs::WidenOutputs(int n, int kept) {
    if (nameSize <= kBuiltinOutputName || longNames_) return true;
    if (!PrepareOutputs(n)) return false;
    for (int j = 0; j < kept; ++j) std::memcpy(outName_[j], name_[j], std::strlen(name_[j]) + 1);
    return true;
}

bool BuiltinArgs::ReadArray(const char** cursor) {
    if (arrays_ == kMaxArrays) return false;
    ArrayRef* ref = new (std::nothrow) ArrayRef;
    if (!ref) return false;
    array_[arrays_++] = ref;
    return Interpreter_ParseArrayRef(ip, cursor, ref);
}

void BuiltinArgs::Release() {
    if (currentOwned_) Value_Free(current_);
    current_ = nullptr;
    currentOwned_ = false;
}

bool BuiltinArgs::Next(const ScriptValue** v) {
    *v = nullptr;
    Release();
    if (given) {
        if (taken_ >= givenCount) return false;
        const int32_t k = taken_++;
        if (lazy_ && k >= lazy_->from && !given[k]) {
            const char* resume = nullptr;
            const ScriptValue* x = lazy_->list->value(lazy_->list->context, lazy_->first + k, &resume);
            if (resume) {
                given = nullptr;
                lazy_->textAt = resume;
                cursor = &lazy_->textAt;
            }
            if (x && !lazy_->lent) {
                current_ = Value_Copy(x);
                currentOwned_ = true;
                x = current_;
            }
            *v = x;
            return x != nullptr;
        }
        *v = given[k];
        return *v != nullptr;
    }
    if (!cursor || abandoned_ || AtListEnd(ip, *cursor)) return false;
    // The separator before the value, unchecked (none before a first value).
    if (count + outputs + arrays_ + taken_ > 0) Interpreter_SkipToken(ip, cursor);
    ++taken_;
    current_ = EvalArg(ip, cursor);
    currentOwned_ = true;
    *v = current_;
    return current_ != nullptr;
}

bool BuiltinArgs::Item(BuiltinItem* item, unsigned accept) {
    *item = BuiltinItem{};
    Release();
    if (given) {
        if (taken_ >= givenCount) return false;
        item->value = given[taken_++];
        return true;
    }
    if (!cursor || abandoned_ || closed_) return false;
    // After the fixed letters, the separator before the tail, unchecked.
    if (!itemsBegun_) {
        itemsBegun_ = true;
        if (count + outputs + arrays_ > 0 && !(accept & kItemRightAfter)) SkipComma(ip, cursor);
    }
    ScriptToken t;
    const char* before;
    do {
        before = *cursor;
        Script_Next(ip, cursor, &t);
    } while (t.kind == TK_COMMA && !(accept & kItemFunction));
    if (t.kind == TK_END || t.Is(TK_PAREN, ')')) {
        closed_ = true;
        return false;
    }
    ++taken_;
    const bool named = t.kind == TK_NAME;
    if ((accept & kItemFunction) ? t.kind != TK_FUNCTION || t.Text().size() >= 256 : (accept & kItemName) && !named) {
        *cursor = before;  // the rest of the list from this item
        Abandon();
        return false;
    }
    if (accept & kItemFunction) {
        item->name = t.Text();
        return true;
    }
    if (named) item->name = t.Text();
    if ((accept & kItemArrays) && named && Statement_WholeArrayRef(ip, t, *cursor)) {
        *cursor = t.start;
        if (!itemArray_ && !(itemArray_ = new (std::nothrow) ArrayRef)) {
            Abandon();
            return false;
        }
        *itemArray_ = ArrayRef{};
        if (Interpreter_ParseArrayRef(ip, cursor, itemArray_) && itemArray_->kind == AREF_OPEN) {
            item->array = itemArray_;
        } else {
            ScriptValue* e = itemArray_->kind == AREF_FIXED ? ArrayRef_Value(ip, itemArray_) : nullptr;
            current_ = e ? e : Value_NewInt32(VT_INT, 0);
            currentOwned_ = true;
            item->value = current_;
        }
        if (*cursor == t.start) *cursor = t.end;  // always move on
        return true;
    }
    *cursor = before;  // the item is evaluated from its first token
    current_ = EvalArg(ip, cursor);
    currentOwned_ = true;
    item->value = current_;
    if (*cursor <= t.start) *cursor = t.end;  // always move on
    return true;
}

bool BuiltinArgs::AtClose() const { return given || !cursor || abandoned_ || AtCloseParen(ip, *cursor); }

bool BuiltinArgs::NextName(char* buffer) {
    if (given || !cursor || abandoned_) return false;
    Release();
    Interpreter_SkipToken(ip, cursor);  // the separator, unchecked
    ++taken_;
    return ReadName(ip, cursor, buffer, nameSize);
}

ScriptValue* BuiltinArgs::TakeItem() {
    ScriptValue* v = currentOwned_ ? current_ : nullptr;
    if (v) current_ = nullptr, currentOwned_ = false;
    return v;
}

void BuiltinArgs::Abandon() {
    Release();
    abandoned_ = true;
}

void BuiltinArgs::CloseList() {
    if (!cursor) return;
    Release();
    if (closed_) {
        // (A tail of items read to its end: its ")" is passed already.)
    } else if (abandoned_) {
        Interpreter_SkipToCloseParen(ip, cursor);
        Interpreter_SkipCloseParen(ip, cursor);
    } else {
        Interpreter_SkipCloseParen(ip, cursor);
    }
    cursor = nullptr;
}

const char* BuiltinArgs::TailEnd(const char* listEnd) const {
    // (places_[t]: the last fixed argument, then the tail's values.)
    const BuiltinArgPlace& last = places_[taken_];
    if (stopped_) return last.end;  // where reading stood
    if (abandoned_ || taken_ >= givenCount || last.closes) return listEnd;
    return last.after;  // one token passed over for the ")": the "," after the last value read
}

namespace {

// A row whose handler takes values: its list read by its pattern, then the
// handler called (not called when the list does not fit).
ScriptValue* CallValueRow(Interpreter* ip, const BuiltinEntry& row, const char** cursor) {
    BuiltinArgs args;
    if (row.nameSize) args.nameSize = row.nameSize;
    if (!Builtin_ReadValues(ip, cursor, row.pattern, args)) return nullptr;
    ScriptValue* result = row.values(ip, args);
    args.CloseList();  // after a tail: the ")" (or the rest of an abandoned list)
    return result;
}

// Whether BuiltinArgs has room for every argument of the pattern.
bool PatternFits(const char* pattern, uint16_t nameSize) {
    if (nameSize > kBuiltinNameBuffer) return false;
    int values = 0, outputs = 0, arrays = 0;
    for (const char* p = pattern; *p; ++p) {
        if ((*p == '*' || *p == '+') && p[1]) return false;  // a tail is last
        if (*p == '*' || *p == '+') continue;
        if (*p == 'w' && (!p[1] || !std::strchr("sinrhfdexy", p[1]))) return false;  // 'w' before a value
        (*p == 'v' || *p == 'w' ? outputs : *p == 'a' ? arrays : values)++;
    }
    return values <= BuiltinArgs::kMax && outputs <= BuiltinArgs::kMaxOutputs && arrays <= BuiltinArgs::kMaxArrays;
}

}  // namespace

namespace {

// The builtin rows (Builtin_Table: their address is fixed).
BuiltinEntry* const g_rows = Builtin_Table();

// Builtin_CallComputed (installed with the first family's rows). The list
// is read as the text reader reads the same list: a mistyped argument ends
// it there, and so does a missing one, except a missing 'x', which is no
// value; a tail ('*') is given to the handler as its values, the cursor left
// where reading the tail from the text leaves it.
// The records are lent where they are kept, except while script threads run,
// in the differential runs or at a stop request: then each is a copy.
bool CallComputed(Interpreter* ip, int row, const BuiltinComputedList& list, const char** cursor,
                  BuiltinSmallResult* slot, ScriptValue** result) {
    *result = nullptr;
    if (row < 0 || row >= kBuiltinCount) return false;
    const BuiltinEntry& e = Builtin_Table()[row];
    const char* pattern = e.pattern;
    const int32_t fixed = e.computedFixed;
    const bool tail = e.computedTail;
    // (A list with no fixed letter before its tail, or longer than its
    // pattern, is the text's.)
    const bool each = list.valuesOnly && list.count == fixed && !tail;
    if (!e.values || !pattern || list.count <= 0 ||
        (!each && (fixed < 0 || list.count > kBuiltinComputedMax || (tail && fixed == 0) || (!tail && list.count > fixed))))
        return false;
    const bool lend = !Value_GeneralPathOnly() && !ScriptLock_IsOn() && !Interpreter_StopRequested(ip);
    BuiltinArgs args;
    args.ip = ip;
    args.computed_ = true;
    // Each value as the handler gets it: the record lent, or a copy.
    auto valueOf = [&](int32_t k) -> ScriptValue* {
        ScriptValue* v = list.records[k];
        return lend || !v ? v : args.owned.Keep(Value_Copy(v));
    };
    if (each) {
        // One value for each letter: their classes checked, the handler
        // called.
        for (int32_t k = 0; k < list.count; ++k) {
            ScriptValue* v = valueOf(k);
            if (!ArgFits(pattern[k], v)) {
                *cursor = list.args[k].end;
                return true;
            }
            args.value[k] = v;
        }
        args.count = list.count;
        *result = Builtin_CallValueHandlerSmall(ip, e, args, slot);
        *cursor = list.listEnd;
        return true;
    }
    if (e.nameSize) args.nameSize = e.nameSize;
    // (Names of the standard size, until one is longer.)
    if (e.computedOutputs > 0 && !args.PrepareOutputs(e.computedOutputs, true)) return false;
    const int32_t read = list.count < fixed ? list.count : fixed;
    uint32_t ownRecords = 0;  // the 'w' values: their outputs' own records
    const char* p = pattern;
    for (int32_t k = 0; k < fixed; ++k, ++p) {
        if (k >= read) {
            // Past the list's end, as the text reads it at the ")": an 'x'
            // is no value; any other letter ends the list before the ")".
            if (*p != 'x') {
                *cursor = list.args[read - 1].end;
                return true;
            }
            args.value[args.count++] = nullptr;
            continue;
        }
        const BuiltinArgPlace& a = list.args[k];
        // 'w' and its value letter are one argument: an output name that is
        // also a value (its name's bytes only in nameLengths).
        const bool both = *p == 'w';
        if (both) {
            if (!list.nameLengths) return false;
            ++p;
        }
        if (*p == 'v' || both) {
            // (The name's one token, read already.)
            const bool named = a.name && (both || !list.records[k]);
            const size_t length = !named ? args.nameSize : list.nameLengths ? list.nameLengths[k] : size_t(a.end - a.name);
            if (length >= args.nameSize) {
                *cursor = a.end;
                return true;
            }
            if (length >= kBuiltinOutputName && !args.WidenOutputs(e.computedOutputs, args.outputs)) return false;
            const int j = args.outputs++;
            std::memcpy(args.outName_[j], a.name, length);
            args.outName_[j][length] = 0;
            args.outRecord_[j] = list.outputs[k];
            args.outText_[j] = a.name;
            if (!both) continue;
        }
        ScriptValue* v = list.records[k] ? valueOf(k) : nullptr;
        if (!ArgFits(*p, v)) {
            *cursor = a.end;
            return true;
        }
        if (both) ownRecords |= uint32_t(1) << args.count;
        args.value[args.count++] = v;
    }
    ScriptValue* tailValues[kBuiltinComputedMax];
    BuiltinArgs::LazyTail lazyTail;
    const int32_t tailCount = list.count - read;
    for (int32_t k = 0; k < tailCount; ++k) tailValues[k] = valueOf(fixed + k);
    if (tail) {
        args.given = tailValues;
        args.givenCount = tailCount;
        args.places_ = list.args + (read - 1);
        if (list.lazy && list.lazy->from >= fixed && args.outputs == 0) {
            lazyTail = BuiltinArgs::LazyTail{list.lazy, list.lazy->from - fixed, fixed, lend, nullptr};
            args.lazy_ = &lazyTail;
        }
    }
    // An output variable the handler stores into may be a value lent: that
    // argument becomes a copy (every value, for an output the caller does
    // not hold), except a 'w' value that is its output's own record.
    uint64_t lent = lend ? ((uint64_t(1) << (args.count + tailCount)) - 1) & ~uint64_t(ownRecords) : 0;
    for (int j = 0; j < args.outputs && lent; ++j) {
        const ScriptValue* target = args.outRecord_[j] ? args.outRecord_[j] : args.OutputRecord(j);
        for (int32_t i = 0; i < args.count + tailCount; ++i) {
            ScriptValue*& v = i < args.count ? args.value[i] : tailValues[i - args.count];
            if (!(lent >> i & 1) || !v || (target && v != target)) continue;
            ScriptValue* copy = args.owned.Keep(Value_Copy(v));
            if (!copy) {
                *cursor = list.listEnd;
                return true;
            }
            v = copy;
            lent &= ~(uint64_t(1) << i);
        }
    }
    *result = Builtin_CallValueHandlerSmall(ip, e, args, slot);
    if (args.lazy_ && args.lazy_->textAt) {
        // (The rest of the list read from the text: where that left it.)
        args.CloseList();
        *cursor = args.lazy_->textAt;
        return true;
    }
    *cursor = tail ? args.TailEnd(list.listEnd) : list.listEnd;
    return true;
}

// Builtin_CallLent: CallComputed's list of one value for each letter, lent,
// with nothing to read but the values' classes.
bool CallLent(Interpreter* ip, int row, ScriptValue* const* records, int32_t count, BuiltinSmallResult* slot,
              ScriptValue** result) {
    if (unsigned(row) >= unsigned(kBuiltinCount)) return false;
    const BuiltinEntry& e = g_rows[row];
    // (computedFixed is at most kBuiltinComputedMax, -1 for a row computed
    // lists do not take.)
    if (count <= 0 || count != e.computedFixed || e.computedTail || !e.values || Value_GeneralPathOnly() ||
        ScriptLock_IsOn() || Interpreter_StopRequested(ip))
        return false;
    const char* pattern = e.pattern;
    BuiltinArgs args;
    for (int32_t k = 0; k < count; ++k) {
        ScriptValue* v = records[k];
        if (!ArgFits(pattern[k], v)) return false;
        args.value[k] = v;
    }
    args.ip = ip;
    args.computed_ = true;
    args.count = count;
    *result = Builtin_CallValueHandlerSmall(ip, e, args, slot);
    return true;
}

// The tags of the records ArgFits takes for the letter (bit per tag), where
// the tag alone decides; 0 where it does not (a handle's kind, 'x').
uint64_t LetterTags(char letter) {
    auto span = [](int from, int to) { return ((uint64_t(1) << (to - from + 1)) - 1) << from; };
    switch (letter) {
        case 's': return uint64_t(1) << VT_STRING;
        case 'i': return span(VT_CHAR, VT_BIGINT);
        case 'n': return span(VT_CHAR, VT_BIGFLOAT);
        case 'r': return span(VT_FLOAT, VT_BIGFLOAT);
        case 'h': return uint64_t(1) << VT_HANDLE;
        case 'y': return ~uint64_t(0);
        default: return 0;
    }
}
static_assert(VT_HANDLE < 64 && VT_BIGFLOAT < 64, "a letter's tags are bits of one word");

// A lent call site's kept record (BuiltinLentFrame): the handler's
// arguments, its values written by the caller in place.
struct LentFrame : BuiltinLentFrame {
    const BuiltinEntry* entry = nullptr;
    int32_t count = 0;
    // (A lent list's: the row's handler and pattern it was made for, and
    // the tags each value may have by its letter, LetterTags.)
    BuiltinValueHandler handler = nullptr;
    const char* pattern = nullptr;
    uint64_t tags[kBuiltinComputedMax] = {};
    // A computed list's letters, one for each argument ('v': an output; for
    // a 'w', the letter of its value, its bit set in both).
    char letters[kBuiltinComputedMax] = {};
    uint32_t both = 0;
    BuiltinArgs args;
};

BuiltinLentFrame* MakeLentFrame(int row, int32_t count) {
    if (unsigned(row) >= unsigned(kBuiltinCount)) return nullptr;
    const BuiltinEntry& e = g_rows[row];
    if (count <= 0 || count != e.computedFixed || e.computedTail || !e.values) return nullptr;
    LentFrame* f = new (std::nothrow) LentFrame;
    if (!f) return nullptr;
    f->entry = &e;
    f->count = count;
    f->handler = e.values;
    f->pattern = e.pattern;
    for (int32_t k = 0; k < count; ++k) f->tags[k] = LetterTags(e.pattern[k]);
    f->values = f->args.value;
    f->args.computed_ = true;
    f->args.count = count;
    return f;
}

// CallLent on the values the record holds. A handler given one value for
// each letter (no output, no tail) reads nothing from the list: at most it
// stops or abandons it, which the next call's record forgets.
bool CallLentFrame(Interpreter* ip, BuiltinLentFrame* frame, BuiltinSmallResult* slot, ScriptValue** result) {
    LentFrame& f = *static_cast<LentFrame*>(frame);
    const BuiltinEntry& e = *f.entry;
    // (The row's handler or pattern installed again: the record is not
    // its own.)
    if (f.busy || e.values != f.handler || e.pattern != f.pattern || Value_GeneralPathOnly() || ScriptLock_IsOn() ||
        Interpreter_StopRequested(ip))
        return false;
    for (int32_t k = 0; k < f.count; ++k) {
        const ScriptValue* v = f.args.value[k];
        if (!(v && v->tag < 64 && (f.tags[k] >> v->tag & 1)) && !ArgFits(f.pattern[k], v)) return false;
    }
    f.args.ip = ip;
    f.busy = true;
    BuiltinSmallOffer offer(slot);
    *result = f.handler(ip, f.args);
    f.busy = false;
    f.args.Renew();
    return true;
}

void FreeLentFrame(BuiltinLentFrame* frame) { delete static_cast<LentFrame*>(frame); }

// A record for a list of output names and values, one for each letter: the
// names read as CallComputed reads them, once (none for a name it would
// stop at or widen its buffers for).
BuiltinLentFrame* MakeComputedFrame(int row, const BuiltinComputedList& list) {
    if (unsigned(row) >= unsigned(kBuiltinCount)) return nullptr;
    const BuiltinEntry& e = g_rows[row];
    const int32_t fixed = e.computedFixed;
    if (!e.values || !e.pattern || e.computedTail || e.computedOutputs <= 0 || list.valuesOnly || list.lazy ||
        !list.nameLengths || list.count <= 0 || list.count != fixed)
        return nullptr;
    std::unique_ptr<LentFrame> f(new (std::nothrow) LentFrame);
    if (!f) return nullptr;
    BuiltinArgs& args = f->args;
    if (e.nameSize) args.nameSize = e.nameSize;
    if (!args.PrepareOutputs(e.computedOutputs, true)) return nullptr;
    const char* p = e.pattern;
    for (int32_t k = 0; k < fixed; ++k, ++p) {
        // ('w' and the value letter after it are one argument.)
        if (*p == 'w') {
            f->both |= uint32_t(1) << k;
            ++p;
        }
        f->letters[k] = *p;
        if (*p != 'v' && !(f->both >> k & 1)) continue;
        const BuiltinArgPlace& a = list.args[k];
        const size_t length = list.nameLengths[k];
        if (!a.name || length >= args.nameSize || length >= kBuiltinOutputName) return nullptr;
        const int j = args.outputs++;
        std::memcpy(args.outName_[j], a.name, length);
        args.outName_[j][length] = 0;
        args.outText_[j] = a.name;
    }
    f->entry = &e;
    f->count = fixed;
    args.computed_ = true;
    return f.release();
}

// CallComputed of such a list on the record: each output's record given,
// each value lent ('w': the output's own record). False, nothing done,
// where CallComputed would not call the handler with them as they are: a
// record given for a name, a value not of its letter's class, an output
// the caller does not hold or that is one of the other values
// (CallComputed gives a copy of that value), or values that cannot be lent
// now.
bool CallComputedFrame(Interpreter* ip, BuiltinLentFrame* frame, ScriptValue* const* records,
                       ScriptValue* const* outputs, BuiltinSmallResult* slot, ScriptValue** result) {
    LentFrame& f = *static_cast<LentFrame*>(frame);
    const BuiltinEntry& e = *f.entry;
    *result = nullptr;
    if (f.busy || f.count != e.computedFixed || e.computedTail || !e.values || Value_GeneralPathOnly() ||
        ScriptLock_IsOn() || Interpreter_StopRequested(ip))
        return false;
    BuiltinArgs& args = f.args;
    int values = 0;
    int j = 0;
    uint32_t own = 0;  // the 'w' values
    for (int32_t k = 0; k < f.count; ++k) {
        const char letter = f.letters[k];
        const bool both = f.both >> k & 1;
        if (letter == 'v' || both) {
            if ((letter == 'v' && records[k]) || !outputs[k]) return false;
            args.outRecord_[j++] = outputs[k];
            if (!both) continue;
            own |= uint32_t(1) << values;
        }
        ScriptValue* v = records[k];
        if (!ArgFits(letter, v)) return false;
        args.value[values++] = v;
    }
    for (int o = 0; o < j; ++o)
        for (int i = 0; i < values; ++i)
            if (!(own >> i & 1) && args.value[i] == args.outRecord_[o]) return false;
    args.count = values;
    args.ip = ip;
    f.busy = true;
    *result = Builtin_CallValueHandlerSmall(ip, e, args, slot);
    f.busy = false;
    args.Renew();
    return true;
}

constexpr BuiltinLentFrameOps kLentFrameOps{MakeLentFrame, CallLentFrame, FreeLentFrame, MakeComputedFrame,
                                            CallComputedFrame};

}  // namespace

void Builtin_InstallRowList(const BuiltinRow* rows, size_t count) {
    Builtin_SetValueCaller(CallValueRow);
    Builtin_SetComputedCaller(CallComputed);
    g_builtinLentCaller.store(CallLent, std::memory_order_release);
    g_builtinLentFrameOps.store(&kLentFrameOps, std::memory_order_release);
    for (size_t i = 0; i < count; ++i)
        if (rows[i].pattern && PatternFits(rows[i].pattern, rows[i].nameSize))
            Builtin_SetValueHandler(rows[i].name, rows[i].handler, rows[i].pattern, rows[i].nameSize);
}

ScriptValue* Builtin_CallWithValues(Interpreter* ip, const char* name, std::initializer_list<const ScriptValue*> values,
                                    std::initializer_list<const char*> outputs) {
    const int row = Builtin_Find(name ? name : "");
    if (row < 0) return nullptr;
    const BuiltinEntry& e = Builtin_Table()[row];
    if (!e.values || !e.pattern) return nullptr;
    BuiltinArgs args;
    args.ip = ip;
    if (e.nameSize) args.nameSize = e.nameSize;
    int names = 0;
    for (const char* p = e.pattern; *p; ++p) names += *p == 'v' || *p == 'w';
    if (names > 0 && !args.PrepareOutputs(names)) return nullptr;
    const ScriptValue* const* v = values.begin();
    const char* const* out = outputs.begin();
    for (const char* p = e.pattern; *p; ++p) {
        if (*p == '*' || *p == '+') {
            args.given = v;
            args.givenCount = int(values.end() - v);
            v = values.end();
            break;
        }
        if (*p == 'a') return nullptr;  // (arrays are read from the text only)
        if (*p == 'v' || *p == 'w') {
            if (out == outputs.end() || !*out || std::strlen(*out) >= args.nameSize) return nullptr;
            std::strcpy(args.outName_[args.outputs++], *out++);
            if (*p == 'v') continue;
            ++p;  // 'w': the value follows, of the next letter
        }
        if (v == values.end() || args.count == BuiltinArgs::kMax || !ArgFits(*p, *v)) return nullptr;
        args.value[args.count++] = const_cast<ScriptValue*>(*v++);
    }
    if (v != values.end() || out != outputs.end()) return nullptr;
    return e.values(ip, args);
}
