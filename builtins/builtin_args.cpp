#include "builtins/builtin_args.h"

#include "builtins/handle_args.h"
#include "interp/arrays.h"
#include "interp/builtin_table.h"
#include "interp/eval_resume.h"
#include "interp/evaluator.h"
#include "interp/expr_plan.h"
#include "interp/script_lock.h"
#include "interp/script_token.h"
#include "interp/token_cache.h"
#include "interp/variables.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
std::atomic<BuiltinEvalFn> g_evaluator{nullptr};
}

void Builtins_SetEvaluator(BuiltinEvalFn fn) { g_evaluator.store(fn, std::memory_order_release); }
BuiltinEvalFn Builtins_GetEvaluator() { return g_evaluator.load(std::memory_order_acquire); }

namespace {

// Whether only the ")" is left at p in a planned list: 1 yes, 0 no, -1 p is
// no position of the plan.
int GivenAtClose(const BuiltinGiven* g, const char* p) {
    if (p == g->closeAt) return 1;
    for (int32_t k = 0; k < g->count; ++k) {
        const BuiltinGivenArg& a = g->args[k];
        if (p == a.at) return 0;
        if (p == a.end) return a.closes ? 1 : 0;
    }
    return -1;
}

// The planned argument that starts at p, or -1.
int32_t GivenArgAt(const BuiltinGiven* g, const char* p) {
    for (int32_t k = 0; k < g->count; ++k)
        if (p == g->args[k].at) return k;
    return -1;
}

// The output names Builtin_ReadName took from a caller's plan lately: the
// buffer it filled and where the program text holds the same name, with the
// planned list it came from (argument k of g, read at that call depth).
struct NameRead {
    const char* buffer;
    const char* text;
    size_t length;
    const BuiltinGiven* g;
    int32_t k;
    int32_t depth;
};
thread_local NameRead t_namesRead[4];
thread_local unsigned t_nextNameRead = 0;

// The name in the buffer as the program text holds it, when it was read there
// lately and the text still holds the same bytes (looked up there, the
// variable found at that place is kept); the buffer's own text otherwise.
std::string_view NameWhereRead(const Interpreter* ip, const char* name) {
    const size_t n = std::strlen(name);
    const TokenCache* c = ip->tokenCache;
    if (c && c->base)
        for (const NameRead& r : t_namesRead)
            if (r.buffer == name && r.length == n && r.text >= c->base && r.text + n <= c->base + c->length &&
                std::memcmp(r.text, name, n) == 0)
                return {r.text, n};
    return {name, n};
}

// The variable an output name in the buffer stores into: the record the
// caller of the running call gave for it (BuiltinGiven::output) when the
// buffer was filled from that call's plan, else the variable the name finds
// where the text holds it (NameWhereRead).
ScriptValue* OutputVariable(Interpreter* ip, const char* name) {
    // (An entry names the buffer's last filling: Builtin_ReadName drops it
    // when it fills the buffer from the text.)
    if (const BuiltinGiven* g = ip->builtinGiven; g && g->output && !ScriptLock_IsOn()) {
        const unsigned next = t_nextNameRead;
        for (unsigned i = 1; i <= 4; ++i) {  // the newest read first
            const NameRead& r = t_namesRead[(next - i) % 4];
            if (r.buffer != name) continue;
            if (r.g == g && r.depth == ip->callDepth && name[r.length] == 0 && r.k < g->count &&
                g->args[r.k].name == r.text)
                if (ScriptValue* v = g->output(const_cast<BuiltinGiven*>(g), r.k)) return v;
            break;
        }
    }
    return Interpreter_LookupVariable(ip, NameWhereRead(ip, name));
}

}  // namespace

bool Builtin_AtCloseParen(Interpreter* ip, const char* cursor) {
    if (const BuiltinGiven* g = Builtin_Given(ip)) {
        int at = GivenAtClose(g, cursor);
        if (at >= 0) return at == 1;
    }
    char scratch[4];
    LexToken tok;
    return Lexer_Scan(ip, cursor, scratch, sizeof scratch, &tok) == TK_PAREN && scratch[0] == ')';
}

void Builtin_SkipComma(Interpreter* ip, const char** cursor) {
    if (const BuiltinGiven* g = Builtin_Given(ip)) {
        for (int32_t k = 0; k < g->count; ++k) {
            const BuiltinGivenArg& a = g->args[k];
            if (*cursor != a.end) continue;
            if (!a.closes) *cursor = a.after;
            return;
        }
    }
    if (!Builtin_AtCloseParen(ip, *cursor)) Interpreter_SkipComma(ip, cursor);
}

void Builtin_SkipClose(Interpreter* ip, const char** cursor) {
    if (BuiltinGiven* g = Builtin_Given(ip); g && *cursor == g->closeAt) {
        *cursor = g->listEnd;
        g->active = false;  // the list is read
        return;
    }
    Interpreter_SkipCloseParen(ip, cursor);
}

ScriptValue* Builtin_EvalArg(Interpreter* ip, const char** cursor) {
    BuiltinEvalFn fn = g_evaluator.load(std::memory_order_acquire);
    if (BuiltinGiven* g = Builtin_Given(ip); g && !fn) {
        int32_t k = GivenArgAt(g, *cursor);
        if (k >= 0 && g->args[k].node >= 0) return g->eval(g, k, cursor);
    }
    if (Builtin_AtCloseParen(ip, *cursor)) return nullptr;  // no argument left
    BuiltinGivenScope scope(ip->builtinGiven, nullptr);     // (calls in the argument read their own lists)
    return fn ? fn(ip, cursor) : Interpreter_EvalExpression(ip, cursor, -1);
}

namespace {

// The position after the character `want` when only blanks come before it
// (where reading the next token gives that one-character token); null when
// anything else comes first (the token reader then decides).
const char* AfterBlanksThen(const char* p, char want) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return *p == want ? p + 1 : nullptr;
}

}  // namespace

const ScriptValue* Builtin_OneStringInPlace(Interpreter* ip, const char** cursor) {
    if (g_evaluator.load(std::memory_order_acquire)) return nullptr;
    const char* c = AfterBlanksThen(*cursor, '(');
    if (!c) return nullptr;
    const ScriptValue* v = ExprPlan_LoneVariable(ip, &c);
    if (!v || v->tag != VT_STRING || !(c = AfterBlanksThen(c, ')'))) return nullptr;
    *cursor = c;
    return v;
}

void Builtin_PlanOneString(Interpreter* ip, const char* cursor) {
    if (g_evaluator.load(std::memory_order_acquire)) return;
    if (const char* c = AfterBlanksThen(cursor, '(')) ExprPlan_Prepare(ip, c);
}

const ScriptValue* Builtin_StringArgInPlace(Interpreter* ip, const char** cursor) {
    if (g_evaluator.load(std::memory_order_acquire)) return nullptr;
    const char* c = *cursor;
    const ScriptValue* v = ExprPlan_LoneVariable(ip, &c);
    if (!v || v->tag != VT_STRING) return nullptr;
    *cursor = c;
    return v;
}

namespace {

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

// Whether every argument from p (the "," after one, or the ")") to the ")"
// that ends the list only reads (Builtin_AfterReadOnlyArgument), at most 32
// of them.
bool RestOnlyReads(Interpreter* ip, const char* p) {
    ScriptToken t;
    Script_Scan(ip, p, &t);
    for (int n = 0; n < 32; ++n) {
        if (t.Is(TK_PAREN, ')')) return true;
        if (t.kind != TK_COMMA) return false;
        t = Builtin_AfterReadOnlyArgument(ip, t.end);
    }
    return false;
}

}  // namespace

ScriptToken Builtin_AfterReadOnlyArgument(Interpreter* ip, const char* p) {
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

const ScriptValue* Builtin_StringArgView(Interpreter* ip, const char** cursor, bool* element) {
    *element = false;
    if (g_evaluator.load(std::memory_order_acquire) || Value_GeneralPathOnly() || ScriptLock_IsOn() ||
        Interpreter_StopRequested(ip))
        return nullptr;
    if (BuiltinGiven* g = Builtin_Given(ip)) {
        int32_t k = GivenArgAt(g, *cursor);
        if (k >= 0 && g->args[k].node >= 0) return g->view(g, k, cursor, element);
    }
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

bool Builtin_ReadName(Interpreter* ip, const char** cursor, char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    // A name the caller's plan holds is its one token, read already.
    if (const BuiltinGiven* g = Builtin_Given(ip); g && !Interpreter_StopRequested(ip)) {
        int32_t k = GivenArgAt(g, *cursor);
        if (k >= 0 && g->args[k].node < 0 && g->args[k].name) {
            const BuiltinGivenArg& a = g->args[k];
            size_t length = size_t(a.end - a.name);
            if (length < size) {
                std::memcpy(buffer, a.name, length);
                buffer[length] = 0;
                *cursor = a.end;
                t_namesRead[t_nextNameRead++ % 4] = NameRead{buffer, a.name, length, g, k, ip->callDepth};
                return true;
            }
        }
    }
    for (NameRead& r : t_namesRead)
        if (r.buffer == buffer) r.buffer = nullptr;
    LexToken tok;
    std::memset(buffer, 0, size);
    int kind = Lexer_Scan(ip, *cursor, buffer, size, &tok);
    if (kind == TK_END || (kind == TK_PAREN && buffer[0] == ')')) return false;
    *cursor = tok.end;
    return kind == TK_NAME && size_t(tok.textLen) < size;
}

bool Builtin_AtListEnd(Interpreter* ip, const char* cursor) {
    if (const BuiltinGiven* g = Builtin_Given(ip)) {
        int at = GivenAtClose(g, cursor);
        if (at >= 0) return at == 1;
    }
    char scratch[4];
    LexToken tok;
    int kind = Lexer_Scan(ip, cursor, scratch, sizeof scratch, &tok);
    return kind == TK_END || kind == TK_SEMICOLON || (kind == TK_PAREN && scratch[0] == ')');
}

void Builtin_SkipSeparator(Interpreter* ip, const char** cursor) {
    if (const BuiltinGiven* g = Builtin_Given(ip)) {
        for (int32_t k = 0; k < g->count; ++k) {
            const BuiltinGivenArg& a = g->args[k];
            if (*cursor != a.end || a.closes) continue;
            *cursor = a.after;
            return;
        }
    }
    Interpreter_SkipToken(ip, cursor);
}

ScriptValue* Builtin_TakeArg(Interpreter* ip, const char** cursor, bool* owned) {
    *owned = true;
    if (BuiltinGiven* g = Builtin_Given(ip); g && g->take && !g_evaluator.load(std::memory_order_acquire)) {
        const int32_t k = GivenArgAt(g, *cursor);
        if (k >= 0 && g->args[k].node >= 0) {
            const bool mayView =
                g->closeAt && !Value_GeneralPathOnly() && !ScriptLock_IsOn() && !Interpreter_StopRequested(ip);
            bool element = false;
            return g->take(g, k, cursor, mayView, owned, &element);
        }
    }
    return Builtin_EvalArg(ip, cursor);
}

namespace {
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
}  // namespace

namespace {

// A 'w' argument of the class of `letter`: its one token read as an output
// name, then the expression that starts there evaluated. A string is read
// where it is kept when it is a variable alone and the rest of the list only
// reads (Builtin_StringArgView: it is then the output's own record). A value
// of the class whose expression read nothing moves on past the name.
bool ReadBoth(Interpreter* ip, const char** cursor, ArgList& args, char letter, char* name, size_t nameSize,
              ScriptValue** out) {
    const char* start = *cursor;
    if (!Builtin_ReadName(ip, cursor, name, nameSize)) return false;
    const char* after = *cursor;
    *cursor = start;  // the name put back, read again as a value
    ScriptValue* v = nullptr;
    if (letter == 's') {
        bool element;
        v = const_cast<ScriptValue*>(Builtin_StringArgView(ip, cursor, &element));
    }
    if (!v) v = args.Keep(Builtin_EvalArg(ip, cursor));
    if (!ArgFits(letter, v)) return false;
    if (*cursor <= start) *cursor = after;
    *out = v;
    return true;
}

// Builtin_ReadArgs; with closeList false the list is left open after the last
// letter (a tail of values follows) and is read one argument at a time.
bool ReadList(Interpreter* ip, const char** cursor, ArgList& args, const char* pattern, ScriptValue** out,
              char* const* names, size_t nameSize, bool closeList, BuiltinArgs* arrays = nullptr) {
    // A list the caller planned whole, one argument for each letter: each
    // argument is taken from the plan where it starts, the separators passed
    // over by their planned places; from where the plan stops holding the
    // list is read as below.
    // (A list holding a 'w' is never planned: Builtin_Pattern gives none.)
    BuiltinGiven* g = closeList && !std::strchr(pattern, 'w') ? Builtin_Given(ip) : nullptr;
    // (What the caller kept from an earlier call of the same place with the
    // same pattern: the list ready at once.)
    const bool known = g && g->readyPattern && *g->readyPattern == pattern && *cursor == g->open &&
                       !g_evaluator.load(std::memory_order_acquire);
    if (g && !known) {
        const size_t letters = std::strlen(pattern);
        if (!g->take || *cursor != g->open || !g->closeAt || size_t(g->count) != letters || letters > 32 ||
            g_evaluator.load(std::memory_order_acquire))
            g = nullptr;
    }
    const bool mayView = g && !Value_GeneralPathOnly() && !ScriptLock_IsOn() && !Interpreter_StopRequested(ip);
    int vi = 0, ni = 0;
    // The values read in place: bit i for out[i], and whether one is an element.
    uint32_t viewed = 0;
    bool viewedElement = false;
    bool ready = mayView && g->active && *cursor == g->open;
    if (ready && !known) {
        ready = g->takeAll;
        for (int32_t k = 0; ready && pattern[k]; ++k) ready = (pattern[k] == 'v') == (g->args[k].node < 0);
        if (ready && g->readyPattern) *g->readyPattern = pattern;
    }
    if (ready) {
        ScriptValue* records[32];
        g->takeAll(g, records);
        // Every value ready where take would give it: each argument's place
        // passed over as take passes it, a name read from the plan.
        for (int32_t k = 0; pattern[k]; ++k) {
            const char letter = pattern[k];
            if (letter == 'v') {
                *cursor = g->args[k].at;
                if (!Builtin_ReadName(ip, cursor, names[ni++], nameSize)) return false;
                continue;
            }
            ScriptValue* v = records[k];
            if (!ArgFits(letter, v)) {
                *cursor = g->args[k].end;
                return false;
            }
            out[vi++] = v;
        }
        viewed = vi >= 32 ? ~uint32_t(0) : (uint32_t(1) << vi) - 1;
        // (The ")" passed as Builtin_SkipClose passes it: the list is read.)
        *cursor = g->listEnd;
        g->active = false;
    } else {
        for (const char* p = pattern; *p; ++p) {
            const int32_t k = int32_t(p - pattern);
            // 'w': the argument is an output name and, read again from the
            // same place, a value of the next letter's class.
            const bool both = *p == 'w';
            if (both) ++p;
            const BuiltinGivenArg* planned = nullptr;
            if (g && g->active && *cursor == (k == 0 ? g->open : g->args[k - 1].end)) {
                planned = &g->args[k];
                *cursor = planned->at;
            } else if (k == 0) {
                Builtin_SkipOpen(ip, cursor);
            } else {
                Builtin_SkipComma(ip, cursor);
            }
            if (*p == 'v') {
                if (!Builtin_ReadName(ip, cursor, names[ni++], nameSize)) return false;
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
            if (planned && planned->node >= 0) {
                bool owned = true, element = false;
                v = g->take(g, k, cursor, mayView, &owned, &element);
                if (owned) {
                    v = args.Keep(v);
                } else if (v) {
                    viewed |= uint32_t(1) << vi;
                    viewedElement |= element;
                }
            } else if ((*p == 's' || *p == 'x' || *p == 'y') && vi < 32) {
                bool element;
                v = const_cast<ScriptValue*>(Builtin_StringArgView(ip, cursor, &element));
                if (v) {
                    viewed |= uint32_t(1) << vi;
                    viewedElement |= element;
                }
            }
            if (!v && !(planned && planned->node >= 0)) v = args.Keep(Builtin_EvalArg(ip, cursor));
            if (!ArgFits(*p, v)) return false;
            out[vi++] = v;
        }
        if (closeList) Builtin_SkipClose(ip, cursor);
    }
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

bool Builtin_ReadArgs(Interpreter* ip, const char** cursor, ArgList& args, const char* pattern, ScriptValue** out,
                      BuiltinOutputName* names) {
    char* buffers[32];
    int n = 0;
    for (const char* p = pattern; *p && n < 32; ++p) {
        if (*p != 'v') continue;
        buffers[n] = names ? names[n] : nullptr;
        ++n;
    }
    return ReadList(ip, cursor, args, pattern, out, buffers, kBuiltinOutputName, true);
}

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
        Builtin_SkipOpen(ip, cursor);
        Builtin_SkipClose(ip, cursor);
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
        if (!*pattern) Builtin_SkipOpen(ip, cursor);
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

BuiltinArgs::~BuiltinArgs() {
    Release();
    for (int j = 0; j < arrays_; ++j) delete array_[j];
    delete itemArray_;
    std::free(longNames_);
}

bool BuiltinArgs::PrepareOutputs(int n) {
    if (n > kMaxOutputs || nameSize == 0 || nameSize > kBuiltinNameBuffer) return false;
    if (nameSize <= kBuiltinOutputName) {
        for (int j = 0; j < n; ++j) outName_[j] = name_[j];
        return true;
    }
    std::free(longNames_);
    longNames_ = static_cast<char*>(std::malloc(nameSize * size_t(n)));
    if (!longNames_) return false;
    for (int j = 0; j < n; ++j) outName_[j] = longNames_ + nameSize * size_t(j);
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
        *v = given[taken_++];
        return *v != nullptr;
    }
    if (!cursor || abandoned_ || Builtin_AtListEnd(ip, *cursor)) return false;
    // The separator before the value, unchecked (none before a first value).
    if (count + outputs + arrays_ + taken_ > 0) Builtin_SkipSeparator(ip, cursor);
    ++taken_;
    bool owned = true;
    current_ = Builtin_TakeArg(ip, cursor, &owned);
    currentOwned_ = owned;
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
        if (count + outputs + arrays_ > 0 && !(accept & kItemRightAfter)) Builtin_SkipComma(ip, cursor);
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
    current_ = Builtin_EvalArg(ip, cursor);
    currentOwned_ = true;
    item->value = current_;
    if (*cursor <= t.start) *cursor = t.end;  // always move on
    return true;
}

bool BuiltinArgs::AtClose() const { return given || !cursor || abandoned_ || Builtin_AtCloseParen(ip, *cursor); }

bool BuiltinArgs::NextName(char* buffer) {
    if (given || !cursor || abandoned_) return false;
    Release();
    Interpreter_SkipToken(ip, cursor);  // the separator, unchecked
    ++taken_;
    return Builtin_ReadName(ip, cursor, buffer, nameSize);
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
    } else if (abandoned_) Builtin_AbandonArgs(ip, cursor);
    else Builtin_SkipClose(ip, cursor);
    cursor = nullptr;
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

// Builtin_CallComputed (installed with the first family's rows).
bool CallComputed(Interpreter* ip, int row, const BuiltinComputedList& list, const char** cursor,
                  BuiltinSmallResult* slot, ScriptValue** result) {
    *result = nullptr;
    if (row < 0 || row >= kBuiltinCount) return false;
    const BuiltinEntry& e = Builtin_Table()[row];
    const char* pattern = e.pattern;
    if (!e.values || !pattern || list.count > BuiltinArgs::kMax || g_evaluator.load(std::memory_order_acquire) ||
        Value_GeneralPathOnly() || ScriptLock_IsOn() || Interpreter_StopRequested(ip))
        return false;
    if (list.valuesOnly) {
        // One value for each letter: their classes checked, the handler
        // called.
        BuiltinArgs args;
        args.ip = ip;
        args.computed_ = true;
        for (int32_t k = 0; k < list.count; ++k) {
            if (!ArgFits(pattern[k], list.records[k])) {
                *cursor = list.args[k].end;
                return true;
            }
            args.value[k] = list.records[k];
        }
        args.count = list.count;
        *result = Builtin_CallValueHandlerSmall(ip, e, args, slot);
        *cursor = list.listEnd;
        return true;
    }
    // The fixed letters: one argument each ('w' and its value letter one),
    // then a tail ('*') of the rest.
    int32_t fixed = 0;
    int outputs = 0;
    bool tail = false;
    for (const char* p = pattern; *p; ++p, ++fixed) {
        if (*p == '*') {
            tail = true;
            break;
        }
        if (*p == 'a' || *p == '+') return false;
        if (fixed < list.count && (*p == 'v' || *p == 'w') &&
            (!list.args[fixed].name || (*p == 'w' && !list.nameLengths)))
            return false;
        if (fixed < list.count && (*p == 'v') != (list.records[fixed] == nullptr)) return false;
        if (*p == 'v' || *p == 'w') ++outputs;
        if (*p == 'w') ++p;
    }
    if (list.count > fixed && !tail) return false;
    BuiltinArgs args;
    args.ip = ip;
    args.computed_ = true;
    if (e.nameSize) args.nameSize = e.nameSize;
    if (outputs > 0 && !args.PrepareOutputs(outputs)) return false;
    // (Where reading stops at argument k: its end, or, past the last one
    // given, where the text's reader stands before the ")".)
    auto stopAt = [&](int32_t k) {
        *cursor = k < list.count ? list.args[k].end : list.count > 0 ? list.args[list.count - 1].end : list.afterOpen;
        return true;
    };
    int32_t k = 0;
    uint32_t ownRecords = 0;  // the 'w' values: their outputs' own records
    for (const char* p = pattern; *p && *p != '*'; ++p, ++k) {
        const bool both = *p == 'w';
        if (both) ++p;
        // (A short list: a missing argument ends it, a missing 'x' is none.)
        if (k >= list.count && (both || *p != 'x')) return stopAt(k);
        if (*p == 'v' || both) {
            // (The name's one token, read already.)
            const BuiltinGivenArg& a = list.args[k];
            const size_t length = list.nameLengths ? list.nameLengths[k] : size_t(a.end - a.name);
            if (length >= args.nameSize) return stopAt(k);
            const int j = args.outputs++;
            std::memcpy(args.outName_[j], a.name, length);
            args.outName_[j][length] = 0;
            args.outRecord_[j] = list.outputs[k];
            args.outText_[j] = a.name;
            if (!both) continue;
        }
        ScriptValue* v = k < list.count ? list.records[k] : nullptr;
        if (!ArgFits(*p, v)) return stopAt(k);
        if (both) ownRecords |= uint32_t(1) << args.count;
        args.value[args.count++] = v;
    }
    // The tail's values, given in order.
    ScriptValue* const* tailValues = list.records + k;
    const int32_t tailCount = tail && list.count > k ? list.count - k : 0;
    // An output variable the handler stores into may be a value read in
    // place: that argument becomes a copy (every value, for an output the
    // caller does not hold), except a 'w' value that is its output's own
    // record.
    ScriptValue* copies[BuiltinArgs::kMax];
    for (int32_t t = 0; t < tailCount; ++t) copies[t] = tailValues[t];
    const int values = args.count;
    for (int j = 0; j < args.outputs; ++j) {
        const ScriptValue* target = args.OutputRecord(j);
        for (int i = 0; i < values + tailCount; ++i) {
            ScriptValue*& v = i < values ? args.value[i] : copies[i - values];
            if (!v || (target && v != target) || (i < values && (ownRecords >> i & 1))) continue;
            ScriptValue* copy = args.owned.Keep(Value_Copy(v));
            if (!copy) {
                *cursor = list.listEnd;
                return true;
            }
            v = copy;
        }
    }
    // (A handler that stops reading, Stop, clears the list's cursor: the
    // text's reader stands after the fixed values then.)
    const char* listCursor = list.listEnd;
    if (tail) {
        args.given = copies;
        args.givenCount = tailCount;
        args.cursor = &listCursor;
    }
    *result = Builtin_CallValueHandlerSmall(ip, e, args, slot);
    *cursor = list.listEnd;
    if (tail && !args.cursor) {
        const int32_t read = k < list.count ? k : list.count;
        *cursor = read == 0 ? list.afterOpen : list.args[read - 1].end;
    }
    return true;
}

}  // namespace

void Builtin_InstallRowList(const BuiltinRow* rows, size_t count) {
    Builtin_SetValueCaller(CallValueRow);
    Builtin_SetComputedCaller(CallComputed);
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
