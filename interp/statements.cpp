#include "interp/statements.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/arrays.h"
#include "interp/builtin_table.h"
#include "interp/eval_resume.h"
#include "interp/evaluator.h"
#include "interp/func_plan.h"
#include "interp/operators.h"
#include "interp/script_lock.h"
#include "interp/script_token.h"
#include "interp/small_ops.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace {

// Statements and loops stop while the stop-flag word is not 0.
inline bool StopSet(const Interpreter* ip) {
    return ip->stopFlag && __atomic_load_n(ip->stopFlag, __ATOMIC_ACQUIRE) != 0;
}

// Class of a reserved word at a statement start: its value tag for a type word
// ("int" 33 ...), one of the codes below for the other words, W_NONE for
// anything else. Picked by length and then compared, with no text copied.
enum WordCode : int {
    W_NONE = -1,
    W_IF = 100,
    W_ELSE,
    W_FOR,
    W_WHILE,
    W_RETURN,
    W_BREAK,
    W_CONTINUE,
    W_VOID,
};

int ClassifyWord(std::string_view w) {
    switch (w.size()) {
        case 2:
            if (w == "if") return W_IF;
            break;
        case 3:
            if (w == "int") return VT_INT;
            if (w == "for") return W_FOR;
            break;
        case 4:
            if (w == "char") return VT_CHAR;
            if (w == "byte") return VT_BYTE;
            if (w == "int8") return VT_INT8;
            if (w == "else") return W_ELSE;
            if (w == "void") return W_VOID;
            break;
        case 5:
            if (w == "int32") return VT_INT;
            if (w == "int16") return VT_INT16;
            if (w == "int64") return VT_INT64;
            if (w == "uint8") return VT_UINT8;
            if (w == "float") return VT_FLOAT;
            if (w == "while") return W_WHILE;
            if (w == "break") return W_BREAK;
            break;
        case 6:
            if (w == "string") return VT_STRING;
            if (w == "uint16") return VT_UINT16;
            if (w == "uint32") return VT_UINT32;
            if (w == "uint64") return VT_UINT64;
            if (w == "bigint") return VT_BIGINT;
            if (w == "handle") return VT_HANDLE;
            if (w == "return") return W_RETURN;
            break;
        case 7:
            if (w == "float32") return VT_FLOAT;
            if (w == "float64") return VT_FLOAT64;
            break;
        case 8:
            if (w == "bigfloat") return VT_BIGFLOAT;
            if (w == "continue") return W_CONTINUE;
            break;
        default: break;
    }
    return W_NONE;
}

inline bool IsTypeCode(int code) { return code >= VT_STRING && code <= VT_HANDLE; }

}  // namespace

int Statement_TypeOfWord(std::string_view word) {
    int code = ClassifyWord(word);
    return IsTypeCode(code) ? code : -1;
}

namespace {

inline int TypeOfWord(std::string_view word) { return Statement_TypeOfWord(word); }

// Initial text of a declaration without a value.
const char* DefaultText(int tag) {
    if (Type_IsNumeric(tag) || tag == VT_HANDLE) return "0";
    if (tag == VT_STRING) return "";
    return nullptr;
}

// (Interpreter_SkipBlock remembers where a block ends beside its first token.)
void SkipBody(Interpreter* ip, const char** cursor, bool braced) {
    if (braced) Interpreter_SkipBlock(ip, cursor);
    else Interpreter_SkipStatement(ip, cursor);
}

// Text for declaring a value as a variable of the tag: integers narrowed to the
// tag, reals likewise, strings parsed in the radix; number text for a string
// variable; only a handle for a handle variable. False when the value cannot
// be declared (no value, or a kind the tag does not take).
bool DeclarationText(Interpreter* ip, int tag, const ScriptValue* v, char** text, int32_t* length) {
    *text = nullptr;
    *length = 0;
    if (!v) return false;
    int radix = ip->radix;
    if (Type_IsInteger(tag)) {
        BigInteger n;
        if (Type_IsInteger(v->tag)) n = BigInteger_NarrowToType(tag, Value_Integer(v));
        else if (Type_IsReal(v->tag)) n = BigFloat_NarrowToIntType(tag, Value_Real(v));
        else if (v->tag == VT_STRING) n = (v->text && v->length > 0) ? BigInteger_Parse(v->text, radix) : BigInteger{};
        else return false;
        *text = Value_IntegerText(n, radix, length);
        return true;
    }
    if (Type_IsReal(tag)) {
        BigFloat n;
        if (Type_IsInteger(v->tag)) n = BigInteger_ToBigFloatOfType(tag, Value_Integer(v));
        else if (Type_IsReal(v->tag)) n = BigFloat_NarrowToType(tag, Value_Real(v));
        else if (v->tag == VT_STRING) n = (v->text && v->length > 0) ? BigFloat_Parse(v->text, radix) : BigFloat{};
        else return false;
        *text = Value_RealText(n, radix, length);
        return true;
    }
    if (tag == VT_STRING) {
        if (!Type_IsNumeric(v->tag) && v->tag != VT_STRING) return false;
        *text = Value_ToCString(ip, v, length);
        return true;
    }
    if (tag == VT_HANDLE) {
        if (v->tag != VT_HANDLE) return false;
        *text = Value_ToCString(ip, v, length);
        return true;
    }
    return false;
}

ScriptValue* DeclareFromText(Interpreter* ip, int scope, std::string_view name, int tag, const char* text,
                             int32_t length) {
    // A numeric or handle variable with no text reads "0"; a string is empty.
    if (!text && tag != VT_STRING) text = "0";
    return Interpreter_DeclareVariable(ip, scope, name, tag, text ? text : "", text ? length : 0);
}

// Finds the ")" that closes a parenthesis opened just before p, counting every
// "(" and ")" of the raw text (literals included). The end of the text when
// there is none.
const char* MatchParenRaw(const char* p) {
    long depth = 1;
    for (; *p; ++p) {
        if (*p == '(') ++depth;
        else if (*p == ')' && --depth == 0) return p;
    }
    return p;
}

// Whether only white space and comments are left at the cursor.
bool AtEnd(const Interpreter* ip, const char* cursor) {
    ScriptToken t;
    return Script_Peek(ip, cursor, &t) == TK_END && !StopSet(ip);
}

const char* FindRaw(const char* p, char c) {
    while (*p && *p != c) ++p;
    return p;
}

}  // namespace

bool Statement_WholeArrayRefFrom(Interpreter* ip, const ScriptToken& name) {
    ScriptToken t;
    Script_Peek(ip, name.end, &t);
    // Bracket pairs (with whatever their index expressions hold), then at
    // most one member; the token after them decides.
    const char* cur = name.end;
    while (t.Is(TK_BRACKET, '[')) {
        cur = t.end;
        long depth = 1;
        while (depth > 0) {
            Script_Next(ip, &cur, &t);
            if (t.kind == TK_END) return true;  // cut short: the reference reader ends it
            if (t.kind == TK_BRACKET) depth += t.C0() == '[' ? 1 : -1;
        }
        Script_Peek(ip, cur, &t);
    }
    if (t.kind == TK_MEMBER) cur = t.end;
    return Script_EndsOperand(ip, cur);
}

namespace {

// ---- prescan ----

bool KindsMatch(int tag, const ScriptValue* v) {
    if (Type_IsNumeric(tag)) return Type_IsNumeric(v->tag);
    if (tag == VT_STRING) return v->tag == VT_STRING;
    if (tag == VT_HANDLE) return v->tag == VT_HANDLE;
    return false;
}

// Passes over the rest of a declaration up to its ";" (false at the end of
// the text).
bool SkipDeclaration(Interpreter* ip, const char** cursor) {
    ScriptToken t;
    for (;;) {
        Script_Next(ip, cursor, &t);
        if (t.kind == TK_END) return false;
        if (t.kind == TK_SEMICOLON) {
            Script_Unget(cursor, t);
            return true;
        }
    }
}

// One global declarator at the cursor (a plain name). False ends the prescan.
bool PrescanDeclarator(Interpreter* ip, const char** cursor, int type) {
    ScriptToken name;
    Script_Next(ip, cursor, &name);
    ScriptToken t;
    Script_Peek(ip, *cursor, &t);
    ArrayRef ref;
    bool hasRef = false;
    if (t.Is(TK_BRACKET, '[')) {
        *cursor = name.start;
        if (!Interpreter_ParseArrayRef(ip, cursor, &ref)) return false;
        hasRef = true;
    }
    std::string_view varName = name.Text();
    auto declare = [&](const char* text, int32_t length) {
        if (hasRef) Interpreter_DeclareArray(ip, SCOPE_GLOBAL, &ref, type, text, length);
        else Interpreter_DeclareVariable(ip, SCOPE_GLOBAL, varName, type, text, length);
    };
    Script_Next(ip, cursor, &t);
    if (t.kind != TK_ASSIGN) {
        Script_Unget(cursor, t);
        const char* text = DefaultText(type);
        if (!text) return true;
        if (hasRef) declare(text, -1);
        else if (!Interpreter_LookupVariable(ip, varName)) declare(text, -1);
        return true;
    }
    ScriptToken v;
    Script_Next(ip, cursor, &v);
    std::string text;
    if (v.kind == TK_ADDOP && Type_IsNumeric(type)) {
        // A signed number: the sign belongs to the literal.
        ScriptToken n;
        Script_Peek(ip, *cursor, &n);
        if (n.kind >= TK_INT && n.kind <= TK_BIGFLOAT) {
            *cursor = n.end;
            Script_LiteralText(n, &text);
            if (v.start[0] == '-') text.insert(0, 1, '-');
            declare(text.c_str(), -1);
            return true;
        }
    }
    if (v.kind >= TK_CHARLIT && v.kind <= TK_BIGFLOAT && Type_IsNumeric(type)) {
        Script_LiteralText(v, &text);
        declare(text.c_str(), -1);
        return true;
    }
    if (v.kind == TK_STRING && type == VT_STRING) {
        Script_StringBytes(ip, v, &text);
        declare(text.c_str(), int32_t(text.size()));
        return true;
    }
    if (v.kind == TK_NAME) {
        ScriptToken t2;
        Script_Peek(ip, *cursor, &t2);
        ScriptValue* element = nullptr;
        const ScriptValue* source;
        if (t2.Is(TK_BRACKET, '[')) {
            *cursor = v.start;
            ArrayRef sref;
            if (!Interpreter_ParseArrayRef(ip, cursor, &sref)) return false;
            source = element = ArrayRef_Value(ip, &sref);
        } else {
            source = Interpreter_LookupVariable(ip, v.Text());
        }
        if (!source) return true;  // no such variable: nothing declared
        if (!KindsMatch(type, source)) {
            Value_Free(element);
            return SkipDeclaration(ip, cursor);
        }
        int32_t len = 0;
        char* s = Value_ToCString(ip, source, &len);
        Value_Free(element);
        declare(s ? s : "", s ? len : 0);
        std::free(s);
        return true;
    }
    if (v.Is(TK_BRACE, '{') && hasRef) {
        Interpreter_ParseArrayInitializer(ip, SCOPE_GLOBAL, type, &ref, std::string(), 0, cursor);
        return true;
    }
    // An initializer the prescan does not read (an expression, a call, a value
    // of another kind) declares nothing; the functions and globals after it
    // are still registered.
    return SkipDeclaration(ip, cursor);
}

// A global declaration list of the type at the cursor (a plain name). False
// ends the prescan.
bool PrescanDeclarationList(Interpreter* ip, const char** cursor, int type) {
    for (;;) {
        if (!PrescanDeclarator(ip, cursor, type)) return false;
        // Tokens up to the next plain name (a further declarator), or ";".
        for (;;) {
            ScriptToken t;
            Script_Next(ip, cursor, &t);
            if (t.kind == TK_END) return false;
            if (t.kind == TK_SEMICOLON) return true;
            if (t.kind == TK_NAME) {
                Script_Unget(cursor, t);
                break;
            }
        }
    }
}

}  // namespace

void Interpreter_Prescan(Interpreter* ip, const char* cursor) {
    Script_NewProgram();
    const char* cur = cursor;
    int type = 0;
    for (;;) {
        ScriptToken t;
        Script_Next(ip, &cur, &t);
        if (t.kind == TK_END) return;
        if (t.kind == TK_RESERVED) {
            std::string_view w = t.Text();
            type = w == "void" ? 0 : TypeOfWord(w);
            if (type < 0) type = -1;
            continue;
        }
        if (t.kind != TK_NAME && t.kind != TK_FUNCTION) continue;
        ScriptToken next;
        Script_Peek(ip, cur, &next);
        if (next.Is(TK_PAREN, '(')) {
            // A definition, also when the name is already a function (a
            // repeated definition: the last one wins). Its parameter list and
            // body are passed over.
            Interpreter_RegisterFunction(ip, uint8_t(type < 0 ? 0 : type), t.Text(), next.start);
            if (Interpreter_SkipBlock(ip, &cur) == TK_END) return;
            type = 0;
            continue;
        }
        if (t.kind != TK_NAME) continue;
        if (next.Is(TK_PAREN, ')')) return;
        if (type == 0) return;
        Script_Unget(&cur, t);
        if (!PrescanDeclarationList(ip, &cur, type)) return;
    }
}

// ---- statements ----

namespace {

void ExecReturn(Interpreter* ip, const char** cursor) {
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    if (t.kind == TK_SEMICOLON) {
        ip->returning = true;
        return;
    }
    if (t.kind == TK_NAME && Statement_WholeArrayRef(ip, t, *cursor)) {
        {
            *cursor = t.start;
            ArrayRef ref;
            if (Interpreter_ParseArrayRef(ip, cursor, &ref)) {
                if (ref.kind == AREF_OPEN) {
                    Interpreter_ReturnArray(ip, &ref);
                } else {
                    ScriptValue* e = ArrayRef_Value(ip, &ref);
                    Interpreter_PushReturnValue(ip, e ? e : Value_NewInt32(VT_INT, 0));
                }
            }
            ip->returning = true;
            return;
        }
    }
    if (t.kind == TK_NAME) {
        // A string variable of the call returned alone: its text goes with
        // it instead of a copy (the cursor left where reading it leaves it).
        ScriptToken after;
        Script_Peek(ip, *cursor, &after);
        if (after.kind == TK_SEMICOLON) {
            if (ScriptValue* own =
                    Interpreter_TakeLocalRecord(ip, t.Text(), Interpreter_LookupVariable(ip, t.Text()))) {
                Interpreter_PushReturnValue(ip, own);
                ip->returning = true;
                return;
            }
        }
    }
    Script_Unget(cursor, t);
    Interpreter_PushReturnValue(ip, Interpreter_EvalExpression(ip, cursor, -1));
    ip->returning = true;
}

}  // namespace

int Interpreter_ExecBlock(Interpreter* ip, const char** cursor, bool braced, bool* complete) {
    if (complete) *complete = false;
    if (braced) return Statement_ExecBracedText(ip, cursor, complete);
    return Interpreter_ExecBlockFrom(ip, cursor, braced, complete, 0);
}

int Statement_ExecBracedText(Interpreter* ip, const char** cursor, bool* complete) {
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    if (!t.Is(TK_BRACE, '{')) {
        Script_Unget(cursor, t);
        return BLOCK_DONE;
    }
    return Interpreter_ExecBlockFrom(ip, cursor, true, complete, 1);
}

int Interpreter_ExecBlockFrom(Interpreter* ip, const char** cursor, bool braced, bool* complete, long depth,
                              const char* until) {
    ScriptToken t;
    for (;;) {
        if (StopSet(ip) || ip->returning) return BLOCK_DONE;
        ScriptLock_Tick();  // lets other script threads take their turn now and then
        const char* before = *cursor;
        Script_Next(ip, cursor, &t);
        if (until && t.start >= until) {
            Script_Unget(cursor, t);
            return BLOCK_DONE;
        }
        switch (t.kind) {
            case TK_END: return BLOCK_DONE;
            case TK_BRACE:
                if (braced) {
                    if (t.C0() == '{') {
                        ++depth;
                    } else if (--depth == 0) {
                        if (complete) *complete = true;
                        return BLOCK_DONE;
                    }
                }
                break;
            case TK_RESERVED: {
                int code = ClassifyWord(t.Text());
                if (code == W_IF) {
                    int r = Interpreter_ExecIf(ip, cursor);
                    if (r == BLOCK_BREAK || r == BLOCK_CONTINUE) return r;
                    if (!braced) {
                        if (complete) *complete = !ip->returning;
                        return BLOCK_DONE;
                    }
                } else if (code == W_WHILE || code == W_FOR) {
                    if (code == W_WHILE) Interpreter_ExecWhile(ip, cursor);
                    else Interpreter_ExecFor(ip, cursor);
                    if (!braced) {
                        if (complete) *complete = !ip->returning;
                        return BLOCK_DONE;
                    }
                } else if (code == W_RETURN) {
                    ExecReturn(ip, cursor);
                    return BLOCK_DONE;
                } else if (code == W_BREAK) {
                    return BLOCK_BREAK;
                } else if (code == W_CONTINUE) {
                    return BLOCK_CONTINUE;
                } else {
                    if (!braced || !IsTypeCode(code)) return BLOCK_DONE;
                    Interpreter_ExecDeclaration(ip, cursor, code);
                }
                break;
            }
            case TK_NAME: {
                Script_Unget(cursor, t);
                Interpreter_EvalEffect(ip, cursor);
                if (*cursor == before) Script_Next(ip, cursor, &t);  // always move on
                break;
            }
            case TK_FUNCTION: {
                // Whatever the call leaves (its value, an array) goes.
                int32_t height = ip->returnCount;
                Interpreter_CallWithArguments(ip, t.Text(), cursor);
                Interpreter_DropReturnValues(ip, height);
                break;
            }
            case TK_BUILTIN: Value_Free(EvalCallBuiltin(ip, t, cursor)); break;
            case TK_SEMICOLON:
                if (!braced) {
                    if (complete) *complete = true;
                    return BLOCK_DONE;
                }
                break;
            default: break;  // passed over without evaluation
        }
    }
}

namespace {

// Declares a local of the tag from the value of its initial expression,
// which it takes. False (nothing declared) when the value cannot be.
bool DeclareLocalValue(Interpreter* ip, std::string_view name, int tag, ScriptValue* v) {
    // A small integer into an integer variable is declared from its number
    // (the record its text would give; not in the differential runs without
    // shortcuts), a string into a string variable from its bytes, which it
    // hands over (the text a copy would give), anything else from its text.
    if ((!Value_GeneralPathOnly() && Interpreter_DeclareSmallInteger(ip, SCOPE_LOCAL, name, tag, v)) ||
        Interpreter_DeclareLocalString(ip, name, tag, v)) {
        Value_Free(v);
        return true;
    }
    if (!Value_GeneralPathOnly() && v && Type_IsReal(v->tag) && Type_IsInteger(tag) && ip->radix == 10) {
        // A real into an integer variable: the integer its text would be,
        // declared as that small integer is (not a negative zero, whose text
        // keeps its sign).
        BigInteger n = BigFloat_NarrowToIntType(tag, Value_Real(v));
        int64_t k;
        if (Value_SmallInteger(n, &k) && (k != 0 || n.sign > 0)) {
            ScriptValue* integer = Value_NewInt64(VT_INT64, k);
            bool declared = Interpreter_DeclareSmallInteger(ip, SCOPE_LOCAL, name, tag, integer);
            Value_Free(integer);
            if (declared) {
                Value_Free(v);
                return true;
            }
        }
    }
    char* text = nullptr;
    int32_t len = 0;
    bool ok = DeclarationText(ip, tag, v, &text, &len);
    Value_Free(v);
    if (!ok) return false;
    DeclareFromText(ip, SCOPE_LOCAL, name, tag, text, len);
    std::free(text);
    return true;
}

}  // namespace

bool Statement_DeclareLocalValue(Interpreter* ip, std::string_view name, int tag, ScriptValue* value) {
    return DeclareLocalValue(ip, name, tag, value);
}

void Interpreter_ExecDeclaration(Interpreter* ip, const char** cursor, int tag) {
    if (tag <= 0) return;
    for (;;) {
        ScriptToken name;
        Script_Next(ip, cursor, &name);
        if (name.kind != TK_NAME) {
            Script_Unget(cursor, name);
            return;
        }
        ScriptToken t;
        Script_Peek(ip, *cursor, &t);
        ArrayRef ref;
        bool hasRef = false;
        if (t.Is(TK_BRACKET, '[')) {
            *cursor = name.start;
            if (!Interpreter_ParseArrayRef(ip, cursor, &ref)) return;
            hasRef = true;
        }
        Script_Next(ip, cursor, &t);
        if (t.kind == TK_ASSIGN) {
            if (hasRef) {
                ScriptToken b;
                Script_Peek(ip, *cursor, &b);
                if (b.Is(TK_BRACE, '{')) {
                    *cursor = b.end;
                    Interpreter_ParseArrayInitializer(ip, SCOPE_LOCAL, tag, &ref, std::string(), 0, cursor);
                    return;
                }
            }
            ScriptValue* v = Interpreter_EvalExpression(ip, cursor, -1);
            if (!hasRef) {
                if (!DeclareLocalValue(ip, name.Text(), tag, v)) return;
            } else {
                char* text = nullptr;
                int32_t len = 0;
                bool ok = DeclarationText(ip, tag, v, &text, &len);
                Value_Free(v);
                if (!ok) return;
                Interpreter_DeclareArray(ip, SCOPE_LOCAL, &ref, tag, text ? text : DefaultText(tag), text ? len : -1);
                std::free(text);
            }
            Script_Next(ip, cursor, &t);
        } else if (hasRef) {
            Interpreter_DeclareArray(ip, SCOPE_LOCAL, &ref, tag, DefaultText(tag), -1);
        } else {
            Interpreter_DeclareVariable(ip, SCOPE_LOCAL, name.Text(), tag, DefaultText(tag), -1);
        }
        if (t.kind == TK_COMMA) continue;
        if (t.kind != TK_SEMICOLON) Script_Unget(cursor, t);
        return;
    }
}

void Statement_SkipElse(Interpreter* ip, const char** cursor) {
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    if (t.kind == TK_RESERVED && t.Text() == "else") SkipBody(ip, cursor, Interpreter_PeekOpenBrace(ip, cursor));
    else Script_Unget(cursor, t);
}

int Interpreter_ExecIf(Interpreter* ip, const char** cursor) {
    NestingLevel level(ip, *cursor);  // the body nests one level deeper
    if (!level.ok) return BLOCK_DONE;
    // A condition without a value counts as false, so the construct is still
    // passed over as a whole.
    bool truth = Interpreter_EvalTruth(ip, cursor, TRUTH_INT32) > 0;
    ScriptToken t;
    if (truth) {
        const char* bodyStart = *cursor;
        bool braced = Interpreter_PeekOpenBrace(ip, cursor);
        bool complete = false;
        int r = Interpreter_ExecBlock(ip, cursor, braced, &complete);
        if (r != BLOCK_DONE || ip->returning || StopSet(ip)) return r;
        if (!complete) {
            // The body ended early: go on after the whole statement.
            *cursor = bodyStart;
            SkipBody(ip, cursor, braced);
        }
        Statement_SkipElse(ip, cursor);
        return r;
    }
    SkipBody(ip, cursor, Interpreter_PeekOpenBrace(ip, cursor));
    Script_Next(ip, cursor, &t);
    if (!(t.kind == TK_RESERVED && t.Text() == "else")) {
        Script_Unget(cursor, t);
        return BLOCK_DONE;
    }
    const char* elseStart = *cursor;
    bool braced = Interpreter_PeekOpenBrace(ip, cursor);
    bool complete = false;
    int r = Interpreter_ExecBlock(ip, cursor, braced, &complete);
    if (r == BLOCK_DONE && !complete && !ip->returning && !StopSet(ip)) {
        *cursor = elseStart;
        SkipBody(ip, cursor, braced);
    }
    return r;
}

namespace {

// From a loop's second pass on (later for a loop whose runs are short),
// passes compiled on small numbers where the loop is of that kind: whether
// some ran (each complete; the loop goes on with the truth of the last
// test). Otherwise the caller takes the pass, counted here.
bool CompiledPasses(Interpreter* ip, FuncPlanLoopUse* use, const char* cond, const char* incr, const char* body,
                    int* truth) {
    if (!use->off && use->passes >= use->wait && FuncPlan_ForPasses(ip, use, cond, incr, body, truth) > 0) return true;
    ++use->passes;
    return false;
}

}  // namespace

namespace {

// A "while" loop from its start (LOOP_START), or from one of its passes
// (Statement_ResumeLoop).
int ExecWhileFrom(Interpreter* ip, const char** cursor, LoopPhase phase) {
    NestingLevel level(ip, *cursor);  // the body nests one level deeper
    if (!level.ok) return BLOCK_DONE;
    Interpreter_SkipToken(ip, cursor);  // the "("
    const char* condPos = *cursor;
    const char* close = MatchParenRaw(condPos);
    const char* bodyPos = *close ? close + 1 : close;
    (void)phase;  // (every phase goes on with the test)
    const char* c = condPos;
    int truth = Interpreter_EvalTruth(ip, &c, TRUTH_INT32);
    const char* b = bodyPos;
    bool braced = Interpreter_PeekOpenBrace(ip, &b);
    // A header without its ")" (a script cut short) runs no body.
    if (!*close) {
        *cursor = bodyPos;
        return BLOCK_DONE;
    }
    FuncPlanLoopUse compiled;
    // (A loop resumed after a pass has taken one already.)
    if (phase != LOOP_START) compiled.passes = 1;
    while (truth > 0 && !StopSet(ip)) {
        if (CompiledPasses(ip, &compiled, condPos, nullptr, bodyPos, &truth)) continue;
        const char* body = bodyPos;
        bool complete = false;
        int r = Interpreter_ExecBlock(ip, &body, braced, &complete);
        if (ip->returning) return BLOCK_DONE;
        // A body cut short by the end of the text ends the loop.
        if (r == BLOCK_BREAK || (!complete && AtEnd(ip, body))) break;
        c = condPos;
        truth = Interpreter_EvalTruth(ip, &c, TRUTH_INT32);
    }
    *cursor = bodyPos;
    SkipBody(ip, cursor, braced);
    return BLOCK_DONE;
}

// A "for" loop from its start (LOOP_START), or from one of its passes
// (Statement_ResumeLoop).
int ExecForFrom(Interpreter* ip, const char** cursor, LoopPhase phase) {
    NestingLevel level(ip, *cursor);  // the body nests one level deeper
    if (!level.ok) return BLOCK_DONE;
    Interpreter_SkipToken(ip, cursor);  // the "("
    const char* initPos = *cursor;
    const char* semi1 = FindRaw(initPos, ';');
    const char* condPos = *semi1 ? semi1 + 1 : semi1;
    const char* semi2 = FindRaw(condPos, ';');
    const char* incrPos = *semi2 ? semi2 + 1 : semi2;
    const char* close = FindRaw(incrPos, ')');
    const char* bodyPos = *close ? close + 1 : close;
    const char* b = bodyPos;
    bool braced = Interpreter_PeekOpenBrace(ip, &b);
    auto finish = [&]() {
        *cursor = bodyPos;
        SkipBody(ip, cursor, braced);
        return BLOCK_DONE;
    };
    const char* c = initPos;
    if (phase == LOOP_START && !Interpreter_EvalEffect(ip, &c)) return finish();
    c = incrPos;
    if (phase == LOOP_STEP && !Interpreter_EvalEffect(ip, &c)) return finish();
    // (Tested without conversion from the second pass on.)
    c = condPos;
    int truth =
        Interpreter_EvalTruth(ip, &c, phase == LOOP_START || phase == LOOP_FIRST_TEST ? TRUTH_INT32 : TRUTH_NUMERIC);
    if (truth < 0) return finish();
    if (!*close) return finish();  // a header cut short runs no body
    FuncPlanLoopUse compiled;
    // (A loop resumed after a pass has taken one already.)
    if (phase != LOOP_START) compiled.passes = 1;
    while (truth > 0 && !StopSet(ip)) {
        if (CompiledPasses(ip, &compiled, condPos, incrPos, bodyPos, &truth)) continue;
        const char* body = bodyPos;
        bool complete = false;
        int r = Interpreter_ExecBlock(ip, &body, braced, &complete);
        if (ip->returning) return BLOCK_DONE;
        // A body cut short by the end of the text ends the loop.
        if (r == BLOCK_BREAK || (!complete && AtEnd(ip, body))) break;
        // "continue" (2) also runs the increment before the next test.
        c = incrPos;
        if (!Interpreter_EvalEffect(ip, &c)) break;
        // Tested without conversion: a real between 0 and 1 is true here; a
        // string or handle ends the loop.
        c = condPos;
        truth = Interpreter_EvalTruth(ip, &c, TRUTH_NUMERIC);
        if (truth < 0) break;
    }
    return finish();
}

}  // namespace

int Interpreter_ExecWhile(Interpreter* ip, const char** cursor) { return ExecWhileFrom(ip, cursor, LOOP_START); }

int Interpreter_ExecFor(Interpreter* ip, const char** cursor) { return ExecForFrom(ip, cursor, LOOP_START); }

void Statement_ResumeLoop(Interpreter* ip, const char* at, LoopPhase phase) {
    ScriptToken t;
    Script_Next(ip, &at, &t);
    if (t.kind != TK_RESERVED) return;
    if (t.Text() == "while") ExecWhileFrom(ip, &at, phase);
    else if (t.Text() == "for") ExecForFrom(ip, &at, phase);
}

bool Statement_LoopHeader(Interpreter* ip, const char* at, LoopHeader* out) {
    ScriptToken t;
    Script_Next(ip, &at, &t);
    if (t.kind != TK_RESERVED || (t.Text() != "while" && t.Text() != "for")) return false;
    out->isFor = t.Text() == "for";
    Script_Next(ip, &at, &t);
    if (!t.Is(TK_PAREN, '(')) return false;
    if (out->isFor) {
        const char* semi1 = FindRaw(at, ';');
        const char* semi2 = *semi1 ? FindRaw(semi1 + 1, ';') : semi1;
        const char* close = *semi2 ? FindRaw(semi2 + 1, ')') : semi2;
        if (!*close) return false;
        out->init = at;
        out->initEnd = semi1;
        out->cond = semi1 + 1;
        out->condEnd = semi2;
        out->incr = semi2 + 1;
        out->incrEnd = close;
        out->body = close + 1;
        return true;
    }
    const char* close = MatchParenRaw(at);
    if (!*close) return false;
    out->init = out->initEnd = out->incr = out->incrEnd = nullptr;
    out->cond = at;
    out->condEnd = close;
    out->body = close + 1;
    return true;
}

namespace {

// Passes over a parenthesized group whose "(" is the next token (nothing
// when it is not): to the ")" that closes it, counting the parenthesis tokens.
void SkipParenGroup(Interpreter* ip, const char** cursor) {
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    if (!t.Is(TK_PAREN, '(')) {
        Script_Unget(cursor, t);
        return;
    }
    long depth = 1;
    while (depth > 0 && Script_Next(ip, cursor, &t) != TK_END) {
        if (t.kind == TK_PAREN) depth += t.C0() == '(' ? 1 : -1;
    }
}

}  // namespace

void Interpreter_SkipStatement(Interpreter* ip, const char** cursor) {
    // Nothing is evaluated: a statement that is not taken has no effects. The
    // headers of "while" and "for" end where their statements find their
    // bodies (a raw scan of the text); "if" conditions end at the matching
    // ")". Each unbraced "if" passed over may still take an "else", which
    // belongs to the innermost one (counted, so that nesting costs no native
    // stack).
    long openIfs = 0;
    bool atStart = true;  // at the first token of a statement
    ScriptToken t;
    for (;;) {
        Script_Next(ip, cursor, &t);
        if (t.kind == TK_END) return;
        bool ended = false;
        if (atStart && t.Is(TK_BRACE, '{')) {
            Script_Unget(cursor, t);
            Interpreter_SkipBlock(ip, cursor);
            ended = true;
        } else if (t.kind == TK_SEMICOLON) {
            ended = true;
        } else if (atStart && t.kind == TK_RESERVED) {
            int code = ClassifyWord(t.Text());
            if (code == W_IF) {
                ScriptToken open;
                Script_Peek(ip, *cursor, &open);
                if (open.Is(TK_PAREN, '(')) {
                    SkipParenGroup(ip, cursor);
                    ++openIfs;
                    continue;  // the body is a statement of its own
                }
            } else if (code == W_WHILE) {
                Interpreter_SkipToken(ip, cursor);  // the "("
                const char* close = MatchParenRaw(*cursor);
                *cursor = *close ? close + 1 : close;
                continue;
            } else if (code == W_FOR) {
                Interpreter_SkipToken(ip, cursor);  // the "("
                // As the loop splits its header: two ";" and then the first ")".
                const char* p = FindRaw(*cursor, ';');
                if (*p) p = FindRaw(p + 1, ';');
                if (*p) p = FindRaw(p + 1, ')');
                *cursor = *p ? p + 1 : p;
                continue;
            }
        }
        atStart = false;
        if (!ended) continue;
        // A statement ended: an "else" may follow for the innermost open "if".
        for (;;) {
            if (openIfs == 0) return;
            --openIfs;
            Script_Next(ip, cursor, &t);
            if (t.kind == TK_RESERVED && t.Text() == "else") break;  // its statement follows
            Script_Unget(cursor, t);
        }
        atStart = true;
    }
}

// ---- script calls ----

namespace {

constexpr int32_t kReadArguments = 8;  // most arguments a call read from the text hands over as values

// The argument list from after its "(" read as the queue would take it, but
// kept as values (an array passed whole read as it would be queued) and
// handed to the call without the queue, so that a function of the kind
// compiled runs compiled whichever way its call was read. A longer list
// queues what it read and goes on the queue's way.
int CallWithValuesRead(Interpreter* ip, std::string_view name, const char** cursor) {
    CallArgument args[kReadArguments];
    int32_t count = 0;
    ScriptToken t;
    for (;;) {
        Script_Next(ip, cursor, &t);
        if (t.kind == TK_END || t.Is(TK_PAREN, ')')) break;  // a list cut short ends at the end
        if (t.kind == TK_COMMA) continue;
        if (count == kReadArguments) {
            for (int32_t i = 0; i < count; ++i) {
                if (PassedArray* a = args[i].array) {
                    PassedArray_Queue(ip, a);
                    PassedArray_Release(a);
                } else {
                    ScriptValue* v = args[i].value;
                    if (!v && args[i].tag) {
                        v = Value_New(args[i].tag);
                        Value_SetSmall(v, args[i].small);
                    }
                    Interpreter_PushArgument(ip, v);
                }
            }
            Script_Unget(cursor, t);
            return Interpreter_CallWithArgumentsFrom(ip, name, cursor);
        }
        CallArgument& arg = args[count++];
        if (t.kind == TK_NAME && Statement_WholeArrayRef(ip, t, *cursor)) {
            *cursor = t.start;
            ArrayRef ref;
            if (Interpreter_ParseArrayRef(ip, cursor, &ref) && ref.kind == AREF_OPEN) {
                arg.array = PassedArray_Acquire();
                Interpreter_ReadPassedArray(ip, &ref, arg.array);
            } else {
                ScriptValue* e = ref.kind == AREF_FIXED ? ArrayRef_Value(ip, &ref) : nullptr;
                arg.value = e ? e : Value_NewInt32(VT_INT, 0);
            }
            if (*cursor == t.start) Script_Next(ip, cursor, &t);
            continue;
        }
        Script_Unget(cursor, t);
        const char* before = *cursor;
        ScriptValue* v = Interpreter_EvalExpression(ip, cursor, -1);
        // A small integer goes as its number (the record the call binds is
        // made from it the same), which a compiled call takes in a register.
        int64_t k;
        if (v && Type_IsInteger(v->tag) && v->status == 0 && !v->text && !v->handle && Value_ReadSmallCanonical(v, &k)) {
            arg.tag = v->tag;
            arg.small = k;
            Value_Free(v);
        } else {
            arg.value = v;
        }
        if (*cursor == before) Script_Next(ip, cursor, &t);  // always move on
    }
    return Statement_CallWithValues(ip, nullptr, name, name.data(), args, count);
}

}  // namespace

int Interpreter_CallWithArguments(Interpreter* ip, std::string_view name, const char** cursor) {
    ScriptToken t;
    Script_Next(ip, cursor, &t);
    if (!t.Is(TK_PAREN, '(')) {
        Script_Unget(cursor, t);
        return CALL_NONE;
    }
    ArgumentFrame frame(ip);
    if (!ip->tokenCache) return Interpreter_CallWithArgumentsFrom(ip, name, cursor);
    return CallWithValuesRead(ip, name, cursor);
}

int Interpreter_CallWithArgumentsFrom(Interpreter* ip, std::string_view name, const char** cursor) {
    ScriptToken t;
    for (;;) {
        Script_Next(ip, cursor, &t);
        if (t.kind == TK_END || t.Is(TK_PAREN, ')')) break;  // a list cut short ends at the end
        if (t.kind == TK_COMMA) continue;
        if (t.kind == TK_NAME) {
            if (Statement_WholeArrayRef(ip, t, *cursor)) {
                *cursor = t.start;
                ArrayRef ref;
                if (Interpreter_ParseArrayRef(ip, cursor, &ref) && ref.kind == AREF_OPEN) {
                    Interpreter_PassArray(ip, &ref);
                } else {
                    ScriptValue* e = ref.kind == AREF_FIXED ? ArrayRef_Value(ip, &ref) : nullptr;
                    Interpreter_PushArgument(ip, e ? e : Value_NewInt32(VT_INT, 0));
                }
                if (*cursor == t.start) Script_Next(ip, cursor, &t);
                continue;
            }
        }
        Script_Unget(cursor, t);
        const char* before = *cursor;
        Interpreter_PushArgument(ip, Interpreter_EvalExpression(ip, cursor, -1));
        if (*cursor == before) Script_Next(ip, cursor, &t);  // always move on
    }
    return Interpreter_CallScriptFunction(ip, name, name.data());  // the name stands in the text
}

namespace {

constexpr size_t kCallPlanSlots = 64;     // direct-mapped by text offset
constexpr int32_t kPlannedParamRank = 8;  // most open dimensions of an array parameter a plan binds

// "void" standing alone before the ")" of a parameter list: no parameters.
// The ")" is read with it.
bool VoidEndsList(Interpreter* ip, const ScriptToken& word, const char** cur) {
    if (word.Text() != "void") return false;
    ScriptToken close;
    Script_Peek(ip, *cur, &close);
    if (!close.Is(TK_PAREN, ')')) return false;
    *cur = close.end;
    return true;
}

// The binary, logical and conditional operators ("*" to "?" and ":"): each
// only reads its operands.
inline bool OperatorKind(int kind) { return kind >= TK_MULOP && kind <= TK_CONDITIONAL; }

// Whether a token may stand before a name that is read as a value (an
// operator, an assignment to something else, an opening bracket, "return";
// not "++"/"--", a type word or anything that starts a statement).
bool ReadsAfter(const ScriptToken& t) {
    if (OperatorKind(t.kind) || t.kind == TK_ASSIGN || t.kind == TK_COMPOUND) return true;
    if (t.kind == TK_PREFIX) return t.C0() == '!' || t.C0() == '~';
    if (t.kind == TK_PAREN || t.kind == TK_BRACKET) return t.C0() == '(' || t.C0() == '[';
    return t.kind == TK_RESERVED && t.Text() == "return";
}

// Whether a token may follow the "]" of an element read as a value (an
// operator that only reads it, or a closing token; not an assignment, "++",
// "--", a member or a further index).
bool ReadsBefore(const ScriptToken& t) {
    if (OperatorKind(t.kind) || t.kind == TK_COMMA || t.kind == TK_SEMICOLON) return true;
    return (t.kind == TK_PAREN || t.kind == TK_BRACKET) && (t.C0() == ')' || t.C0() == ']');
}

// Whether the braced body at cur uses the array parameter name only as
// "name[index]" read as a value, and runs nothing but its own statements
// and strlen: no script function, no other builtin (which could reach a
// variable by a name it is given), no call of an unknown name, no
// declaration, assignment, step or member of name, no "name[]". Such a
// parameter can be read where its argument's cells are (a view): nothing
// but those reads reaches it while the call lasts.
bool OnlyReadInBody(Interpreter* ip, const char* cur, std::string_view name) {
    constexpr int kMaxTokens = 4096;
    constexpr int kMaxOpen = 16;
    ScriptToken t;
    Script_Next(ip, &cur, &t);
    if (!t.Is(TK_BRACE, '{')) return false;
    long braces = 1;
    int brackets = 0;
    int reads[kMaxOpen];  // the bracket depth of each "name[" still open
    int open = 0;
    ScriptToken before = t;
    for (int n = 0; n < kMaxTokens; ++n) {
        Script_Next(ip, &cur, &t);
        switch (t.kind) {
            case TK_END:
            case TK_FUNCTION: return false;
            case TK_BUILTIN:
                if (t.Text() != "strlen") return false;
                break;
            case TK_BRACE:
                braces += t.C0() == '{' ? 1 : -1;
                if (braces == 0) return open == 0 && brackets == 0;
                break;
            case TK_BRACKET:
                if (t.C0() == '[') {
                    ++brackets;
                } else {
                    if (open > 0 && reads[open - 1] == brackets) {
                        ScriptToken next;
                        Script_Peek(ip, cur, &next);
                        if (!ReadsBefore(next)) return false;
                        --open;
                    }
                    if (--brackets < 0) return false;
                }
                break;
            case TK_NAME: {
                ScriptToken next;
                Script_Peek(ip, cur, &next);
                if (next.Is(TK_PAREN, '(')) return false;  // a call of some other kind
                if (t.Text() != name) break;
                if (!ReadsAfter(before) || !next.Is(TK_BRACKET, '[') || open >= kMaxOpen) return false;
                ScriptToken index;
                Script_Peek(ip, next.end, &index);
                if (index.Is(TK_BRACKET, ']')) return false;  // "name[]"
                reads[open++] = brackets + 1;
                break;
            }
            default: break;
        }
        before = t;
    }
    return false;
}

// Reads the parameter list at a function's position exactly as a call reads it
// while binding, without binding anything. Array parameters evaluate their
// index expressions while they bind, so a list with one is left to the call.
void ReadCallPlan(Interpreter* ip, const char* position, CallPlan* plan) {
    plan->params.clear();
    plan->generic = false;
    plan->arrays = false;
    plan->endsEarly = false;
    plan->body = nullptr;
    const char* cur = position;
    ScriptToken t;
    Script_Next(ip, &cur, &t);
    if (!t.Is(TK_PAREN, '(')) {
        plan->endsEarly = true;
        return;
    }
    for (;;) {
        Script_Next(ip, &cur, &t);
        if (t.kind == TK_END || t.Is(TK_PAREN, ')')) break;
        if (t.kind != TK_RESERVED) continue;
        if (VoidEndsList(ip, t, &cur)) break;
        int tag = TypeOfWord(t.Text());
        if (tag <= 0) {
            plan->endsEarly = true;
            return;
        }
        ScriptToken pname;
        Script_Next(ip, &cur, &pname);
        if (pname.kind != TK_NAME) {
            plan->endsEarly = true;
            return;
        }
        ScriptToken t2;
        Script_Peek(ip, cur, &t2);
        int32_t rank = 0;
        while (t2.Is(TK_BRACKET, '[')) {
            // An array of open dimensions only ("int a[]", "int m[][]") binds
            // without evaluating anything; one with sizes is left to the call.
            ScriptToken close;
            Script_Peek(ip, t2.end, &close);
            if (!close.Is(TK_BRACKET, ']') || ++rank > kPlannedParamRank) {
                plan->generic = true;
                return;
            }
            cur = close.end;
            Script_Peek(ip, cur, &t2);
        }
        if (rank > 0) {
            // (A member after the brackets is read with the reference.)
            if (t2.kind == TK_MEMBER) {
                plan->generic = true;
                return;
            }
            for (const CallPlan::Param& p : plan->params) {
                if (p.rank > 0 && p.name == pname.Text()) {  // the same array twice
                    plan->generic = true;
                    return;
                }
            }
            plan->arrays = true;
        }
        plan->params.push_back({uint8_t(tag), pname.Text(), rank});
    }
    plan->body = cur;
    for (CallPlan::Param& p : plan->params)
        if (p.rank == 1) p.view = OnlyReadInBody(ip, cur, p.name);
}

// The parameter list of the function at the position, as read before under
// the same cached tokens, or read now. Null when the caches are off or the
// stop flag is raised (the call then reads the text itself).
CallPlan* FindCallPlan(Interpreter* ip, const char* position) {
    TokenCache* c = TokenCache_Current(ip);
    if (!c || Interpreter_StopRequested(ip)) return nullptr;
    if (position < c->base || position > c->base + c->length) return nullptr;
    if (ip->callPlans.empty()) ip->callPlans.resize(kCallPlanSlots);
    CallPlan& plan = ip->callPlans[size_t(position - c->base) % kCallPlanSlots];
    if (plan.position == position && plan.stamp == c->stamp && plan.stamp != 0) return &plan;
    uint64_t stamp = c->stamp;
    plan.position = nullptr;
    plan.stamp = 0;
    plan.fastUnit.reset();
    plan.fastState = 0;
    if (!Statement_ReadCallPlan(ip, position, &plan)) return nullptr;
    plan.position = position;
    plan.stamp = stamp;
    return &plan;
}

// Binds one value parameter from the first queued argument (an empty string
// when none is queued), declared through its text as a local of the type.
void BindValueParameter(Interpreter* ip, std::string_view name, int tag) {
    ScriptValue* arg = Interpreter_TakeFirstArgument(ip);
    if (!Interpreter_DeclareSmallInteger(ip, SCOPE_LOCAL, name, tag, arg)) {
        int32_t len = 0;
        char* text = Value_ToCString(ip, arg, &len);
        DeclareFromText(ip, SCOPE_LOCAL, name, tag, text, len);
        std::free(text);
    }
    Value_Free(arg);
}

}  // namespace

namespace {

// Where a call takes its arguments from: the argument queue, or values
// given whole (their own frame: nothing else is queued).
struct ArgSource {
    CallArgument* given = nullptr;  // null: the queue
    int32_t count = 0;
    int32_t next = 0;

    // The value of a given small number (not for an array).
    static ScriptValue* Box(const CallArgument& a) {
        if (a.value || a.tag == 0) return a.value;
        ScriptValue* v = Value_New(a.tag);
        Value_SetSmall(v, a.small);
        return v;
    }
    // The next argument (an empty string when there is none).
    ScriptValue* Take(Interpreter* ip) {
        if (!given) return Interpreter_TakeFirstArgument(ip);
        if (next >= count) return Value_NewEmptyString();
        return Box(given[next++]);
    }
    // Binds the next argument as the value parameter name of the tag.
    void Bind(Interpreter* ip, const char* function, std::string_view name, int tag) {
        if (given && next < count && !given[next].value && given[next].tag != 0) {
            const CallArgument& a = given[next];
            int64_t v;
            // A small integer into an integer parameter: the narrowed record
            // (Interpreter_DeclareSmallInteger).
            if (Type_IsInteger(tag) && Type_IsInteger(a.tag) && ip->radix == 10 &&
                Value_NarrowSmallInt64(tag, a.small, &v)) {
                ++next;
                ScriptValue* value = Value_New(uint8_t(tag));
                Value_SetSmall(value, v);
                Interpreter_BindParameterSlot(ip, function, name, value);
                return;
            }
        }
        Interpreter_BindParameterSlot(ip, function, name, Interpreter_ParameterValue(ip, tag, Take(ip)));
    }
    // Binds the next argument as the array parameter name of the tag with
    // rank open dimensions. Given arguments reach here only when they fit
    // the parameters (GivenFit).
    bool BindArray(Interpreter* ip, std::string_view name, int32_t rank, int tag, bool view = false) {
        if (!given) {
            ArrayRef ref;
            ref.baseName.assign(name);
            ref.fullName = ref.baseName;
            ref.dimensionCount = rank;
            for (int32_t d = 0; d < rank; ++d) ref.indices[d] = -1;
            ref.kind = AREF_OPEN;
            Interpreter_BindArrayParameter(ip, SCOPE_LOCAL, &ref, tag);
            return false;
        }
        if (next >= count) return false;  // (an empty string: no dimensions, nothing bound)
        PassedArray* a = given[next++].array;
        // A parameter the body only reads: a view of the record (kept until
        // the call ends) where it holds the cells as they would be declared.
        if (view && Interpreter_BindPassedArrayView(ip, name, rank, tag, a)) return true;
        Interpreter_BindPassedArray(ip, name, rank, tag, a);
        PassedArray_Release(a);
        return false;
    }
    // What is left goes.
    void Clear(Interpreter* ip) {
        if (!given) {
            Interpreter_ClearArguments(ip);
            return;
        }
        for (; next < count; ++next) {
            Value_Free(given[next].value);
            PassedArray_Release(given[next].array);
        }
    }
};

// Whether the given arguments bind to the parameters as they are: each array
// to an array parameter that takes all of it as small integers, each other
// value to a value parameter, and all of them would fit the argument queue
// (where the surplus of a full queue is dropped).
bool GivenFit(const Interpreter* ip, const CallPlan* plan, const CallArgument* args, int32_t count) {
    int64_t queued = 0;
    for (int32_t i = 0; i < count; ++i) {
        const PassedArray* a = args[i].array;
        queued += a ? PassedArray_QueueLength(a) : 1;
        if (size_t(i) >= plan->params.size()) continue;
        const CallPlan::Param& p = plan->params[size_t(i)];
        if ((p.rank > 0) != (a != nullptr)) return false;
        if (a && !PassedArray_Bindable(ip, a, p.rank, p.tag)) return false;
    }
    return queued <= kValueStoreUsable;
}

int CallFunction(Interpreter* ip, const FunctionEntry* f, std::string_view name, const char* site, CallPlan* plan,
                 ArgSource& args) {
    if (ip->callDepth >= kMaxCallDepth || !Interpreter_StackRoomLeft()) {
        // Runaway recursion ends the run.
        Interpreter_FailRun(ip, ip->callDepth >= kMaxCallDepth ? RUN_FAILURE_CALL_DEPTH : RUN_FAILURE_STACK,
                            site ? site : f->position);
        args.Clear(ip);
        return CALL_REFUSED;
    }
    // The name is kept for the pop: the caller's text may be any string (a
    // name in the program text stays).
    std::string fname;
    std::string_view popName = name;
    const TokenCache* c = ip->tokenCache;
    if (!c || !c->base || c->base != ip->programText || name.data() < c->base ||
        name.data() + name.size() > c->base + c->length) {
        fname.assign(name);
        popName = fname;
    }
    Interpreter_PushScope(ip, popName);
    const char* cur = f->position;
    bool views = false;  // array parameters bound as views (ended before the pop)
    auto endEarly = [&]() {
        args.Clear(ip);
        if (views) Interpreter_DropArrayViews(ip);
        Interpreter_PopScope(ip, popName);
        ip->calledReturnType = f->returnType;
        return CALL_MADE;
    };
    if (!plan) plan = FindCallPlan(ip, f->position);
    if (plan && !plan->generic) {
        // The same bindings in the same order as reading the list below.
        for (const CallPlan::Param& p : plan->params) {
            if (p.rank > 0) views |= args.BindArray(ip, p.name, p.rank, p.tag, p.view);
            else args.Bind(ip, f->position, p.name, p.tag);
        }
        if (plan->endsEarly) return endEarly();
        cur = plan->body;
    } else {
        ScriptToken t;
        Script_Next(ip, &cur, &t);
        if (!t.Is(TK_PAREN, '(')) return endEarly();
        for (;;) {
            Script_Next(ip, &cur, &t);
            if (t.kind == TK_END || t.Is(TK_PAREN, ')')) break;
            if (t.kind != TK_RESERVED) continue;  // "," and other tokens between parameters
            if (VoidEndsList(ip, t, &cur)) break;
            int tag = TypeOfWord(t.Text());
            if (tag <= 0) return endEarly();
            ScriptToken pname;
            Script_Next(ip, &cur, &pname);
            if (pname.kind != TK_NAME) return endEarly();
            ScriptToken t2;
            Script_Peek(ip, cur, &t2);
            if (t2.Is(TK_BRACKET, '[')) {
                cur = pname.start;
                ArrayRef ref;
                if (!Interpreter_ParseArrayRef(ip, &cur, &ref)) return endEarly();
                Interpreter_BindArrayParameter(ip, SCOPE_LOCAL, &ref, tag);
                continue;
            }
            BindValueParameter(ip, pname.Text(), tag);
        }
    }
    args.Clear(ip);
    ip->returning = false;
    ++ip->callDepth;
    int32_t outerEvalDepth = ip->evalDepth;  // expression nesting counts per call
    ip->evalDepth = 0;
    Interpreter_ExecBlock(ip, &cur, true);
    ip->evalDepth = outerEvalDepth;
    --ip->callDepth;
    ip->returning = false;
    if (views) Interpreter_DropArrayViews(ip);
    Interpreter_PopScope(ip, popName);
    ip->calledReturnType = f->returnType;
    return CALL_MADE;
}

}  // namespace

// A call the compiled form made already in a statement it handed over
// (ip->builtinReplay, the call's site its name in the text): its value left
// on the return stack as the call left it, the arguments dropped.
static bool CallReplayed(Interpreter* ip, const FunctionEntry* f, const char* site) {
    ScriptValue* made = nullptr;
    const char* at = site;
    if (!ip->builtinReplay || !site || !Builtin_Replayed(ip, &at, &made)) return false;
    // (None is pushed as none: a return whose expression had no value left
    // the same, which the caller reads as no value, not as the empty text.)
    Interpreter_PushReturnValue(ip, made);
    ip->returning = false;
    ip->calledReturnType = f->returnType;
    return true;
}

int Interpreter_CallScriptFunction(Interpreter* ip, std::string_view name, const char* site) {
    auto* f = static_cast<FunctionEntry*>(ip->functions ? ip->functions->Lookup(name) : nullptr);
    if (!f) return CALL_NONE;
    if (__builtin_expect(ip->builtinReplay != nullptr, 0) && CallReplayed(ip, f, site)) {
        Interpreter_ClearArguments(ip);
        return CALL_MADE;
    }
    ArgSource queue;
    return CallFunction(ip, f, name, site, nullptr, queue);
}

// The caller's variables handed over in place become the call's own copies.
static void OwnBorrowed(CallArgument* args, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!args[i].borrowed) continue;
        args[i].value = Value_Copy(args[i].value);
        args[i].borrowed = false;
    }
}

int Statement_CallWithValues(Interpreter* ip, const FunctionEntry* f, std::string_view name, const char* site,
                             CallArgument* args, int32_t count, CallPlan** known, CallSmallResult* small) {
    if (!f) f = static_cast<FunctionEntry*>(ip->functions ? ip->functions->Lookup(name) : nullptr);
    ArgSource given{args, count, 0};
    if (!f) {
        OwnBorrowed(args, count);
        given.Clear(ip);  // (queued in their own frame, they would go with it)
        return CALL_NONE;
    }
    if (__builtin_expect(ip->builtinReplay != nullptr, 0) && CallReplayed(ip, f, site)) {
        for (int32_t i = 0; i < count; ++i) {
            if (!args[i].borrowed) Value_Free(args[i].value);
            PassedArray_Release(args[i].array);
        }
        return CALL_MADE;
    }
    CallPlan* plan = known ? *known : nullptr;
    if (!plan || plan->position != f->position || !ip->tokenCache || plan->stamp != ip->tokenCache->stamp) {
        plan = FindCallPlan(ip, f->position);
        if (known) *known = plan;
    }
    bool arrays = plan && plan->arrays;
    for (int32_t i = 0; i < count && !arrays; ++i) arrays = args[i].array != nullptr;
    if (plan && !plan->generic && plan->fastState >= 0) {
        if (FuncPlan_Call(ip, f, name, plan, args, count, small)) return CALL_MADE;  // (it took the arguments)
        if (!ip->tokenCache || plan->stamp != ip->tokenCache->stamp) {
            // (Compiling read tokens, which may have changed them.)
            plan = FindCallPlan(ip, f->position);
            if (known) *known = plan;
        }
    }
    // (A call refused for its depth stores nothing: the variable keeps its text.)
    OwnBorrowed(args, count);
    if (plan && !plan->generic && (!arrays || GivenFit(ip, plan, args, count)))
        return CallFunction(ip, f, name, site, plan, given);
    // Parameters read from the text, and arguments that do not fit them as
    // they are, go through the queue.
    ArgumentFrame frame(ip);
    for (int32_t i = 0; i < count; ++i) {
        if (PassedArray* a = args[i].array) {
            PassedArray_Queue(ip, a);
            PassedArray_Release(a);
        } else {
            Interpreter_PushArgument(ip, ArgSource::Box(args[i]));
        }
    }
    ArgSource queue;
    return CallFunction(ip, f, name, site, plan, queue);
}

bool Statement_ReadCallPlan(Interpreter* ip, const char* position, CallPlan* plan) {
    TokenCache* c = TokenCache_Current(ip);
    if (!c || Interpreter_StopRequested(ip)) return false;
    if (position < c->base || position > c->base + c->length) return false;
    uint64_t stamp = c->stamp;
    ReadCallPlan(ip, position, plan);
    // What the tokens depend on must not have changed while reading, and a
    // raised stop flag turns tokens into the end: such a reading is not kept.
    return TokenCache_Current(ip) == c && c->stamp == stamp && !Interpreter_StopRequested(ip);
}

int Interpreter_CallFunction(Interpreter* ip, std::string_view name) {
    return Interpreter_CallScriptFunction(ip, name, nullptr);
}

// ---- large native stacks ----

namespace {

struct ThreadStart {
    void (*fn)(void*);
    void* arg;
};

void* ThreadMain(void* p) {
    auto* s = static_cast<ThreadStart*>(p);
    s->fn(s->arg);
    return nullptr;
}

}  // namespace

bool Interpreter_RunOnLargeStack(void (*fn)(void*), void* arg, size_t stackBytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, stackBytes);
    ThreadStart start{fn, arg};
    pthread_t th;
    int rc = pthread_create(&th, &attr, ThreadMain, &start);
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    pthread_join(th, nullptr);
    return true;
}
