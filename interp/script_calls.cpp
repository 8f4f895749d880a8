// Calls of script functions from the statements: arguments, call plans,
// binding; and large native stacks.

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
