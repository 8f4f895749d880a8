#include "interp/expr_plan.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "interp/array_store.h"
#include "interp/arrays.h"
#include "interp/builtin_table.h"
#include "interp/eval_resume.h"
#include "interp/evaluator.h"
#include "interp/func_plan.h"
#include "interp/interpreter.h"
#include "interp/operators.h"
#include "interp/script_token.h"
#include "interp/script_lock.h"
#include "interp/small_ops.h"
#include "interp/statements.h"
#include "interp/symbols.h"
#include "interp/token_cache.h"
#include "interp/value.h"
#include "interp/variables.h"

namespace {

// The evaluator's levels, innermost first. A node completes one of them; the
// levels between a node and its parent that had nothing to do are not kept
// as nodes, but they still move the cursor and, when a run goes back to the
// text, still get their turn to read it.
enum Stage : int8_t {
    ST_PREFIX = 0,  // prefix operators, sign, parentheses, primaries
    ST_MUL = 1,
    ST_ADD = 2,
    ST_TWO = 3,  // shifts ... "||"
    ST_COND = 4,
    ST_ASSIGN = 5,
    ST_EXPR = 6,
};

enum NodeKind : uint8_t {
    N_EXPR,      // a full expression at a level
    N_ASSIGN,    // name = expression
    N_COMPOUND,  // name op= expression
    N_COND,      // left ? first second, or left ":"
    N_TWO,       // left, then operators of the two-operand levels
    N_ADD,       // left, then "+" "-" operators
    N_MUL,       // left, then "*" "/" "%" operators
    N_LIT,       // number or character literal
    N_STR,       // string literal
    N_VAR,       // variable
    N_POSTFIX,   // variable ++ / --
    N_CALL,      // script function call
    N_BUILTIN,   // builtin call
    N_ZERO,      // any other token: int 0
    N_PAREN,     // ( expression )
    N_SIGN,      // + or - before an operand
    N_PREFIX,    // ++ -- ! ~ before an operand
    N_ELEM,      // array element (or length variable) by its index expressions
    N_ELEM_SET,  // element = expression, element op= expression
};

struct PlanOp {
    EvalBinaryOp fn;
    int32_t right;       // node of the right operand
    const char* tokEnd;  // cursor after the operator token
    int8_t index;        // two-operand levels: index in kTwoOperandOrder
    SmallOp sop;         // the operator's small-number form
    uint8_t rule;        // the tag rule of its result on small numbers (SmallTagRule)
};

struct PlanArg {
    int32_t expr;        // node of the argument (negative: -1 - its index in arrayArgs)
    const char* before;  // where the argument starts (ELEM: the cursor after its "]")
    // CALL: an element alone ("name[index]..."), which the call reads as a
    // reference: a cell it does not find gives the int 0.
    bool element = false;
};

// An argument that passes an array whole ("name[]", open brackets only).
struct PlanArrayArg {
    std::string_view name;
    int32_t rank;     // its open dimensions
    const char* end;  // the cursor after its last "]"
    // The blocks its reference resolved through last: elements, then the
    // length variables of each depth.
    mutable ArrayBlocks blocks[kPassedSiteRank + 1];
};

// What an element node knows beyond its node: the blocks its name resolves
// through, as found last, and how the reference is written.
enum ElementMode : uint8_t {
    ELEM_LENGTH = 1,    // ".length" follows the indices
    ELEM_INC = 2,       // postfix "++"
    ELEM_DEC = 4,       // postfix "--"
    ELEM_ALONE = 8,     // the whole right side of "element =": read as a source
    ELEM_LITERAL = 16,  // ELEM_SET: the right side is a literal alone
};

struct PlanElement {
    ArrayBlocks blocks;
    const char* refEnd = nullptr;  // the cursor after the reference
    uint8_t mode = 0;
};

struct PlanNode {
    NodeKind kind;
    int8_t stage;
    int8_t level;
    bool flag = false;       // EXPR: ";"; PAREN: closed by ")"; SIGN: minus; POSTFIX: ++; COND: ":" only
    bool pure = true;        // nothing in it assigns, calls or changes a variable
    SmallOp sop = SOP_NONE;  // COMPOUND: the operator's small-number form
    // The node a run that borrows evaluates instead of this one: past pure
    // full expressions and parentheses that hold only a value (their cursor
    // moves are all that is left of them; the last one is this node's end).
    int32_t jump = -1;
    const char* start;
    const char* end;  // the text evaluator's cursor after this node
    int32_t a = -1, b = -1, c = -1;
    int32_t first = 0, count = 0;              // ops or args
    ScriptToken tok;                           // name, literal, operator or builtin token
    EvalBinaryOp fn = nullptr;                 // COMPOUND: the operator
    ScriptValue* lit[2] = {nullptr, nullptr};  // LIT: value of its own kind and as bigfloat; STR: [0]
    mutable VariableSite site;                 // VAR, POSTFIX, ASSIGN, COMPOUND: the variable found last
    // ... found last as the parameter in slot slotIndex of a frame of the
    // function at slotFunction (null: not a parameter).
    mutable const char* slotFunction = nullptr;
    mutable uint32_t slotIndex = 0;
    // ... found last as the local of that number in its frame (-1: none),
    // tried first in a new frame (Interpreter_LookupVariableNumbered).
    mutable int32_t localNumber = -1;
    // CALL: the function the name finds (the plan holds only while the
    // function list is unchanged).
    const FunctionEntry* function = nullptr;
};

constexpr int32_t kPlannedArrayRank = 8;  // most open dimensions of an array argument a plan passes
static_assert(kPlannedArrayRank <= kPassedSiteRank, "an array argument keeps the blocks of each depth");

}  // namespace

// A builtin call whose arguments are planned (Compiler::GivenArguments): its
// arguments in ExprPlan::given from first.
struct PlanBuiltinCall {
    const char* afterOpen = nullptr;
    const char* closeAt = nullptr;  // where only the ")" is left, when planned that far
    int32_t first = 0, count = 0;
};

struct ExprPlan {
    std::vector<PlanNode> nodes;
    std::vector<PlanOp> ops;
    std::vector<PlanArg> args;
    std::vector<PlanArrayArg> arrayArgs;        // of the arguments passing an array whole
    std::vector<PlanElement> elems;             // of the element nodes (their c)
    std::vector<BuiltinArgPlace> given;         // the planned arguments of builtin calls
    std::vector<PlanBuiltinCall> builtinCalls;  // of the builtin nodes whose first is >= 0
    int32_t root = -1;
    int32_t maxDepth = 0;  // deepest nested expression, the root counting 1
    uint64_t stamp = 0;    // of the token cache it was made from
};

namespace {

ExprPlan g_unplannable;
ExprPlan g_seenOnce;

// Whether node n is "strlen(name)" alone, its ")" where the node ends (*var
// the name).
bool LengthOfName(Interpreter* ip, const PlanNode& n, ScriptToken* var) {
    if (n.kind != N_BUILTIN || n.tok.builtinRow < 0 || n.tok.Text() != "strlen") return false;
    ScriptToken open, close;
    Script_Scan(ip, n.tok.end, &open);
    if (!open.Is(TK_PAREN, '(')) return false;
    Script_Scan(ip, open.end, var);
    if (var->kind != TK_NAME) return false;
    Script_Scan(ip, var->end, &close);
    if (!close.Is(TK_PAREN, ')') || close.end > n.end) return false;
    for (const char* c = close.end; c < n.end; ++c)  // (the blanks the plan's tokens passed)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
    return true;
}
// Whether node i of the plan, past a full expression or parentheses around
// it, is the length of a name alone: it reads the variable only.
bool LengthOfName(Interpreter* ip, const ExprPlan* plan, int32_t i) {
    auto in = [&](int32_t x) { return x >= 0 && size_t(x) < plan->nodes.size(); };
    while (in(i) && ((plan->nodes[size_t(i)].kind == N_EXPR && !plan->nodes[size_t(i)].flag) ||
                     (plan->nodes[size_t(i)].kind == N_PAREN && plan->nodes[size_t(i)].flag)))
        i = plan->nodes[size_t(i)].a;
    ScriptToken var;
    return in(i) && LengthOfName(ip, plan->nodes[size_t(i)], &var);
}

constexpr int kMaxPlanDepth = 200;  // nested expressions one plan follows
constexpr size_t kMaxPlanNodes = 4096;
// Native stack a run may need below its first level (the plan's own levels,
// not the calls it makes, which check for themselves).
constexpr size_t kBorrowStackRoom = size_t(1) << 20;

inline const char* UngetPos(const char* pos, const ScriptToken& t) { return t.kind != TK_END ? t.start : pos; }

// ---- making a plan: the evaluator's reading, without computing ----

struct Compiler {
    Interpreter* ip;
    ExprPlan* plan;
    bool failed = false;

    ScriptToken Scan(const char* p) {
        ScriptToken t;
        Script_Scan(ip, p, &t);
        return t;
    }

    int32_t Add(NodeKind kind, int8_t stage, int level, const char* start) {
        if (plan->nodes.size() >= kMaxPlanNodes) {
            failed = true;
            return -1;
        }
        PlanNode n;
        n.kind = kind;
        n.stage = stage;
        n.level = int8_t(level);
        n.start = start;
        n.end = start;
        n.jump = int32_t(plan->nodes.size());  // itself until the plan is marked
        plan->nodes.push_back(n);
        return int32_t(plan->nodes.size() - 1);
    }
    PlanNode& N(int32_t i) { return plan->nodes[size_t(i)]; }

    void AddOps(int32_t n, const std::vector<PlanOp>& ops) {
        N(n).first = int32_t(plan->ops.size());
        N(n).count = int32_t(ops.size());
        plan->ops.insert(plan->ops.end(), ops.begin(), ops.end());
    }

    int32_t Expr(const char* p, int level, int depth) {
        if (failed || depth > kMaxPlanDepth) return Fail();
        if (depth > plan->maxDepth) plan->maxDepth = depth;
        ScriptToken t = Scan(p);
        if (t.kind == TK_END) return Fail();
        int32_t e = Add(N_EXPR, ST_EXPR, level, p);
        if (e < 0) return -1;
        if (t.kind == TK_SEMICOLON) {
            N(e).flag = true;
            N(e).end = t.end;
            return e;
        }
        int32_t child = Assignment(p, level, depth);
        if (child < 0) return Fail();
        const char* end = N(child).end;
        if (level == -1) {
            // "*" or "+" after a whole assignment or conditional: left to the text.
            ScriptToken n = Scan(end);
            if (n.kind == TK_MULOP || n.kind == TK_ADDOP) return Fail();
            end = UngetPos(end, n);
        }
        N(e).a = child;
        N(e).end = end;
        return e;
    }

    int32_t Assignment(const char* p, int level, int depth) {
        ScriptToken name = Scan(p);
        if (name.kind != TK_NAME) return Conditional(p, level, depth);
        ScriptToken t = Scan(name.end);
        if (t.Is(TK_BRACKET, '[')) return ElementAssignment(p, name, level, depth);
        if (t.kind != TK_ASSIGN && t.kind != TK_COMPOUND) return Conditional(p, level, depth);
        int32_t n = Add(t.kind == TK_ASSIGN ? N_ASSIGN : N_COMPOUND, ST_ASSIGN, level, p);
        if (n < 0) return -1;
        N(n).tok = name;
        if (t.kind == TK_COMPOUND) {
            N(n).fn = EvalOp_Compound(t);
            N(n).sop = Value_SmallOpOf(N(n).fn);
        }
        int32_t v = Expr(t.end, level, depth + 1);
        if (v < 0) return Fail();
        N(n).a = v;
        N(n).end = N(v).end;
        return n;
    }

    int32_t Conditional(const char* p, int level, int depth) {
        int32_t left = Two(p, level, depth);
        if (left < 0) return Fail();
        ScriptToken t = Scan(N(left).end);
        if (t.kind != TK_CONDITIONAL) {
            N(left).end = UngetPos(N(left).end, t);
            return left;
        }
        int32_t n = Add(N_COND, ST_COND, level, p);
        if (n < 0) return -1;
        N(n).a = left;
        if (t.C0() == ':') {
            N(n).flag = true;
            N(n).end = t.end;
            return n;
        }
        int32_t f = Expr(t.end, -1, depth + 1);
        if (f < 0) return Fail();
        int32_t g = Expr(N(f).end, -1, depth + 1);
        if (g < 0) return Fail();
        N(n).b = f;
        N(n).c = g;
        N(n).end = N(g).end;
        return n;
    }

    int32_t Two(const char* p, int level, int depth) {
        int32_t left = Additive(p, level, depth);
        if (left < 0) return Fail();
        const char* cur = N(left).end;
        int32_t n = -1;
        std::vector<PlanOp> ops;  // the operands' own operators are added first
        for (int k = 0; k < kTwoOperandLevels; ++k) {
            ScriptToken t = Scan(cur);
            if (t.kind != kTwoOperandOrder[k]) continue;
            if (n < 0) {
                n = Add(N_TWO, ST_TWO, level, p);
                if (n < 0) return -1;
                N(n).a = left;
            }
            int32_t r = Expr(t.end, -1, depth + 1);
            if (r < 0) return Fail();
            EvalBinaryOp fn = EvalOp_TwoOperand(t);
            uint8_t rule = kTwoOperandOrder[k] == TK_SHIFT ? TAG_LEFT : TAG_BIGINT;
            ops.push_back(PlanOp{fn, r, t.end, int8_t(k), Value_SmallOpOf(fn), rule});
            cur = N(r).end;
        }
        if (n < 0) return left;
        AddOps(n, ops);
        N(n).end = cur;
        return n;
    }

    // "+"/"-" (mul false) or "*"/"/"/"%" (mul true) after the left operand.
    int32_t Arith(const char* p, int level, int depth, bool mul) {
        int32_t left = mul ? PrefixStage(p, depth) : Arith(p, level, depth, true);
        if (left < 0) return Fail();
        int kind = mul ? TK_MULOP : TK_ADDOP;
        ScriptToken t = Scan(N(left).end);
        bool applies = mul ? EvalMultiplicativeApplies(level, false) : EvalAdditiveApplies(level, false);
        if (t.kind != kind || !applies) {
            N(left).end = UngetPos(N(left).end, t);
            return left;
        }
        int32_t n = Add(mul ? N_MUL : N_ADD, mul ? ST_MUL : ST_ADD, level, p);
        if (n < 0) return -1;
        N(n).a = left;
        std::vector<PlanOp> ops;
        const char* last = nullptr;
        while (t.kind == kind) {
            int32_t r = Expr(t.end, mul ? 3 : 4, depth + 1);
            if (r < 0) return Fail();
            EvalBinaryOp fn = mul ? EvalOp_Multiplicative(t.start[0]) : EvalOp_Additive(t.start[0]);
            ops.push_back(PlanOp{fn, r, t.end, 0, Value_SmallOpOf(fn), uint8_t(mul ? TAG_BIGFLOAT : TAG_LARGER)});
            last = N(r).end;
            t = Scan(last);
        }
        AddOps(n, ops);
        N(n).end = UngetPos(last, t);
        return n;
    }
    int32_t Additive(const char* p, int level, int depth) { return Arith(p, level, depth, false); }

    int32_t PrefixStage(const char* p, int depth) {
        ScriptToken t = Scan(p);
        if (t.kind == TK_PREFIX) {
            ScriptToken following = Scan(t.end);
            // "++" and "--" before an element assign it by its full name:
            // left to the text.
            if (t.start[0] == t.start[1] && following.kind == TK_NAME && Scan(following.end).Is(TK_BRACKET, '['))
                return Fail();
            int32_t n = Add(N_PREFIX, ST_PREFIX, 0, p);
            if (n < 0) return -1;
            N(n).tok = t;
            int32_t operand = Expr(t.end, 2, depth + 1);
            if (operand < 0) return Fail();
            N(n).a = operand;
            N(n).end = N(operand).end;
            return n;
        }
        if (t.kind == TK_ADDOP) {
            int32_t n = Add(N_SIGN, ST_PREFIX, 0, p);
            if (n < 0) return -1;
            N(n).flag = t.start[0] == '-';
            int32_t operand = ParenOrPrimary(t.end, depth);
            if (operand < 0) return Fail();
            N(n).a = operand;
            N(n).end = N(operand).end;
            return n;
        }
        return ParenOrPrimary(p, depth);
    }

    int32_t ParenOrPrimary(const char* p, int depth) {
        ScriptToken t = Scan(p);
        if (!t.Is(TK_PAREN, '(')) return Primary(p, t, depth);
        int32_t n = Add(N_PAREN, ST_PREFIX, 0, p);
        if (n < 0) return -1;
        int32_t inner = Expr(t.end, -1, depth + 1);
        if (inner < 0) return Fail();
        ScriptToken close = Scan(N(inner).end);
        N(n).a = inner;
        N(n).flag = close.Is(TK_PAREN, ')');
        N(n).end = close.kind != TK_END ? close.end : N(inner).end;
        return n;
    }

    int32_t Primary(const char* p, const ScriptToken& t, int depth) {
        if (t.kind == TK_END) return Fail();
        if (t.kind >= TK_CHARLIT && t.kind <= TK_BIGFLOAT) return Leaf(N_LIT, p, t, t.end);
        if (t.kind == TK_STRING) return Leaf(N_STR, p, t, t.end);
        if (t.kind == TK_NAME) {
            ScriptToken t2 = Scan(t.end);
            if (t2.Is(TK_BRACKET, '[')) return Element(p, t, depth, 0);
            bool inc = t2.kind == TK_PREFIX && t2.start[0] == '+' && t2.start[1] == '+';
            bool dec = t2.kind == TK_PREFIX && t2.start[0] == '-' && t2.start[1] == '-';
            if (!inc && !dec) return Leaf(N_VAR, p, t, t.end);
            int32_t n = Leaf(N_POSTFIX, p, t, t2.end);
            if (n >= 0) N(n).flag = inc;
            return n;
        }
        if (t.kind == TK_FUNCTION) return Call(p, t, depth);
        if (t.kind == TK_BUILTIN) return Builtin(p, t, depth);
        return Leaf(N_ZERO, p, t, t.end);
    }

    int32_t Leaf(NodeKind kind, const char* p, const ScriptToken& t, const char* end) {
        int32_t n = Add(kind, ST_PREFIX, 0, p);
        if (n < 0) return -1;
        N(n).tok = t;
        N(n).end = end;
        return n;
    }

    // The argument list as the call reads it: a name followed by "[" passes an
    // array whole ("a[]", "m[][]"), an element alone ("a[i]", read as the
    // call reads a reference: PlanArg::element) or begins an expression; any
    // other reference, and a list cut short by the end of the text, is left
    // to the text.
    int32_t Call(const char* p, const ScriptToken& name, int depth) {
        ScriptToken t = Scan(name.end);
        if (!t.Is(TK_PAREN, '(')) return Fail();
        int32_t n = Leaf(N_CALL, p, name, name.end);
        if (n < 0) return -1;
        N(n).function = static_cast<const FunctionEntry*>(ip->functions ? ip->functions->Lookup(name.Text()) : nullptr);
        std::vector<PlanArg> args;
        const char* cur = t.end;
        for (;;) {
            t = Scan(cur);
            if (t.kind == TK_END) return Fail();
            if (t.Is(TK_PAREN, ')')) {
                cur = t.end;
                break;
            }
            if (t.kind == TK_COMMA) {
                cur = t.end;
                continue;
            }
            if (t.kind == TK_NAME && Scan(t.end).Is(TK_BRACKET, '[')) {
                const char* after = t.end;
                int32_t rank = 0;
                bool open = true;
                for (ScriptToken b = Scan(after); b.Is(TK_BRACKET, '['); b = Scan(after)) {
                    ScriptToken close = Scan(b.end);
                    if (!close.Is(TK_BRACKET, ']')) {
                        open = false;
                        break;
                    }
                    if (++rank > kPlannedArrayRank) return Fail();
                    after = close.end;
                }
                if (!open) {
                    if (rank > 0) return Fail();
                    int32_t e = ElementArgument(t, depth);
                    if (e < 0) return Fail();
                    args.push_back(PlanArg{e, t.start, Statement_WholeArrayRefFrom(ip, t)});
                    cur = N(e).end;
                    continue;
                }
                if (Scan(after).kind == TK_MEMBER || !Statement_WholeArrayRefFrom(ip, t)) return Fail();
                args.push_back(PlanArg{-1 - int32_t(plan->arrayArgs.size()), t.start});
                plan->arrayArgs.push_back(PlanArrayArg{t.Text(), rank, after, {}});
                cur = after;
                continue;
            }
            const char* before = t.start;
            int32_t e = Expr(before, -1, depth + 1);
            if (e < 0) return Fail();
            args.push_back(PlanArg{e, before});
            cur = N(e).end;
            if (cur == before) {
                ScriptToken skip = Scan(cur);
                if (skip.kind == TK_END) return Fail();
                cur = skip.end;
            }
        }
        N(n).first = int32_t(plan->args.size());
        N(n).count = int32_t(args.size());
        plan->args.insert(plan->args.end(), args.begin(), args.end());
        N(n).end = cur;
        return n;
    }

    // A call's argument that begins "name[index]": an expression; when the
    // reference ends the operand, an element alone (no member, no step).
    int32_t ElementArgument(const ScriptToken& name, int depth) {
        int32_t e = Expr(name.start, -1, depth + 1);
        if (e < 0 || !Statement_WholeArrayRefFrom(ip, name)) return e;
        int32_t x = e;
        while (x >= 0 && N(x).kind == N_EXPR && !N(x).flag) x = N(x).a;
        if (x < 0 || N(x).kind != N_ELEM || N(x).c < 0 ||
            (plan->elems[size_t(N(x).c)].mode & (ELEM_LENGTH | ELEM_INC | ELEM_DEC)))
            return -1;
        return e;
    }

    // A builtin reads its own arguments; the plan expects it to stop after the
    // ")" that closes the list and checks that it did.
    int32_t Builtin(const char* p, const ScriptToken& name, int depth) {
        ScriptToken t = Scan(name.end);
        if (!t.Is(TK_PAREN, '(')) return Fail();
        long open = 1;
        const char* cur = t.end;
        while (open > 0) {
            t = Scan(cur);
            if (t.kind == TK_END) return Fail();
            if (t.Is(TK_PAREN, '(')) ++open;
            else if (t.Is(TK_PAREN, ')')) --open;
            cur = t.end;
        }
        int32_t n = Leaf(N_BUILTIN, p, name, cur);
        if (n >= 0) GivenArguments(n, name, depth);
        return n;
    }

    // The arguments of a builtin whose handler takes values (a pattern
    // without arrays or a tail of items), planned as its reader reads them
    // from the text (builtin_table.h, BuiltinComputedList): a value from its
    // own plan, a name as the one token it is, a 'w' as both (its first token
    // a name). Planned as far
    // as each argument ends at a "," or the ")"; the rest is read from the
    // text (and a list planned no further than its start is not given).
    void GivenArguments(int32_t n, const ScriptToken& name, int depth) {
        N(n).first = -1;
        const char* pattern = name.builtinRow >= 0 ? Builtin_ValuePattern(name.builtinRow) : nullptr;
        if (!pattern) return;
        PlanBuiltinCall call;
        call.afterOpen = Scan(name.end).end;
        std::vector<BuiltinArgPlace> given;
        const char* cur = call.afterOpen;
        ScriptToken t = Scan(cur);
        if (t.Is(TK_PAREN, ')')) call.closeAt = cur;
        for (char q; !call.closeAt && (q = Builtin_ArgumentLetter(pattern, int32_t(given.size()))) != 0;) {
            if (t.kind == TK_END || t.kind == TK_COMMA || t.kind == TK_SEMICOLON || t.Is(TK_PAREN, ')')) break;
            // (A 'w' is an output name that is also the value of the
            // expression it starts: planned when it starts with a name.)
            if (q == 'w' && t.kind != TK_NAME) break;
            BuiltinArgPlace a{cur, t.end, nullptr, -1, false, (q == 'v' || q == 'w') && t.kind == TK_NAME ? t.start : nullptr};
            const PlanSizes before = Sizes();
            if (q != 'v') {
                int32_t e = Expr(cur, -1, depth + 1);
                if (failed || e < 0) {
                    Undo(before);
                    break;
                }
                a.node = e;
                a.end = N(e).end;
            }
            ScriptToken sep = Scan(a.end);
            if (sep.kind != TK_COMMA && !sep.Is(TK_PAREN, ')')) {
                Undo(before);
                break;
            }
            a.closes = sep.kind != TK_COMMA;
            a.after = sep.end;
            given.push_back(a);
            if (a.closes) call.closeAt = a.end;
            cur = sep.end;
            t = Scan(cur);
        }
        if (given.empty() && !call.closeAt) return;
        call.first = int32_t(plan->given.size());
        call.count = int32_t(given.size());
        plan->given.insert(plan->given.end(), given.begin(), given.end());
        N(n).first = int32_t(plan->builtinCalls.size());
        plan->builtinCalls.push_back(call);
    }

    // What a part of a plan given up leaves to take back.
    struct PlanSizes {
        size_t nodes, ops, args, arrayArgs, elems, given, builtinCalls;
        int32_t maxDepth;
    };
    PlanSizes Sizes() const {
        return {plan->nodes.size(), plan->ops.size(),   plan->args.size(),         plan->arrayArgs.size(),
                plan->elems.size(), plan->given.size(), plan->builtinCalls.size(), plan->maxDepth};
    }
    template <class V> static void Cut(V& v, size_t size) { v.erase(v.begin() + std::ptrdiff_t(size), v.end()); }
    void Undo(const PlanSizes& s) {
        Cut(plan->nodes, s.nodes);
        Cut(plan->ops, s.ops);
        Cut(plan->args, s.args);
        Cut(plan->arrayArgs, s.arrayArgs);
        Cut(plan->elems, s.elems);
        Cut(plan->given, s.given);
        Cut(plan->builtinCalls, s.builtinCalls);
        plan->maxDepth = s.maxDepth;
        failed = false;
    }

    int32_t Fail() {
        failed = true;
        return -1;
    }

    // The bracket pairs after an array name, each index a full expression
    // closed by "]", as many as a reference reads (at most 100), then
    // ".length" when it follows. Open pairs and other members are left to the
    // text. Returns the cursor after the reference, or null.
    const char* Groups(const ScriptToken& name, int depth, std::vector<PlanArg>* groups, uint8_t* mode) {
        const char* cur = name.end;
        for (;;) {
            if (groups->size() >= size_t(kArrayMaxDimensions)) return cur;
            ScriptToken t = Scan(cur);
            if (t.kind == TK_MEMBER) {
                if (t.Member() != "length") return nullptr;
                *mode |= ELEM_LENGTH;
                return t.end;
            }
            if (!t.Is(TK_BRACKET, '[')) return groups->empty() ? nullptr : cur;
            if (Scan(t.end).Is(TK_BRACKET, ']')) return nullptr;
            int32_t e = Expr(t.end, -1, depth + 1);
            if (e < 0) return nullptr;
            ScriptToken close = Scan(N(e).end);
            if (!close.Is(TK_BRACKET, ']')) return nullptr;
            groups->push_back(PlanArg{e, close.end});
            cur = close.end;
        }
    }

    // An element node for the reference whose name is t (mode: ELEM_ALONE
    // for the source of "element = source", which no postfix can follow).
    int32_t Element(const char* p, const ScriptToken& t, int depth, uint8_t mode) {
        std::vector<PlanArg> groups;
        const char* after = Groups(t, depth, &groups, &mode);
        if (failed || !after) return Fail();
        const char* end = after;
        if (!(mode & ELEM_ALONE)) {
            ScriptToken t2 = Scan(after);
            if (t2.kind == TK_PREFIX && t2.start[0] == t2.start[1] && (t2.start[0] == '+' || t2.start[0] == '-')) {
                mode |= t2.start[0] == '+' ? ELEM_INC : ELEM_DEC;
                end = t2.end;
            }
        }
        int32_t n = Add(N_ELEM, ST_PREFIX, 0, p);
        if (n < 0) return -1;
        N(n).tok = t;
        N(n).end = end;
        AddElement(n, groups, after, mode);
        return n;
    }

    void AddElement(int32_t n, const std::vector<PlanArg>& groups, const char* after, uint8_t mode) {
        N(n).first = int32_t(plan->args.size());
        N(n).count = int32_t(groups.size());
        plan->args.insert(plan->args.end(), groups.begin(), groups.end());
        N(n).c = int32_t(plan->elems.size());
        PlanElement e;
        e.refEnd = after;
        e.mode = mode;
        plan->elems.push_back(e);
    }

    // "element = ..." and "element op= ...", or an expression that begins
    // with an element.
    int32_t ElementAssignment(const char* p, const ScriptToken& name, int level, int depth) {
        std::vector<PlanArg> groups;
        uint8_t mode = 0;
        const char* after = Groups(name, depth, &groups, &mode);
        if (failed || !after) return Fail();
        ScriptToken t = Scan(after);
        if (t.kind != TK_ASSIGN && t.kind != TK_COMPOUND) {
            // The text reads the indices once as a target and once more as
            // an operand: read once here only when that changes nothing.
            // (The length of a name alone changes nothing either.)
            for (const PlanArg& g : groups)
                if (!MarkPure(g.expr) && !LengthOfName(ip, plan, g.expr)) return Fail();
            return Conditional(p, level, depth);
        }
        int32_t n = Add(N_ELEM_SET, ST_ASSIGN, level, p);
        if (n < 0) return -1;
        N(n).tok = name;
        if (t.kind == TK_COMPOUND) {
            N(n).fn = EvalOp_Compound(t);
            int32_t v = Expr(t.end, level, depth + 1);
            if (v < 0) return Fail();
            N(n).a = v;
            N(n).end = N(v).end;
        } else {
            ScriptToken r = Scan(t.end);
            if (r.kind == TK_NAME && Statement_WholeArrayRef(ip, r, r.end)) {
                int32_t src = Element(r.start, r, depth, ELEM_ALONE);
                if (src < 0) return Fail();
                N(n).b = src;
                N(n).end = N(src).end;
            } else if (r.kind >= TK_STRING && r.kind <= TK_BIGFLOAT && Script_EndsOperand(ip, r.end)) {
                mode |= ELEM_LITERAL;
                N(n).end = r.end;
                int32_t lit = Leaf(r.kind == TK_STRING ? N_STR : N_LIT, r.start, r, r.end);
                if (lit < 0) return Fail();
                N(n).b = lit;
            } else {
                int32_t v = Expr(t.end, level, depth + 1);
                if (v < 0) return Fail();
                N(n).a = v;
                N(n).end = N(v).end;
            }
        }
        AddElement(n, groups, after, mode);
        return n;
    }

    // Marks the nodes whose evaluation changes nothing but the values it makes.
    bool MarkPure(int32_t i) {
        PlanNode& n = N(i);
        if (n.kind == N_BUILTIN) {
            // (Its planned arguments are plans of their own kind: first is
            // not an index of ops.)
            if (n.first >= 0) {
                const PlanBuiltinCall& call = plan->builtinCalls[size_t(n.first)];
                for (int32_t k = 0; k < call.count; ++k)
                    if (plan->given[size_t(call.first + k)].node >= 0)
                        MarkPure(plan->given[size_t(call.first + k)].node);
            }
            N(i).pure = false;
            return false;
        }
        bool pure = true;
        switch (n.kind) {
            case N_ASSIGN:
            case N_COMPOUND:
            case N_POSTFIX:
            case N_CALL:
            case N_BUILTIN:
            case N_ELEM_SET: pure = false; break;
            case N_ELEM: pure = !(plan->elems[size_t(n.c)].mode & (ELEM_INC | ELEM_DEC)); break;
            case N_PREFIX: pure = n.tok.start[0] != n.tok.start[1]; break;  // "++" and "--" assign
            default: break;
        }
        bool element = n.kind == N_ELEM || n.kind == N_ELEM_SET;
        for (int32_t c : {n.a, n.b, element ? -1 : n.c})
            if (c >= 0 && !MarkPure(c)) pure = false;
        if (n.kind == N_CALL) {
            for (int32_t k = 0; k < n.count; ++k)
                if (plan->args[size_t(n.first + k)].expr >= 0) MarkPure(plan->args[size_t(n.first + k)].expr);
        } else if (element) {
            for (int32_t k = 0; k < n.count; ++k)
                if (!MarkPure(plan->args[size_t(n.first + k)].expr)) pure = false;
        } else {
            for (int32_t k = 0; k < n.count; ++k)
                if (!MarkPure(plan->ops[size_t(n.first + k)].right)) pure = false;
        }
        N(i).pure = pure;
        int32_t j = i;
        while (N(j).pure && ((N(j).kind == N_EXPR && !N(j).flag) || (N(j).kind == N_PAREN && N(j).flag))) j = N(j).a;
        N(i).jump = j;
        return pure;
    }
};

// ---- reading an operand where it is kept ----

// Reads the lone operand a plan is (a variable, a string literal, an element
// by plain indices) in place, for the builtin argument readers: what they
// read is exactly the record evaluating the expression would copy.
struct Reader {
    Interpreter* ip;
    const ExprPlan* plan;
    const char** cursor;

    const PlanNode& N(int32_t i) const { return plan->nodes[size_t(i)]; }

    // Whether no level of the expression could meet the nesting guard (which
    // would make evaluating it give no value): only then is an operand read
    // where it is.
    bool Room() const {
        return ip->evalDepth + plan->maxDepth < kMaxEvalDepth && Interpreter_StackRoomAbove(kBorrowStackRoom);
    }

    // The variable the node names, as Interpreter_LookupVariable finds it; the
    // node remembers it under the same conditions as a variable site.
    ScriptValue* Lookup(const PlanNode& n) {
        const Interpreter::ScopeFrames& f = ip->scopeFrames;
        bool inSync = Interpreter_FramesInSync(ip);
        if (n.slotFunction && n.slotFunction == f.slotFunction && n.slotIndex < f.slotCount && inSync) {
            // A parameter of the innermost call is its local of that name.
            if (ScriptValue* v = ip->paramSlots[f.slotBase + n.slotIndex].value) return v;
        }
        const VariableSite& s = n.site;
        const SymbolList* locals = ip->locals;
        const SymbolList* globals = ip->globals;
        if (s.value && inSync && s.frameVersion == f.version && s.locals == locals && s.globals == globals &&
            (!locals || s.localsGeneration == locals->WholeNameGeneration()) &&
            (!globals || s.globalsGeneration == globals->Generation()))
            return s.value;
        return LookupSlow(n);
    }

    __attribute__((noinline)) ScriptValue* LookupSlow(const PlanNode& n) {
        const Interpreter::ScopeFrames& f = ip->scopeFrames;
        VariableSite& s = n.site;
        const SymbolList* locals = ip->locals;
        if (n.localNumber >= 0 && locals && Interpreter_FramesInSync(ip)) {
            // A new frame: the local of the number found in the last one,
            // when it has the name (then it is the variable of the name).
            const SymbolNode* k = locals->Kept(f.keptBase + uint32_t(n.localNumber));
            if (k && k->frame == f.instance && SymbolNode_TailIs(k, ip->scopePath.size(), n.tok.Text()) &&
                !ArrayStore_IsBlockPayload(k->payload)) {
                ScriptValue* v = static_cast<ScriptValue*>(k->payload);
                s.value = v;
                s.locals = locals;
                s.globals = ip->globals;
                s.localsGeneration = locals->WholeNameGeneration();
                s.globalsGeneration = ip->globals ? ip->globals->Generation() : 0;
                s.frameVersion = f.version;
                return v;
            }
        }
        int slot = Interpreter_ParamSlotOf(ip, n.tok.Text());
        if (slot >= 0) {
            n.slotFunction = f.slotFunction;
            n.slotIndex = uint32_t(slot);
            return ip->paramSlots[f.slotBase + uint32_t(slot)].value;
        }
        int32_t number;
        ScriptValue* v = Interpreter_LookupVariableNumbered(ip, n.tok.Text(), &number);
        n.localNumber = number;
        uint64_t frameVersion = Interpreter_FrameVersion(ip);
        if (v) {
            s.value = v;
            s.locals = ip->locals;
            s.globals = ip->globals;
            s.localsGeneration = ip->locals ? ip->locals->WholeNameGeneration() : 0;
            s.globalsGeneration = ip->globals ? ip->globals->Generation() : 0;
            s.frameVersion = frameVersion;
        } else {
            s.value = nullptr;
        }
        return v;
    }

    ScriptValue* LiteralSlot(const PlanNode& n) {
        bool asBigFloat = n.kind == N_LIT && ip->bigfloatLiterals;
        ScriptValue*& slot = const_cast<PlanNode&>(n).lit[asBigFloat ? 1 : 0];
        if (!slot) slot = EvalLiteral(ip, n.tok, n.kind == N_LIT);
        return slot;
    }

    // The indices of an element whose index expressions are each a variable
    // or a literal alone giving an index (false otherwise: the caller then
    // evaluates the whole operand).
    bool Indices(const PlanNode& n, int32_t* index) {
        for (int32_t g = 0; g < n.count; ++g) {
            const PlanArg& group = plan->args[size_t(n.first + g)];
            const PlanNode& leaf = N(N(group.expr).jump);
            if (leaf.kind != N_VAR && leaf.kind != N_LIT) return false;
            const ScriptValue* y = leaf.kind == N_VAR ? Lookup(leaf) : LiteralSlot(leaf);
            int32_t i = y ? Value_ToInt32(y) : -1;
            if (i < 0) return false;
            index[g] = i;
        }
        return true;
    }

    ArrayCell* ElementCell(const PlanNode& n, const int32_t* index) {
        PlanElement& e = const_cast<ExprPlan*>(plan)->elems[size_t(n.c)];
        if (!BlocksHold(e.blocks)) {
            char family = (e.mode & ELEM_LENGTH) ? FAMILY_LENGTHS : FAMILY_ELEMENTS;
            ArrayStore_FindBoth(ip, n.tok.Text(), family, n.count, &e.blocks);
        }
        return ArrayBlocks_Cell(e.blocks, index);
    }

    // Whether the blocks found last still hold (ArrayStore_FindBoth's
    // conditions, checked here without the call).
    bool BlocksHold(const ArrayBlocks& s) const {
        const Interpreter::ScopeFrames& f = ip->scopeFrames;
        const SymbolList* locals = ip->locals;
        const SymbolList* globals = ip->globals;
        return s.valid && Interpreter_FramesInSync(ip) && s.frameVersion == f.version && s.locals == locals &&
               s.globals == globals && (!locals || s.localsGeneration == locals->WholeNameGeneration()) &&
               (!globals || s.globalsGeneration == globals->Generation());
    }

    // The value it reads where it is kept when it is a variable, a string
    // literal or a string element (plain indices, no postfix operator or
    // member) alone; *element tells an element. Null otherwise (nothing read).
    const ScriptValue* LoneOperand(bool* element) {
        const PlanNode& root = N(plan->root);
        *element = false;
        if (!Room()) return nullptr;
        const PlanNode& n = N(root.jump);
        const ScriptValue* v = nullptr;
        if (n.kind == N_VAR) {
            v = Lookup(n);
        } else if (n.kind == N_STR) {
            v = LiteralSlot(n);
        } else if (n.kind == N_ELEM) {
            if (plan->elems[size_t(n.c)].mode & (ELEM_INC | ELEM_DEC | ELEM_LENGTH)) return nullptr;
            int32_t index[kArrayMaxDimensions];
            if (n.count > kArrayMaxDimensions || !Indices(n, index)) return nullptr;
            ArrayCell* c = ElementCell(n, index);
            if (!c || c->tag != VT_STRING) return nullptr;
            v = ArrayCell_Box(*c);
            *element = true;
        }
        if (v) *cursor = root.end;
        return v;
    }
};

}  // namespace

ExprPlan* ExprPlan_Unplannable() { return &g_unplannable; }
ExprPlan* ExprPlan_SeenOnce() { return &g_seenOnce; }

void ExprPlan_Free(ExprPlan* plan) {
    if (!plan || plan == &g_unplannable || plan == &g_seenOnce) return;
    for (PlanNode& n : plan->nodes) {
        Value_Free(n.lit[0]);
        Value_Free(n.lit[1]);
    }
    delete plan;
}

const char* ExprPlan_End(const ExprPlan* plan) { return plan->nodes[size_t(plan->root)].end; }
namespace {

// The plan of the full expression at p (offset off of the cache's text), made
// now when there is none yet; null when the position cannot be planned.
ExprPlan* PlanAt(Interpreter* ip, TokenCache* c, const char* p, size_t off) {
    int32_t key = int32_t(off);
    auto* plan = static_cast<ExprPlan*>(c->plans.Get(key));
    if (plan == &g_unplannable) return nullptr;
    if (plan && plan != &g_seenOnce) return plan;
    if (!c->plans.Put(key, &g_unplannable)) return nullptr;  // until the plan below is made
    plan = new ExprPlan;
    plan->stamp = c->stamp;
    Compiler comp{ip, plan};
    plan->root = comp.Expr(p, -1, 1);
    // Making the plan reads tokens only; a cache that changed meanwhile
    // (or a stop) leaves the position to the text this time.
    uint64_t stamp = plan->stamp;
    bool unchanged = !Interpreter_StopRequested(ip) && TokenCache_Current(ip) == c && c->stamp == stamp;
    if (comp.failed || plan->root < 0 || !unchanged) {
        ExprPlan_Free(plan);
        if (unchanged) return nullptr;
        if (c->stamp == stamp) c->plans.Put(key, &g_seenOnce);  // a stop: try again later
        return nullptr;
    }
    comp.MarkPure(plan->root);
    c->plans.Put(key, plan);
    c->Account(plan->nodes.size() * sizeof(PlanNode) + plan->ops.size() * sizeof(PlanOp) +
               plan->args.size() * sizeof(PlanArg) + plan->arrayArgs.size() * sizeof(PlanArrayArg) +
               plan->given.size() * sizeof(BuiltinArgPlace) + plan->builtinCalls.size() * sizeof(PlanBuiltinCall) +
               sizeof(ExprPlan));
    return plan;
}

}  // namespace

ExprPlan* ExprPlan_Prepare(Interpreter* ip, const char* p) {
    TokenCache* c = TokenCache_Current(ip);
    if (!c || p < c->base || p >= c->base + c->length) return nullptr;
    if (Interpreter_StopRequested(ip)) return nullptr;
    return PlanAt(ip, c, p, size_t(p - c->base));
}

namespace {

// A plan made already at the cursor (a position's first runs stay with the
// evaluator), or null.
const ExprPlan* PlanMade(Interpreter* ip, const char* p) {
    TokenCache* c = TokenCache_Current(ip);
    if (!c || p < c->base || p >= c->base + c->length || Interpreter_StopRequested(ip)) return nullptr;
    auto* plan = static_cast<const ExprPlan*>(c->plans.Get(int32_t(p - c->base)));
    if (!plan || plan == &g_unplannable || plan == &g_seenOnce) return nullptr;
    return plan;
}

}  // namespace

const ScriptValue* ExprPlan_LoneOperand(Interpreter* ip, const char** cursor, bool* element) {
    *element = false;
    const ExprPlan* plan = PlanMade(ip, *cursor);
    if (!plan) return nullptr;
    Reader r{ip, plan, cursor};
    return r.LoneOperand(element);
}

// ---- the compiled form of script functions (func_plan.h) ----

namespace {

struct Lowerer {
    Interpreter* ip;
    const ExprPlan* plan;
    std::vector<FnLowered>* out;
    // Lowering the first operand of a "?" (the ":" that ends it is a node of
    // its own there).
    int firstOperands = 0;

    const PlanNode& N(int32_t i) const { return plan->nodes[size_t(i)]; }

    int32_t Push(FnLowered&& l) {
        out->push_back(std::move(l));
        return int32_t(out->size() - 1);
    }

    // A literal's value (with or without the bigfloat-literal option), when
    // it is a small number whose record is the canonical one.
    int32_t Literal(const ScriptToken& tok, bool allowOption) {
        ScriptValue* v = EvalLiteral(ip, tok, allowOption);
        int64_t k = 0;
        bool small = v && Value_ReadSmallCanonical(v, &k);
        FnLowered l;
        l.kind = FnLowered::L_LIT;
        l.k = k;
        l.tag = v ? v->tag : 0;
        if (!small && v && Type_IsNumeric(v->tag) && v->status == 0) {
            // (Another number: its record, which a compiled loop holds.)
            l.kind = FnLowered::L_NUM;
            l.value.reset(v, Value_Free);
            return Push(std::move(l));
        }
        Value_Free(v);
        return small ? Push(std::move(l)) : -1;
    }

    bool Unchanging(int32_t x) const {
        return x >= 0 && size_t(x) < plan->nodes.size() && (N(x).pure || LengthOfName(ip, plan, x));
    }

    // Node i as the compiled form reads it, or -1 when it has none: only
    // operators with a small form over numbers, string literals, parameters
    // and calls.
    int32_t Lower(int32_t i, int depth) {
        if (depth <= 0 || i < 0 || size_t(i) >= plan->nodes.size()) return -1;
        const PlanNode& n = N(i);
        switch (n.kind) {
            case N_EXPR:
                // An empty expression (a lone ";") has no child: left to the
                // general path.
                return n.flag ? -1 : Lower(n.a, depth - 1);
            case N_PAREN: return n.flag ? Lower(n.a, depth - 1) : -1;
            case N_LIT:
                // The literal's value as the plan reads it (LiteralSlot).
                return Literal(n.tok, true);
            case N_VAR: {
                FnLowered l;
                l.kind = FnLowered::L_VAR;
                l.name = n.tok.Text();
                return Push(std::move(l));
            }
            case N_STR: {
                FnLowered l;
                l.kind = FnLowered::L_STR;
                l.value.reset(EvalLiteral(ip, n.tok, false), Value_Free);
                if (!l.value || l.value->tag != VT_STRING) return -1;
                return Push(std::move(l));
            }
            case N_SIGN: {
                int32_t a = Lower(n.a, depth - 1);
                if (a < 0 || !n.flag) return a;
                FnLowered l;
                l.kind = FnLowered::L_NEG;
                l.a = a;
                return Push(std::move(l));
            }
            case N_PREFIX: {
                if (n.tok.start[0] != '!' || n.tok.start[1] == '=') return -1;
                int32_t a = Lower(n.a, depth - 1);
                if (a < 0) return -1;
                FnLowered l;
                l.kind = FnLowered::L_NOT;
                l.a = a;
                return Push(std::move(l));
            }
            case N_ADD:
            case N_MUL:
            case N_TWO: {
                int32_t left = Lower(n.a, depth - 1);
                for (int32_t k = 0; k < n.count && left >= 0; ++k) {
                    const PlanOp& op = plan->ops[size_t(n.first + k)];
                    if (op.sop == SOP_NONE) return -1;
                    int32_t right = Lower(op.right, depth - 1);
                    if (right < 0) return -1;
                    FnLowered l;
                    l.kind = FnLowered::L_BIN;
                    l.op = op.sop;
                    l.rule = op.rule;
                    l.a = left;
                    l.b = right;
                    left = Push(std::move(l));
                }
                return left;
            }
            case N_BUILTIN: {
                if (n.tok.builtinRow < 0) return -1;
                // "strlen(name)" alone: the builtin of that row reading one
                // variable; any other call is the builtin call's.
                ScriptToken var;
                if (!LengthOfName(ip, n, &var)) return Builtin(n, depth);
                FnLowered l;
                l.kind = FnLowered::L_STRLEN;
                l.name = var.Text();
                l.k = n.tok.builtinRow;
                return Push(std::move(l));
            }
            case N_ELEM: {
                // "name[index]..." read as it is (no member), or stepped by
                // a postfix "++" or "--" with indices that change nothing.
                // ("name[index]....length" read: the length of a row.)
                uint8_t mode = plan->elems[size_t(n.c)].mode;
                if (n.count < 1 || n.count > kArrayMaxDimensions ||
                    ((mode & ELEM_LENGTH) && (mode & (ELEM_INC | ELEM_DEC))))
                    return -1;
                FnLowered l;
                l.kind = (mode & ELEM_LENGTH) ? FnLowered::L_ELEM_LENGTH : FnLowered::L_ELEM;
                if (mode & (ELEM_INC | ELEM_DEC)) {
                    l.kind = FnLowered::L_ELEM_STEP;
                    l.k = (mode & ELEM_INC) ? 1 : -1;
                }
                l.name = n.tok.Text();
                for (int32_t g = 0; g < n.count; ++g) {
                    int32_t x = plan->args[size_t(n.first + g)].expr;
                    if (l.kind == FnLowered::L_ELEM_STEP && !Unchanging(x)) return -1;
                    int32_t index = Lower(x, depth - 1);
                    if (index < 0) return -1;
                    l.args.push_back(index);
                }
                l.a = l.args[0];
                return Push(std::move(l));
            }
            case N_CALL: {
                if (!n.function) return -1;
                FnLowered l;
                l.kind = FnLowered::L_CALL;
                l.name = n.tok.Text();
                l.function = n.function;
                for (int32_t k = 0; k < n.count; ++k) {
                    const PlanArg& arg = plan->args[size_t(n.first + k)];
                    int32_t a;
                    if (arg.expr < 0) {
                        // An array passed whole.
                        const PlanArrayArg& whole = plan->arrayArgs[size_t(-1 - arg.expr)];
                        FnLowered w;
                        w.kind = FnLowered::L_ARRAY;
                        w.name = whole.name;
                        w.k = whole.rank;
                        a = Push(std::move(w));
                    } else {
                        a = Lower(arg.expr, depth - 1);
                        if (arg.element && a >= 0) {
                            if ((*out)[size_t(a)].kind != FnLowered::L_ELEM) return -1;
                            (*out)[size_t(a)].reference = true;
                        }
                    }
                    if (a < 0) return -1;
                    l.args.push_back(a);
                }
                return Push(std::move(l));
            }
            case N_ASSIGN:
            case N_COMPOUND: {
                // "name = a" and "name op= a" (an operator with a small form).
                if (n.kind == N_COMPOUND && n.sop == SOP_NONE) return -1;
                int32_t a = Lower(n.a, depth - 1);
                if (a < 0) return -1;
                FnLowered l;
                l.kind = FnLowered::L_STORE;
                l.name = n.tok.Text();
                l.op = n.kind == N_COMPOUND ? n.sop : SOP_NONE;
                l.a = a;
                return Push(std::move(l));
            }
            case N_ELEM_SET: {
                // "name[index]... = a": indices that change nothing, the
                // value any expression (a literal alone read as the value
                // path reads it, a string literal as its text); also "op="
                // of an operator with a small form (op).
                const PlanElement& e = plan->elems[size_t(n.c)];
                if (n.count < 1 || n.count > kArrayMaxDimensions || (e.mode & (ELEM_LENGTH | ELEM_INC | ELEM_DEC)))
                    return -1;
                FnLowered l;
                l.kind = FnLowered::L_ELEM_STORE;
                if (n.fn && (l.op = Value_SmallOpOf(n.fn)) == SOP_NONE) return -1;
                l.name = n.tok.Text();
                for (int32_t g = 0; g < n.count; ++g) {
                    int32_t x = plan->args[size_t(n.first + g)].expr;
                    if (!Unchanging(x)) return -1;
                    int32_t index = Lower(x, depth - 1);
                    if (index < 0) return -1;
                    l.args.push_back(index);
                }
                if ((e.mode & ELEM_LITERAL) && n.b >= 0 && N(n.b).kind == N_STR) {
                    l.a = Lower(n.b, depth - 1);
                    if (l.a < 0) return -1;
                } else if (e.mode & ELEM_LITERAL) {
                    if (n.b < 0 || N(n.b).kind != N_LIT || (l.a = Literal(N(n.b).tok, false)) < 0) return -1;
                } else if (n.b >= 0) {
                    // A source element alone, copied where it is present: its
                    // number, stored as any number is (its cell absent or
                    // not a small integer, the compiled form gives up).
                    if (size_t(n.b) >= plan->nodes.size() || N(n.b).kind != N_ELEM) return -1;
                    l.a = Lower(n.b, depth - 1);
                    if (l.a < 0) return -1;
                } else {
                    if (n.b >= 0 || n.a < 0 || size_t(n.a) >= plan->nodes.size()) return -1;
                    l.a = Lower(n.a, depth - 1);
                    if (l.a < 0) return -1;
                }
                return Push(std::move(l));
            }
            case N_COND: {
                // "a ? b : c"; a ":" alone gives a (in a first operand only).
                if (n.flag) return firstOperands > 0 ? Lower(n.a, depth - 1) : -1;
                if (n.b < 0 || n.c < 0) return -1;
                FnLowered l;
                l.kind = FnLowered::L_COND;
                // (The first operand is read as a full expression that the
                // ":" ends, wherever the text meets it: a ":" alone gives
                // the operand before it.)
                if ((l.a = Lower(n.a, depth - 1)) < 0) return -1;
                ++firstOperands;
                l.b = Lower(n.b, depth - 1);
                --firstOperands;
                if (l.b < 0) return -1;
                int32_t c = Lower(n.c, depth - 1);
                if (c < 0) return -1;
                l.args.push_back(c);
                return Push(std::move(l));
            }
            case N_POSTFIX: {
                FnLowered l;
                l.kind = FnLowered::L_STEP;
                l.name = n.tok.Text();
                l.k = n.flag ? 1 : -1;
                return Push(std::move(l));
            }
            default: return -1;
        }
    }

    // A builtin call whose handler takes values and whose list the plan holds
    // whole, at most one argument for each letter (GivenArguments): each value
    // lowered (a string literal alone as its value), each name as the token
    // it is.
    int32_t Builtin(const PlanNode& n, int depth) {
        const char* pattern = Builtin_ValuePattern(n.tok.builtinRow);
        if (!pattern || n.first < 0 || size_t(n.first) >= plan->builtinCalls.size()) return -1;
        const PlanBuiltinCall& call = plan->builtinCalls[size_t(n.first)];
        if (!call.closeAt || (call.count > 0 && !Builtin_ArgumentLetter(pattern, call.count - 1))) return -1;
        FnLowered l;
        l.kind = FnLowered::L_BUILTIN;
        l.k = n.tok.builtinRow;
        l.open = n.tok.end;
        l.afterOpen = call.afterOpen;
        l.closeAt = call.closeAt;
        l.listEnd = n.end;
        for (int32_t k = 0; k < call.count; ++k) {
            BuiltinArgPlace a = plan->given[size_t(call.first + k)];
            int32_t x = -1;
            if (a.node >= 0) {
                if (size_t(a.node) >= plan->nodes.size()) return -1;
                const PlanNode& root = N(a.node);
                if (root.jump >= 0 && N(root.jump).kind == N_STR) {
                    FnLowered str;
                    str.kind = FnLowered::L_STR;
                    str.value.reset(EvalLiteral(ip, N(root.jump).tok, false), Value_Free);
                    if (!str.value || str.value->tag != VT_STRING) return -1;
                    x = Push(std::move(str));
                } else {
                    x = Lower(a.node, depth - 1);
                }
                if (x < 0) return -1;
                a.node = int32_t(l.args.size());
            } else if (!a.name) {
                return -1;
            }
            l.args.push_back(x);
            l.given.push_back(a);
        }
        return Push(std::move(l));
    }
};

}  // namespace

int32_t ExprPlan_Lower(Interpreter* ip, const ExprPlan* plan, int depth, std::vector<FnLowered>* out) {
    if (!plan || plan->root < 0) return -1;
    Lowerer l{ip, plan, out};
    return l.Lower(plan->root, depth);
}
