#include "interp/evaluator.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "interp/arrays.h"
#include "interp/builtin_table.h"
#include "interp/eval_resume.h"
#include "interp/func_plan.h"
#include "interp/operators.h"
#include "interp/script_token.h"
#include "interp/statements.h"
#include "interp/token_cache.h"
#include "interp/value.h"
#include "interp/variables.h"

// ---- token helpers shared with the statements and the arrays ----

void Script_LiteralText(const ScriptToken& t, std::string* out) {
    out->clear();
    if (t.kind == TK_CHARLIT) {
        const char* b = t.start + 1;
        const char* e = t.end;
        if (e > b && e[-1] == '\'') --e;  // the closing quote, when there is one
        out->assign(b, size_t(e - b));
        return;
    }
    if (t.start[0] == '.') out->push_back('0');
    out->append(t.start, size_t(t.end - t.start));
}

void Script_StringBytes(const Interpreter* ip, const ScriptToken& t, std::string* out, size_t maxBytes) {
    out->clear();
    // The decoded text is never longer than the source.
    size_t cap = size_t(t.end - t.start) + 1;
    if (maxBytes > 0 && cap > maxBytes + 1) cap = maxBytes + 1;
    out->resize(cap);
    LexToken lt;
    Lexer_Scan(ip, t.start, out->data(), cap, &lt);
    out->resize(size_t(lt.storedLen));
}

void Script_NewProgram() { TokenCache_NewProgram(); }

int Script_ScanText(const Interpreter* ip, const char* cursor, ScriptToken* t) {
    Interpreter* mip = const_cast<Interpreter*>(ip);
    char scratch[2];
    LexToken lt;
    int kind = Lexer_Scan(ip, cursor, scratch, sizeof scratch, &lt);
    t->kind = kind;
    t->start = lt.start;
    t->end = lt.end;
    t->builtinRow = lt.builtinRow;
    TokenCache_Store(mip, cursor, *t);
    return kind;
}

// ---- native stack guard ----

__attribute__((tls_model("initial-exec"))) thread_local NativeStackBounds t_nativeStack;

namespace {

void InitStackBounds() {
    t_nativeStack.known = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size > 0) {
        // Keep a reserve for builtin handlers and the numeric engine below the
        // deepest script level.
        size_t reserve = std::min<size_t>(size / 4, size_t(1) << 20);
        t_nativeStack.limit = static_cast<const char*>(addr) + reserve;
    }
    pthread_attr_destroy(&attr);
}

}  // namespace

bool Interpreter_StackRoomLeft() {
    if (!t_nativeStack.known) InitStackBounds();
    if (!t_nativeStack.limit) return true;
    return static_cast<const char*>(__builtin_frame_address(0)) > t_nativeStack.limit;
}

bool Interpreter_NestingRoom(Interpreter* ip, const char* at) {
    if (ip->evalDepth >= kMaxEvalDepth) {
        Interpreter_FailRun(ip, RUN_FAILURE_NESTING, at);
        return false;
    }
    if (!Interpreter_StackRoomLeft()) {
        Interpreter_FailRun(ip, RUN_FAILURE_STACK, at);
        return false;
    }
    return true;
}

bool Interpreter_StackRoomAboveSlow(size_t bytes) {
    if (!t_nativeStack.known) InitStackBounds();
    if (!t_nativeStack.limit) return true;
    const char* frame = static_cast<const char*>(__builtin_frame_address(0));
    return frame > t_nativeStack.limit && size_t(frame - t_nativeStack.limit) > bytes;
}

// ---- the evaluator ----

namespace {

inline ScriptValue* NewInt(int32_t n) { return Value_NewInt32(VT_INT, n); }

inline int TagOf(const ScriptValue* v) { return v ? v->tag : -1; }

// Result tag of "+" and "-": string when either side is a string, else the
// larger tag. A missing operand leaves the other's tag (int when both miss);
// the operator then fails.
uint8_t AdditiveTag(const ScriptValue* l, const ScriptValue* r) {
    if (TagOf(l) == VT_STRING || TagOf(r) == VT_STRING) return VT_STRING;
    int t = std::max(TagOf(l), TagOf(r));
    return t < 0 ? uint8_t(VT_INT) : uint8_t(t);
}

ScriptValue* ApplyBinary(Interpreter* ip, EvalBinaryOp op, uint8_t tag, ScriptValue* l, ScriptValue* r) {
    ScriptValue* res = Value_New(tag);
    if (res) op(ip, l, r, res);
    Value_Free(l);
    Value_Free(r);
    return res;
}

// The operator of a compound assignment token ("+=" ... ">>=").
EvalBinaryOp CompoundOperator(const ScriptToken& t) {
    switch (t.start[0]) {
        case '+': return Value_Add;
        case '-': return Value_Subtract;
        case '*': return Value_Multiply;
        case '/': return Value_Divide;
        case '%': return Value_Modulo;
        case '^': return Value_BitXor;
        case '|': return Value_BitOr;
        case '&': return Value_BitAnd;
        case '>': return Value_ShiftRight;
        case '<': return Value_ShiftLeft;
        default: return nullptr;
    }
}

// A literal token's value: number and character literals of the literal's kind
// (bigfloat with the bigfloat-literal option when allowOption), strings with
// their bytes.
ScriptValue* LiteralValue(Interpreter* ip, const ScriptToken& t, bool allowOption) {
    std::string text;
    if (t.kind == TK_STRING) {
        Script_StringBytes(ip, t, &text);
        return Value_NewFromText(ip, VT_STRING, text.c_str(), int32_t(text.size()));
    }
    uint8_t tag = uint8_t(t.kind);
    if (allowOption && ip->bigfloatLiterals) tag = VT_BIGFLOAT;
    if (const ScriptValue* cached = TokenCache_Literal(ip, t.start, tag)) return Value_Copy(cached);
    Script_LiteralText(t, &text);
    ScriptValue* v = Value_NewFromText(ip, tag, text.c_str(), -1);
    TokenCache_StoreLiteral(ip, t.start, tag, v);
    return v;
}

inline bool IsLiteralKind(int k) { return k >= TK_STRING && k <= TK_BIGFLOAT; }

// The value of a script call in an expression: the popped result, or int 0 for
// a void function. No value when the call was not made.
ScriptValue* CallInExpression(Interpreter* ip, const ScriptToken& t, const char** cursor) {
    std::string_view name = t.Text();
    int32_t height = ip->returnCount;
    return EvalCallResult(ip, name, Interpreter_CallWithArguments(ip, name, cursor), height);
}

// A builtin's value; keep leaves what it pushed onto the return stack (an
// array result) for the caller, which drops it when done.
ScriptValue* CallBuiltinToken(Interpreter* ip, const ScriptToken& t, const char** cursor, bool keep = false) {
    // (A call the compiled form made already in a statement it handed over.)
    if (ScriptValue * made;
        ip->builtinReplay && Builtin_Replayed(ip, cursor, &made, FuncPlan_ComputedInPlace(t.builtinRow)))
        return made;
    int32_t height = ip->returnCount;
    ScriptValue* v = t.builtinRow >= 0 ? Interpreter_CallBuiltinRow(ip, t.builtinRow, cursor)
                                       : Interpreter_CallBuiltin(ip, t.Text(), cursor);
    if (!keep) Interpreter_DropReturnValues(ip, height);
    return v;
}

ScriptValue* EvalTwoOperand(Interpreter* ip, const char** cursor, int level, int which);

// Plain assignment to an array reference (the "=" read).
ScriptValue* AssignToArrayRef(Interpreter* ip, const char** cursor, int level, ArrayRef* target) {
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    ScriptValue* value = nullptr;
    bool targetOpen = target->kind == AREF_OPEN;
    if (t.kind == TK_NAME) {
        // An element or open reference alone is copied as one; anything
        // longer (b[1] + 1) is an expression.
        if (Statement_WholeArrayRef(ip, t, *cursor)) {
            Script_Unget(cursor, t);
            ArrayRef source;
            bool parsed = Interpreter_ParseArrayRef(ip, cursor, &source);
            return EvalResume_AssignSource(ip, target, &source, parsed);
        }
        Script_Unget(cursor, t);
        value = Interpreter_EvalExpression(ip, cursor, level);
    } else if ((t.kind == TK_FUNCTION || t.kind == TK_BUILTIN) && targetOpen) {
        // The call leaves an array on the return stack; its value is the
        // number of open dimensions it holds.
        int32_t height = ip->returnCount;
        ScriptValue* count;
        if (t.kind == TK_FUNCTION) {
            std::string_view name = t.Text();
            int rc = Interpreter_CallWithArguments(ip, name, cursor);
            count = EvalCallValue(ip, name, rc, height);
        } else {
            count = CallBuiltinToken(ip, t, cursor, true);
        }
        int32_t n = Value_ToInt32(count);
        Value_Free(count);
        int fixed = ArrayRef_FixedCount(target);
        if (n < 0) n = 0;
        if (n > kArrayMaxDimensions - fixed) n = kArrayMaxDimensions - fixed;
        target->dimensionCount = fixed + n;
        for (int d = fixed; d < target->dimensionCount; ++d) target->indices[d] = -1;
        ScriptValue* dims = NewInt(Interpreter_AssignArrayFromReturn(ip, target));
        Interpreter_DropReturnValues(ip, height);  // values beyond the target
        return dims;
    } else if (IsLiteralKind(t.kind) && Script_EndsOperand(ip, *cursor)) {
        // A literal alone is the value.
        value = LiteralValue(ip, t, false);
    } else {
        Script_Unget(cursor, t);
        value = Interpreter_EvalExpression(ip, cursor, level);
    }
    if (value) {
        if (targetOpen) Interpreter_AssignArrayElements(ip, target, value);
        else ArrayRef_Assign(ip, target, value);
    }
    return value;
}

}  // namespace

ScriptValue* EvalResume_AssignSource(Interpreter* ip, ArrayRef* target, ArrayRef* source, bool parsed) {
    if (!parsed) return nullptr;
    bool targetOpen = target->kind == AREF_OPEN;
    bool sourceOpen = source->kind == AREF_OPEN;
    if (targetOpen && sourceOpen) return NewInt(Interpreter_AssignArray(ip, source, target));
    if (sourceOpen) return nullptr;  // an element target and an open source
    ScriptValue* copy = ArrayRef_Value(ip, source);
    if (!copy) return nullptr;
    if (targetOpen) Interpreter_AssignArrayElements(ip, target, copy);
    else ArrayRef_Assign(ip, target, copy);
    return copy;
}

ScriptValue* EvalCallValue(Interpreter* ip, std::string_view name, int callResult, int32_t height) {
    if (callResult == CALL_REFUSED) return nullptr;
    // A call that was made told its return type; one that was not is looked up.
    uint8_t type = callResult == CALL_MADE ? ip->calledReturnType : Interpreter_GetFunctionReturnType(ip, name);
    if (type == VT_VOID) return NewInt(0);
    // Only a value the call itself left counts: none reads as the empty text.
    return ip->returnCount > height ? Interpreter_PopReturnValue(ip) : Value_NewEmptyString();
}

ScriptValue* EvalCallResult(Interpreter* ip, std::string_view name, int callResult, int32_t height) {
    ScriptValue* v = EvalCallValue(ip, name, callResult, height);
    Interpreter_DropReturnValues(ip, height);
    return v;
}

EvalBinaryOp EvalOp_Compound(const ScriptToken& t) { return CompoundOperator(t); }
ScriptValue* EvalLiteral(Interpreter* ip, const ScriptToken& t, bool allowOption) {
    return LiteralValue(ip, t, allowOption);
}
ScriptValue* EvalCallBuiltin(Interpreter* ip, const ScriptToken& t, const char** cursor) {
    return CallBuiltinToken(ip, t, cursor);
}

ScriptValue* EvalResume_ExprLoop(Interpreter* ip, const char** cursor, ScriptValue* result) {
    ScriptToken t;
    for (;;) {
        Script_Next(ip, cursor, &t);
        if (t.kind == TK_MULOP) {
            Script_Unget(cursor, t);
            if (!result) return nullptr;
            result = Interpreter_EvalMultiplicative(ip, cursor, -1, result);
        } else if (t.kind == TK_ADDOP) {
            if (!result) {
                Script_Unget(cursor, t);
                return nullptr;
            }
            Script_Unget(cursor, t);
            result = Interpreter_EvalAdditive(ip, cursor, -1, result);
        } else {
            Script_Unget(cursor, t);
            return result;
        }
    }
}

namespace {

ScriptValue* EvalAssignmentAt(Interpreter* ip, const char** cursor, int level, bool dropped);

// The expression read from the text. dropped: the caller
// only wants its effect (a statement), so an assignment at its top may
// leave its variable's new text where it is.
__attribute__((noinline)) ScriptValue* EvalExpressionText(Interpreter* ip, const char** cursor, int level,
                                                          bool dropped = false) {
    NestingLevel guard(ip, *cursor);
    if (!guard.ok) return nullptr;
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    if (t.kind == TK_SEMICOLON) return NewInt(0);
    Script_Unget(cursor, t);
    if (level != -1) return Interpreter_EvalAssignment(ip, cursor, level);
    return EvalResume_ExprLoop(ip, cursor, EvalAssignmentAt(ip, cursor, -1, dropped));
}

}  // namespace

ScriptValue* Interpreter_EvalExpression(Interpreter* ip, const char** cursor, int level) {
    return EvalExpressionText(ip, cursor, level);
}

bool Interpreter_EvalEffect(Interpreter* ip, const char** cursor) {
    ScriptValue* v = EvalExpressionText(ip, cursor, -1, true);
    bool present = v != nullptr;
    Value_Free(v);
    return present;
}

int EvalTruthOf(const ScriptValue* v, EvalTruthRule rule) {
    if (!v) return -1;
    if (rule == TRUTH_INT32) return Value_ToInt32(v) != 0;
    return Type_IsNumeric(v->tag) && Value_IsTrue(v);
}

int Interpreter_EvalTruth(Interpreter* ip, const char** cursor, EvalTruthRule rule) {
    ScriptValue* v = EvalExpressionText(ip, cursor, -1);
    int truth = EvalTruthOf(v, rule);
    Value_Free(v);
    return truth;
}

ScriptValue* Interpreter_EvalAssignment(Interpreter* ip, const char** cursor, int level) {
    return EvalAssignmentAt(ip, cursor, level, false);
}

namespace {

// Whether the value of an assignment ending at p is read by nothing after
// it: the top-level "*" and "+" operators that may follow it take it.
bool NothingReadsAfter(Interpreter* ip, const char* p) {
    ScriptToken t;
    Script_Scan(ip, p, &t);
    return t.kind != TK_MULOP && t.kind != TK_ADDOP;
}

// The string variable of "name += value" or "name = value" whose value
// nothing reads (a statement's): null when the name is not a plain string
// variable (an element, a length, a number or no variable at all).
ScriptValue* DroppedStringTarget(Interpreter* ip, std::string_view name, const char* after) {
    if (name.find_first_of(".[") != std::string_view::npos) return nullptr;
    ScriptValue* var = Interpreter_LookupVariable(ip, name);
    if (!var || var->tag != VT_STRING || !NothingReadsAfter(ip, after)) return nullptr;
    return var;
}

// Whether the operands of "+" from p to the end of the statement's
// expression (its ";" or the ")" of a loop's header) are read without any
// effect (no assignment, step or call) and join at their top only by "+"
// (each operand a name, literal, element or parenthesised expression, with
// "*", "/", "%" and prefix signs): the concatenation "s + a + b ..." and
// nothing else.
bool PlainConcatenation(Interpreter* ip, const char* p) {
    ScriptToken t;
    int depth = 0;
    bool operand = true;  // an operand is due (a "-" there is a sign)
    for (;;) {
        Script_Scan(ip, p, &t);
        p = t.end;
        switch (t.kind) {
            case TK_ASSIGN:
            case TK_COMPOUND:
            case TK_FUNCTION:
            case TK_BUILTIN:
            case TK_RESERVED:
            case TK_BRACE:
            case TK_END: return false;
            case TK_PREFIX:
                if (t.start[1] == t.start[0]) return false;  // "++", "--"
                operand = true;
                continue;
            case TK_SEMICOLON: return depth == 0 && !operand;
            case TK_PAREN:
            case TK_BRACKET:
                if (t.C0() == '(' || t.C0() == '[') {
                    if (t.C0() == '(' && !operand) return false;  // a call of a name
                    ++depth;
                    operand = true;
                    continue;
                }
                if (depth == 0) return t.C0() == ')' && !operand;
                --depth;
                operand = false;
                continue;
            default: break;
        }
        if (depth > 0) {
            operand = t.kind != TK_NAME && !(t.kind >= TK_CHARLIT && t.kind <= TK_BIGFLOAT) && t.kind != TK_STRING;
            continue;
        }
        if (t.kind == TK_NAME || t.kind == TK_STRING || (t.kind >= TK_CHARLIT && t.kind <= TK_BIGFLOAT)) {
            if (!operand) return false;
            operand = false;
        } else if (t.kind == TK_MEMBER) {
            if (operand) return false;
        } else if (t.kind == TK_MULOP || t.Is(TK_ADDOP, '+')) {
            if (operand && t.kind == TK_MULOP) return false;
            operand = true;
        } else if (!t.Is(TK_ADDOP, '-') || !operand) {
            return false;
        }
    }
}

// Whether the text at p (an assignment's value) begins with the name: a
// first look for AppendAssignment, as most values do not (a comment before
// it is not looked past).
inline bool ValueBeginsWith(const char* p, std::string_view name) {
    while (*p == ' ' || *p == '\t') ++p;
    if (name.empty() || *p != name[0] || std::strncmp(p, name.data(), name.size()) != 0) return false;
    // (Then "+" alone, not "++" or "+=".)
    p += name.size();
    while (*p == ' ' || *p == '\t') ++p;
    return p[0] == '+' && p[1] != '+' && p[1] != '=';
}

// "s = s + a + b ..." as a statement (its value dropped, level -1), s a
// string variable and the pieces read without effects: the pieces are read
// in order as the sum reads them, then appended to s's own text, which is
// what the sums and the store leave in s (a number by its text, a failed
// piece emptying s). Null, with the cursor where it was, when the
// statement is not of that form.
__attribute__((noinline)) ScriptValue* AppendAssignment(Interpreter* ip, const char** cursor, std::string_view name) {
    constexpr int kPieces = 8;
    // The statements whose variable was last found to be no string (a hint
    // by position: a wrong one only leaves the append to the copying form).
    constexpr size_t kHints = 64;
    static thread_local const char* notText[kHints];
    const char*& hint = notText[(reinterpret_cast<uintptr_t>(*cursor) >> 2) % kHints];
    if (hint == *cursor) return nullptr;
    for (char ch : name)
        if (ch == '.' || ch == '[') return nullptr;
    const ScriptValue* found = Interpreter_LookupVariable(ip, name);
    if (!found || found->tag != VT_STRING) {
        hint = *cursor;
        return nullptr;
    }
    ScriptToken t;
    Script_Scan(ip, *cursor, &t);
    if (t.kind != TK_NAME || t.Text() != name) return nullptr;
    const char* c = t.end;
    Script_Scan(ip, c, &t);
    if (!t.Is(TK_ADDOP, '+') || !PlainConcatenation(ip, t.end)) return nullptr;
    // (The level of the expression the assignment's value is.)
    NestingLevel guard(ip, *cursor);
    if (!guard.ok) return nullptr;
    ScriptValue* pieces[kPieces];
    int count = 0;
    bool whole = false;
    for (;;) {
        Script_Scan(ip, c, &t);
        if (!t.Is(TK_ADDOP, '+')) {
            whole = t.kind == TK_SEMICOLON || t.Is(TK_PAREN, ')');
            break;
        }
        if (count == kPieces) break;
        c = t.end;
        pieces[count++] = Interpreter_EvalExpression(ip, &c, 4);
    }
    ScriptValue* var = whole ? Interpreter_LookupVariable(ip, name) : nullptr;
    if (var && var->tag == VT_STRING) {
        for (int k = 0; k < count; ++k) Value_AppendConverted(ip, var, pieces[k]);
        *cursor = c;
    }
    for (int k = 0; k < count; ++k) Value_Free(pieces[k]);
    return var && var->tag == VT_STRING ? Value_New(VT_STRING) : nullptr;
}

ScriptValue* EvalAssignmentAt(Interpreter* ip, const char** cursor, int level, bool dropped) {
    const char* saved = *cursor;
    ScriptToken name;
    Script_Next(ip, cursor, &name);
    if (name.kind != TK_NAME) {
        *cursor = saved;
        return Interpreter_EvalConditional(ip, cursor, level);
    }
    ScriptToken t;
    Script_Peek(ip, *cursor, &t);
    ArrayRef ref;
    bool hasRef = false;
    if (t.Is(TK_BRACKET, '[')) {
        *cursor = name.start;
        hasRef = Interpreter_ParseArrayRef(ip, cursor, &ref);
    }
    return EvalResume_AssignAfterRef(ip, cursor, level, saved, name.Text(), &ref, hasRef, dropped);
}

}  // namespace

ScriptValue* EvalResume_AssignAfterRef(Interpreter* ip, const char** cursor, int level, const char* saved,
                                       std::string_view name, ArrayRef* ref, bool hasRef, bool dropped) {
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    if (t.kind != TK_ASSIGN && t.kind != TK_COMPOUND) {
        // Not an assignment: the text is read again as an expression (index
        // expressions of a reference then run a second time).
        *cursor = saved;
        return Interpreter_EvalConditional(ip, cursor, level);
    }
    if (t.kind == TK_COMPOUND) {
        EvalBinaryOp op = CompoundOperator(t);
        ScriptValue* right = Interpreter_EvalExpression(ip, cursor, level);
        if (dropped && !hasRef && op == Value_Add && right) {
            // "s += p" as a statement: p appended to s in place, the text
            // the sum and its store would give s (p read before s grows).
            // The statement's value, which nothing reads, is an empty text.
            if (ScriptValue* var = DroppedStringTarget(ip, name, *cursor)) {
                Value_AppendConverted(ip, var, right);
                Value_Free(right);
                return Value_New(VT_STRING);
            }
        }
        // The target of a reference is its full name (for a[] the variable a).
        int tag = hasRef ? ArrayRef_Type(ip, ref) : Interpreter_GetVariableType(ip, name);
        if (tag < 0) {
            Value_Free(right);
            return nullptr;  // no such variable: nothing to compute or store
        }
        ScriptValue* result = Value_New(uint8_t(tag));
        if (!result) {
            Value_Free(right);
            return nullptr;
        }
        ScriptValue* element = hasRef ? ArrayRef_Value(ip, ref) : nullptr;
        const ScriptValue* current = hasRef ? element : Interpreter_LookupVariable(ip, name);
        if (op) op(ip, current, right, result);
        Value_Free(right);
        Value_Free(element);
        if (!hasRef) Interpreter_AssignVariable(ip, name, result);
        else if (ref->kind == AREF_OPEN) Interpreter_AssignArrayElements(ip, ref, result);
        else ArrayRef_Assign(ip, ref, result);
        return result;
    }
    if (!hasRef) {
        if (dropped && level == -1 && ValueBeginsWith(*cursor, name)) {
            if (ScriptValue* done = AppendAssignment(ip, cursor, name)) return done;
        }
        ScriptValue* value = Interpreter_EvalExpression(ip, cursor, level);
        if (dropped && value && value->tag == VT_STRING) {
            // A string stored by a statement: the variable takes its text
            // (the value, which nothing reads, keeps the old one).
            if (ScriptValue* var = DroppedStringTarget(ip, name, *cursor)) {
                Value_MoveText(var, value);
                return value;
            }
        }
        if (value) Interpreter_AssignVariable(ip, name, value);
        return value;
    }
    return AssignToArrayRef(ip, cursor, level, ref);
}

ScriptValue* EvalResume_CondCompute(ScriptValue* left, ScriptValue* first, ScriptValue* second) {
    bool truth = false;
    if (left) {
        if (Type_IsNumeric(left->tag)) truth = Value_ToInt32(left) != 0;
        else truth = left->tag == VT_STRING && left->text && left->length > 0;
    }
    const ScriptValue* chosen = truth ? first : second;
    ScriptValue* result = nullptr;
    if (chosen) {
        result = Value_New(chosen->tag);
        if (result) Value_CopyInto(result, chosen);
    }
    Value_Free(left);
    Value_Free(first);
    Value_Free(second);
    return result;
}

ScriptValue* EvalResume_CondAfterFirst(Interpreter* ip, const char** cursor, ScriptValue* left, ScriptValue* first) {
    ScriptValue* second = Interpreter_EvalExpression(ip, cursor, -1);
    return EvalResume_CondCompute(left, first, second);
}

ScriptValue* EvalResume_Cond(Interpreter* ip, const char** cursor, ScriptValue* left) {
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    if (t.kind != TK_CONDITIONAL) {
        Script_Unget(cursor, t);
        return left;
    }
    if (t.C0() == ':') return left;  // a ":" with no "?" open ends this operand
    ScriptValue* first = Interpreter_EvalExpression(ip, cursor, -1);
    return EvalResume_CondAfterFirst(ip, cursor, left, first);
}

ScriptValue* Interpreter_EvalConditional(Interpreter* ip, const char** cursor, int level) {
    return EvalResume_Cond(ip, cursor, EvalTwoOperand(ip, cursor, level, TK_LOGOR));
}

namespace {

// The two-operand levels from "||" down to shifts: the left operand is the next
// level down; one operator of the level takes a full expression as its right
// operand and is applied once. Each level looks at the token after the level
// below has returned, from shifts up to "||", so the chain runs as one loop;
// the token is read once while the cursor stays where it is.
ScriptValue* EvalTwoOperand(Interpreter* ip, const char** cursor, int level, int /*top*/) {
    return EvalResume_Two(ip, cursor, Interpreter_EvalAdditive(ip, cursor, level, nullptr), 0);
}

}  // namespace

const int kTwoOperandOrder[kTwoOperandLevels] = {TK_SHIFT,  TK_RELATIONAL, TK_EQUALITY, TK_BITAND,
                                                 TK_BITXOR, TK_BITOR,      TK_LOGAND,   TK_LOGOR};

EvalBinaryOp EvalOp_TwoOperand(const ScriptToken& t) {
    char c0 = t.start[0];
    char c1 = t.start[1];
    switch (t.kind) {
        case TK_LOGOR: return Value_LogicalOr;
        case TK_LOGAND: return Value_LogicalAnd;
        case TK_BITOR: return Value_BitOr;
        case TK_BITXOR: return Value_BitXor;
        case TK_BITAND: return Value_BitAnd;
        case TK_EQUALITY: return c0 == '=' ? Value_Equal : Value_NotEqual;
        case TK_RELATIONAL:
            if (c0 == '<') return c1 == '=' ? Value_LessEqual : Value_Less;
            return c1 == '=' ? Value_GreaterEqual : Value_Greater;
        default: return c0 == '<' ? Value_ShiftLeft : Value_ShiftRight;
    }
}

uint8_t EvalTag_TwoOperand(int which, const ScriptValue* left) {
    if (which != TK_SHIFT) return VT_BIGINT;
    int lt = TagOf(left);
    return lt < 0 ? uint8_t(VT_INT) : uint8_t(lt);
}

ScriptValue* EvalApply_TwoOperand(Interpreter* ip, int which, EvalBinaryOp op, ScriptValue* left, ScriptValue* right) {
    return ApplyBinary(ip, op, EvalTag_TwoOperand(which, left), left, right);
}

ScriptValue* EvalResume_Two(Interpreter* ip, const char** cursor, ScriptValue* left, int from) {
    ScriptToken t;
    const char* scanned = nullptr;
    for (int k = from; k < kTwoOperandLevels; ++k) {
        int which = kTwoOperandOrder[k];
        if (scanned != *cursor) {
            scanned = *cursor;
            Script_Scan(ip, scanned, &t);
        }
        if (t.kind != which) continue;
        *cursor = t.end;
        EvalBinaryOp op = EvalOp_TwoOperand(t);
        ScriptValue* right = Interpreter_EvalExpression(ip, cursor, -1);
        left = EvalApply_TwoOperand(ip, which, op, left, right);
    }
    return left;
}

EvalBinaryOp EvalOp_Additive(char c) { return c == '+' ? Value_Add : Value_Subtract; }
EvalBinaryOp EvalOp_Multiplicative(char c) {
    return c == '*' ? Value_Multiply : c == '/' ? Value_Divide : Value_Modulo;
}

ScriptValue* EvalApply_Additive(Interpreter* ip, EvalBinaryOp op, ScriptValue* left, ScriptValue* right) {
    return ApplyBinary(ip, op, AdditiveTag(left, right), left, right);
}

ScriptValue* EvalApply_Multiplicative(Interpreter* ip, EvalBinaryOp op, ScriptValue* left, ScriptValue* right) {
    return ApplyBinary(ip, op, VT_BIGFLOAT, left, right);
}

namespace {

// The "+"/"-" level (mul false) and the "*"/"/"/"%" level (mul true) read the
// same way: after an operand, operators of the level loop left to right, each
// right operand read at the level's own restricted level (4 and 3).
ScriptValue* ArithTail(Interpreter* ip, const char** cursor, ScriptValue* left, bool mul) {
    int kind = mul ? TK_MULOP : TK_ADDOP;
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    while (t.kind == kind) {
        EvalBinaryOp op = mul ? EvalOp_Multiplicative(t.start[0]) : EvalOp_Additive(t.start[0]);
        ScriptValue* right = Interpreter_EvalExpression(ip, cursor, mul ? 3 : 4);
        left = mul ? EvalApply_Multiplicative(ip, op, left, right) : EvalApply_Additive(ip, op, left, right);
        Script_Next(ip, cursor, &t);
    }
    Script_Unget(cursor, t);
    return left;
}

ScriptValue* ArithResume(Interpreter* ip, const char** cursor, int level, bool handed, ScriptValue* left, bool mul) {
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    Script_Unget(cursor, t);
    bool applies = mul ? EvalMultiplicativeApplies(level, handed) : EvalAdditiveApplies(level, handed);
    if (t.kind == (mul ? TK_MULOP : TK_ADDOP) && applies) return ArithTail(ip, cursor, left, mul);
    return left;
}

}  // namespace

ScriptValue* EvalResume_Add(Interpreter* ip, const char** cursor, int level, bool handed, ScriptValue* left) {
    return ArithResume(ip, cursor, level, handed, left, false);
}

ScriptValue* Interpreter_EvalAdditive(Interpreter* ip, const char** cursor, int level, ScriptValue* left) {
    bool handed = left != nullptr;
    if (!left) left = Interpreter_EvalMultiplicative(ip, cursor, level, nullptr);
    return EvalResume_Add(ip, cursor, level, handed, left);
}

ScriptValue* EvalResume_Mul(Interpreter* ip, const char** cursor, int level, bool handed, ScriptValue* left) {
    return ArithResume(ip, cursor, level, handed, left, true);
}

ScriptValue* Interpreter_EvalMultiplicative(Interpreter* ip, const char** cursor, int level, ScriptValue* left) {
    bool handed = left != nullptr;
    if (!left) left = Interpreter_EvalPrefix(ip, cursor, level);
    return EvalResume_Mul(ip, cursor, level, handed, left);
}

namespace {

// The levels below the prefix operators take the token at the cursor as
// already read (t, not yet consumed), so each level does not read it again.
inline void Consume(const char** cursor, const ScriptToken& t) {
    if (t.kind != TK_END) *cursor = t.end;
}

// A variable read as an operand (next: the token after its name): postfix
// "++" and "--" change it in place, and the result is a copy, so it holds
// the new value.
ScriptValue* VariablePrimary(Interpreter* ip, const char** cursor, const ScriptToken& name, const ScriptToken& next) {
    ScriptValue* var = Interpreter_LookupVariable(ip, name.Text());
    if (!var) return nullptr;
    if (next.kind == TK_PREFIX && next.start[0] == '+' && next.start[1] == '+') {
        Value_Increment(ip, var);
        *cursor = next.end;
    } else if (next.kind == TK_PREFIX && next.start[0] == '-' && next.start[1] == '-') {
        Value_Decrement(ip, var);
        *cursor = next.end;
    }
    return Value_Copy(var);
}

ScriptValue* PrimaryFrom(Interpreter* ip, const char** cursor, const ScriptToken& t) {
    Consume(cursor, t);
    if (t.kind >= TK_CHARLIT && t.kind <= TK_BIGFLOAT) return LiteralValue(ip, t, true);
    if (t.kind == TK_STRING) return LiteralValue(ip, t, false);
    if (t.kind == TK_NAME) {
        ScriptToken t2;
        Script_Peek(ip, *cursor, &t2);
        if (t2.Is(TK_BRACKET, '[')) {
            *cursor = t.start;
            ArrayRef ref;
            bool parsed = Interpreter_ParseArrayRef(ip, cursor, &ref);
            return EvalResume_ElementPrimary(ip, cursor, t, &ref, parsed);
        }
        return VariablePrimary(ip, cursor, t, t2);
    }
    if (t.kind == TK_FUNCTION) return CallInExpression(ip, t, cursor);
    if (t.kind == TK_BUILTIN) return CallBuiltinToken(ip, t, cursor);
    return NewInt(0);  // any other token is consumed
}

}  // namespace

ScriptValue* EvalResume_ElementPrimary(Interpreter* ip, const char** cursor, const ScriptToken& name, ArrayRef* ref,
                                       bool parsed) {
    ScriptToken next;
    Script_Peek(ip, *cursor, &next);
    // A reference that does not parse reads the variable of the plain name.
    if (!parsed) return VariablePrimary(ip, cursor, name, next);
    if (name.start == ip->prefixElementAt && ip->prefixElementName) *ip->prefixElementName = ref->fullName;
    // The element is read, or stepped by a postfix operator, where it is kept.
    bool inc = next.kind == TK_PREFIX && next.start[0] == '+' && next.start[1] == '+';
    bool dec = next.kind == TK_PREFIX && next.start[0] == '-' && next.start[1] == '-';
    if (!inc && !dec) return ArrayRef_Value(ip, ref);
    ScriptValue* stepped = ArrayRef_Step(ip, ref, inc);
    if (stepped) *cursor = next.end;
    return stepped;
}

ScriptValue* EvalResume_ParenClose(Interpreter* ip, const char** cursor, ScriptValue* value) {
    ScriptToken close;
    Script_Next(ip, cursor, &close);  // consumed whatever it is
    if (!close.Is(TK_PAREN, ')')) {
        Value_Free(value);
        return nullptr;
    }
    return value;
}

namespace {

ScriptValue* ParenthesizedFrom(Interpreter* ip, const char** cursor, const ScriptToken& t) {
    if (!t.Is(TK_PAREN, '(')) return PrimaryFrom(ip, cursor, t);
    Consume(cursor, t);
    return EvalResume_ParenClose(ip, cursor, Interpreter_EvalExpression(ip, cursor, -1));
}

ScriptValue* UnarySignFrom(Interpreter* ip, const char** cursor, const ScriptToken& t) {
    if (t.kind != TK_ADDOP) return ParenthesizedFrom(ip, cursor, t);
    Consume(cursor, t);
    ScriptToken next;
    Script_Scan(ip, *cursor, &next);
    ScriptValue* operand = ParenthesizedFrom(ip, cursor, next);
    if (operand && t.start[0] == '-') Value_Negate(ip, operand);
    return operand;
}

}  // namespace

ScriptValue* Interpreter_EvalPrefix(Interpreter* ip, const char** cursor, int /*level*/) {
    ScriptToken t;
    Script_Scan(ip, *cursor, &t);
    if (t.kind != TK_PREFIX) return UnarySignFrom(ip, cursor, t);
    *cursor = t.end;
    char c0 = t.start[0];
    char c1 = t.start[1];
    ScriptToken following;
    Script_Peek(ip, *cursor, &following);
    // "++" and "--" assign to the variable the operand begins with: a plain
    // name, or the element an array reference there names.
    std::string element;
    bool step = (c0 == '+' || c0 == '-') && c0 == c1;
    const char* outerAt = ip->prefixElementAt;
    std::string* outerName = ip->prefixElementName;
    if (step && following.kind == TK_NAME) {
        ip->prefixElementAt = following.start;
        ip->prefixElementName = &element;
    }
    ScriptValue* operand = Interpreter_EvalExpression(ip, cursor, 2);
    ip->prefixElementAt = outerAt;
    ip->prefixElementName = outerName;
    if (!operand) return nullptr;
    std::string_view target = element.empty() ? following.Text() : std::string_view(element);
    if (c0 == '+' && c1 == '+') {
        Value_Increment(ip, operand);
        Interpreter_AssignVariable(ip, target, operand);
    } else if (c0 == '-' && c1 == '-') {
        Value_Decrement(ip, operand);
        Interpreter_AssignVariable(ip, target, operand);
    } else if (c0 == '!') {
        Value_LogicalNot(ip, operand);
    } else {
        Value_BitNot(ip, operand);
    }
    return operand;
}

ScriptValue* Interpreter_EvalPrimary(Interpreter* ip, const char** cursor, int /*level*/) {
    ScriptToken t;
    Script_Scan(ip, *cursor, &t);
    return PrimaryFrom(ip, cursor, t);
}
