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

#include "interp/statement_parts.h"

using statement_parts::DeclareFromText;
using statement_parts::TypeOfWord;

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

ScriptValue* Statement_DeclaredValue(Interpreter* ip, int tag, const ScriptValue* value) {
    if (!(Type_IsNumeric(tag) || tag == VT_HANDLE)) return nullptr;
    if (!value) return Interpreter_NewDeclaredValue(ip, tag, DefaultText(tag), -1);
    if (Type_IsReal(tag) && Type_IsNumeric(value->tag) && ip->radix == 10 && !Value_GeneralPathOnly()) {
        // (The number DeclarationText writes, read back from its text as
        // a short real is: Interpreter_ShortRealValue.)
        ScriptValue* written = Value_New(uint8_t(tag));
        Value_Real(written) = Type_IsInteger(value->tag) ? BigInteger_ToBigFloatOfType(tag, Value_Integer(value))
                                                         : BigFloat_NarrowToType(tag, Value_Real(value));
        ScriptValue* v = Interpreter_ShortRealValue(ip, tag, written);
        Value_Free(written);
        if (v) return v;
    }
    // (DeclareLocalValue's way for a real or handle type, and the number
    // its shortcuts give an integer type: the value's text, then the
    // variable declared from it.)
    char* text = nullptr;
    int32_t len = 0;
    if (!DeclarationText(ip, tag, value, &text, &len)) return nullptr;
    ScriptValue* v = Interpreter_NewDeclaredValue(ip, tag, text ? text : "0", len);
    std::free(text);
    return v;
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
