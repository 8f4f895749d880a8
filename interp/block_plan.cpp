#include "interp/block_plan.h"

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "interp/builtin_table.h"
#include "interp/eval_resume.h"
#include "interp/evaluator.h"
#include "interp/expr_plan.h"
#include "interp/func_plan.h"
#include "interp/interpreter.h"
#include "interp/lexer.h"
#include "interp/script_lock.h"
#include "interp/script_token.h"
#include "interp/statements.h"
#include "interp/token_cache.h"
#include "interp/value.h"

namespace {

enum ItemKind : uint8_t {
    B_EXPR,      // an expression statement
    B_BUILTIN,   // a builtin call
    B_CALL,      // a script function call
    B_IF,        // "if" whose bodies are braced
    B_FOR,       // "for" with a braced body
    B_WHILE,     // "while" with a braced body
    B_RETURN,    // "return"
    B_BREAK,     // "break"
    B_CONTINUE,  // "continue"
    B_DECL,      // a declaration of values (no arrays)
    B_DECL_TEXT, // any other declaration, read from the text
    B_CLOSE,     // the "}" that closes the block
    B_TEXT,      // the rest of the block, read from the text
};

struct BlockItem {
    ItemKind kind = B_TEXT;
    const char* before = nullptr;  // the statement loop's cursor before the statement
    const char* start = nullptr;   // where the statement's first token starts
    const char* next = nullptr;    // the cursor after the statement
    const char* wordEnd = nullptr; // after the first token (the word, the builtin name)
    int builtinRow = -1;
    long depth = 1;      // braces open at the statement
    bool callFree = false;  // it cannot call (nor change what the plan depends on)
    // B_EXPR: the statement's plan; B_IF: the condition's; B_RETURN: the
    // returned expression's; B_BUILTIN: the call's, when it plans the
    // arguments (null: read from the text). Made under the
    // block plan's stamp, so current whenever the block plan is.
    ExprPlan* expr = nullptr;
    const char* exprAt = nullptr;  // B_RETURN: where the expression starts
    IfShape shape;                 // B_IF
    mutable LoopShape loop;        // B_FOR, B_WHILE
    int32_t firstName = 0;         // B_DECL: its names in BlockPlan::names
    int32_t nameCount = 0;
    int tag = 0;                   // B_DECL: the declared type
};

constexpr size_t kMaxItems = 256;
constexpr int kMaxElseIfs = 64;

}  // namespace

struct BlockPlan {
    std::vector<BlockItem> items;
    std::vector<DeclaredName> names;  // of the declarations (B_DECL)
    std::deque<IfShape> elseIfs;      // the shapes of "else if" bodies (B_IF)
    uint64_t stamp = 0;
    bool calls = false;  // a statement may call (BlockPlan_Calls)
};

namespace {

BlockPlan g_unplannable;
BlockPlan g_seenOnce;

inline bool StopSet(const Interpreter* ip) {
    return ip->stopFlag && __atomic_load_n(ip->stopFlag, __ATOMIC_ACQUIRE) != 0;
}

inline const char* UngetPos(const char* pos, const ScriptToken& t) { return t.kind != TK_END ? t.start : pos; }

ScriptToken Scan(Interpreter* ip, const char* p) {
    ScriptToken t;
    Script_Scan(ip, p, &t);
    return t;
}

// Cursor after the call whose name ends at p: after the ")" closing its list;
// null when there is no list.
const char* CallEnd(Interpreter* ip, const char* p) {
    ScriptToken t = Scan(ip, p);
    if (!t.Is(TK_PAREN, '(')) return nullptr;
    long depth = 1;
    const char* cur = t.end;
    while (depth > 0) {
        t = Scan(ip, cur);
        if (t.kind == TK_END) return nullptr;
        if (t.Is(TK_PAREN, '(')) ++depth;
        else if (t.Is(TK_PAREN, ')')) --depth;
        cur = t.end;
    }
    return cur;
}

// Cursor after a braced body that starts at p (null when it is not braced).
const char* BracedBodyEnd(Interpreter* ip, const char* p) {
    const char* b = p;
    if (!Interpreter_PeekOpenBrace(ip, &b)) return nullptr;
    const char* cur = p;
    if (Interpreter_SkipBlock(ip, &cur) != TK_BRACE) return nullptr;
    return cur;
}

// Cursor after an "if" body that starts at p: a braced block, or an
// expression statement (a name first, its expression planned up to the ";"
// that ends it: *expr its plan). Null for any other body.
const char* IfBodyEnd(Interpreter* ip, const char* p, ExprPlan** expr) {
    *expr = nullptr;
    if (const char* end = BracedBodyEnd(ip, p)) return end;
    ScriptToken t = Scan(ip, p);
    if (t.kind != TK_NAME) return nullptr;
    ExprPlan* e = ExprPlan_Prepare(ip, t.start);
    if (!e || ExprPlan_End(e) <= t.start) return nullptr;
    ScriptToken semicolon = Scan(ip, ExprPlan_End(e));
    if (semicolon.kind != TK_SEMICOLON) return nullptr;
    *expr = e;
    return semicolon.end;
}

// Where an "if" (the cursor after the word) leaves the cursor when its
// condition has a value and its bodies run to their ends: after the "else"
// body, or at the token after the first body. Null for any other shape.
const char* IfEnd(Interpreter* ip, const char* p, ExprPlan** condPlan, IfShape* shape, BlockPlan* plan,
                  int chain = 0) {
    ExprPlan* cond = ExprPlan_Prepare(ip, p);
    if (!cond) return nullptr;
    *condPlan = cond;
    shape->bodyStart = ExprPlan_End(cond);
    const char* body = IfBodyEnd(ip, shape->bodyStart, &shape->bodyExpr);
    if (!body) return nullptr;
    shape->bodyEnd = body;
    ScriptToken t = Scan(ip, body);
    if (t.kind == TK_RESERVED && t.Text() == "else") {
        shape->elseBody = t.end;
        ScriptToken word = Scan(ip, t.end);
        if (word.kind == TK_RESERVED && word.Text() == "if") {
            // "else if": the inner "if" has a shape of its own, and ends where
            // it does (a chain longer than kMaxElseIfs is read from the text).
            if (chain >= kMaxElseIfs) return nullptr;
            IfShape inner;
            ExprPlan* innerCond = nullptr;
            const char* end = IfEnd(ip, word.end, &innerCond, &inner, plan, chain + 1);
            if (!end) return nullptr;
            plan->elseIfs.push_back(inner);
            shape->elseIf = &plan->elseIfs.back();
            shape->elseIfCond = innerCond;
            shape->elseIfAt = word.end;
            shape->elseEnd = end;
            return end;
        }
        shape->elseEnd = IfBodyEnd(ip, t.end, &shape->elseExpr);
        return shape->elseEnd;
    }
    shape->afterBody = UngetPos(body, t);
    return shape->afterBody;
}

// Where a loop (the cursor after "for" or "while") leaves the cursor after
// its last pass: after its body, found as the loop finds it (the header split
// by raw characters). Null unless the body is braced. The places of its
// parts go to *shape.
const char* LoopEnd(Interpreter* ip, const char* p, bool isFor, LoopShape* shape) {
    ScriptToken open = Scan(ip, p);  // the loop passes over one token, whatever it is
    if (open.kind == TK_END) return nullptr;
    const char* close;
    shape->open = open.end;
    if (isFor) {
        const char* semi1 = Statement_FindRaw(open.end, ';');
        shape->cond = *semi1 ? semi1 + 1 : semi1;
        const char* semi2 = Statement_FindRaw(shape->cond, ';');
        shape->incr = *semi2 ? semi2 + 1 : semi2;
        close = Statement_FindRaw(shape->incr, ')');
    } else {
        shape->cond = open.end;
        close = Statement_MatchParenRaw(open.end);
    }
    if (!*close) return nullptr;
    shape->close = close;
    shape->end = BracedBodyEnd(ip, close + 1);
    return shape->end;
}

// The plan of a "return" statement's expression (the cursor after the word):
// null for "return;" and for an array reference returned as one.
ExprPlan* ReturnExpr(Interpreter* ip, const char* p, const char** at) {
    ScriptToken t = Scan(ip, p);
    if (t.kind == TK_END || t.kind == TK_SEMICOLON) return nullptr;
    if (t.kind == TK_NAME && Statement_WholeArrayRef(ip, t, t.end)) return nullptr;
    *at = t.start;
    return ExprPlan_Prepare(ip, t.start);
}

// Where a declaration (the cursor after its type word) leaves the cursor
// when it declares values alone, each name followed by "," or ";" or by an
// "=" and an expression that can be planned and ends at one: after its ";".
// Its names go to the plan's list. Null for any other form.
const char* DeclarationEnd(Interpreter* ip, const char* p, BlockPlan* plan, BlockItem* item) {
    const size_t first = plan->names.size();
    const char* cur = p;
    for (;;) {
        ScriptToken name = Scan(ip, cur);
        if (name.kind != TK_NAME) break;
        DeclaredName d;
        d.name = name.Text();
        ScriptToken t = Scan(ip, name.end);
        if (t.kind == TK_ASSIGN) {
            d.initAt = t.end;
            d.init = ExprPlan_Prepare(ip, t.end);
            if (!d.init) break;
            d.initEnd = ExprPlan_End(d.init);
            t = Scan(ip, d.initEnd);
        }
        if (t.kind != TK_COMMA && t.kind != TK_SEMICOLON) break;
        d.after = t.end;
        plan->names.push_back(d);
        cur = t.end;
        if (t.kind == TK_SEMICOLON) {
            item->firstName = int32_t(first);
            item->nameCount = int32_t(plan->names.size() - first);
            return cur;
        }
    }
    plan->names.resize(first);
    return nullptr;
}

// Where a declaration that the plan reads from the text (an array, an
// initializer list; the cursor after its type word) ends: after the first ";"
// outside parentheses, brackets and braces. Null when a "}" closes the block
// first or the text ends. (A declaration that ends elsewhere leaves the plan
// for the statement loop.)
const char* DeclarationTextEnd(Interpreter* ip, const char* p) {
    long depth = 0;
    for (const char* cur = p;;) {
        ScriptToken t = Scan(ip, cur);
        if (t.kind == TK_END) return nullptr;
        if (t.kind == TK_SEMICOLON && depth == 0) return t.end;
        if (t.kind == TK_PAREN || t.kind == TK_BRACE || t.kind == TK_BRACKET) {
            bool open = t.C0() == '(' || t.C0() == '{' || t.C0() == '[';
            if (!open && --depth < 0) return nullptr;
            if (open) ++depth;
        }
        cur = t.end;
    }
}

BlockItem NewItem(const char* before, const char* start, const char* wordEnd) {
    BlockItem item;
    item.kind = B_TEXT;
    item.before = before;
    item.start = start;
    item.next = before;
    item.wordEnd = wordEnd;
    return item;
}

BlockPlan* Compile(Interpreter* ip, const char* p) {
    ScriptToken t = Scan(ip, p);
    if (!t.Is(TK_BRACE, '{')) return nullptr;
    auto* plan = new BlockPlan;
    const char* cur = t.end;
    long depth = 1;
    // A statement the plan follows up to end (false: it cannot be followed).
    auto follow = [&](BlockItem& item, ItemKind kind, const char* end) {
        if (!end) return false;
        item.kind = kind;
        item.next = end;
        plan->items.push_back(item);
        cur = end;
        return true;
    };
    auto text = [&](const char* before) {
        BlockItem item = NewItem(before, before, before);
        item.depth = depth;
        plan->items.push_back(item);
    };
    for (;;) {
        if (plan->items.size() >= kMaxItems) {
            text(cur);
            return plan;
        }
        t = Scan(ip, cur);
        BlockItem item = NewItem(cur, t.start, t.end);
        item.next = nullptr;
        item.depth = depth;
        switch (t.kind) {
            case TK_END:
                delete plan;
                return nullptr;
            case TK_BRACE:
                if (t.C0() == '{') {
                    ++depth;
                } else if (--depth == 0) {
                    item.kind = B_CLOSE;
                    item.next = t.end;
                    plan->items.push_back(item);
                    return plan;
                }
                cur = t.end;
                continue;
            case TK_NAME: {
                ExprPlan* e = ExprPlan_Prepare(ip, t.start);
                if (!e) break;
                const char* end = ExprPlan_End(e);
                if (end == cur) {  // nothing read: the loop passes over one token
                    ScriptToken skip = Scan(ip, end);
                    if (skip.kind == TK_END) break;
                    end = skip.end;
                }
                item.expr = e;
                if (follow(item, B_EXPR, end)) continue;
                break;
            }
            case TK_BUILTIN: {
                item.builtinRow = t.builtinRow;
                const char* end = CallEnd(ip, t.end);
                // A call whose arguments an expression plan reads gets them from it.
                if (ExprPlan* e = end ? ExprPlan_Prepare(ip, t.start) : nullptr; e && ExprPlan_IsBuiltinCall(e, end))
                    item.expr = e;
                if (follow(item, B_BUILTIN, end)) continue;
                break;
            }
            case TK_RESERVED: {
                std::string_view w = t.Text();
                if (w == "return" || w == "break" || w == "continue") {
                    item.kind = w == "return" ? B_RETURN : w == "break" ? B_BREAK : B_CONTINUE;
                    if (item.kind == B_RETURN) item.expr = ReturnExpr(ip, t.end, &item.exprAt);
                    plan->items.push_back(item);
                    return plan;  // the block ends here whatever follows
                }
                if (w == "if" && follow(item, B_IF, IfEnd(ip, t.end, &item.expr, &item.shape, plan))) continue;
                if (w == "for" && follow(item, B_FOR, LoopEnd(ip, t.end, true, &item.loop))) continue;
                if (w == "while" && follow(item, B_WHILE, LoopEnd(ip, t.end, false, &item.loop))) continue;
                item.tag = Statement_TypeOfWord(w);
                if (item.tag > 0 && follow(item, B_DECL, DeclarationEnd(ip, t.end, plan, &item))) continue;
                if (item.tag > 0 && follow(item, B_DECL_TEXT, DeclarationTextEnd(ip, t.end))) continue;
                break;
            }
            case TK_FUNCTION: {
                const char* end = CallEnd(ip, t.end);
                // A call whose expression plan is the call alone runs by it
                // (its arguments given as values: Statement_CallWithValues,
                // which enters the compiled form).
                if (ExprPlan* e = end ? ExprPlan_Prepare(ip, t.start) : nullptr;
                    e && ExprPlan_IsScriptCall(e, end))
                    item.expr = e;
                if (follow(item, B_CALL, end)) continue;
                break;
            }
            default:
                // Semicolons and stray tokens are passed over.
                cur = t.end;
                continue;
        }
        text(cur);
        return plan;
    }
}

// The plan of the braced block at p, made on the second run there.
BlockPlan* PlanAt(Interpreter* ip, TokenCache* c, const char* p) {
    int32_t key = int32_t(p - c->base);
    auto* plan = static_cast<BlockPlan*>(c->blockPlans.Get(key));
    if (plan == &g_unplannable) return nullptr;
    if (!plan) {
        size_t before = c->blockPlans.Bytes();
        c->blockPlans.Put(key, &g_seenOnce);
        c->Account(c->blockPlans.Bytes() - before);
        return nullptr;
    }
    if (plan != &g_seenOnce) return plan;
    uint64_t stamp = c->stamp;
    c->blockPlans.Put(key, &g_unplannable);
    plan = Compile(ip, p);
    bool unchanged = !Interpreter_StopRequested(ip) && TokenCache_Current(ip) == c && c->stamp == stamp;
    if (!unchanged) {
        BlockPlan_Free(plan);
        if (c->stamp == stamp) c->blockPlans.Put(key, &g_seenOnce);
        return nullptr;
    }
    if (!plan) return nullptr;
    plan->stamp = stamp;
    for (IfShape& shape : plan->elseIfs) shape.stamp = stamp;
    for (BlockItem& item : plan->items) {
        item.shape.stamp = stamp;
        if (item.kind == B_FOR || item.kind == B_WHILE) item.loop.stamp = stamp;
        bool callFree = (item.kind == B_EXPR && !ExprPlan_Calls(item.expr)) || item.kind == B_CLOSE ||
                        item.kind == B_BREAK || item.kind == B_CONTINUE;
        if (item.kind == B_DECL) {
            callFree = true;
            for (int32_t k = 0; k < item.nameCount; ++k) {
                const DeclaredName& d = plan->names[size_t(item.firstName + k)];
                if (d.init && ExprPlan_Calls(d.init)) callFree = false;
            }
        }
        item.callFree = callFree;
        if (!callFree) plan->calls = true;
    }
    c->blockPlans.Put(key, plan);
    c->Account(plan->items.size() * sizeof(BlockItem) + plan->names.size() * sizeof(DeclaredName) +
               plan->elseIfs.size() * sizeof(IfShape) + sizeof(BlockPlan));
    return plan;
}

// Whether the plan still describes the text after a statement.
inline bool StillValid(Interpreter* ip, const BlockPlan* plan) {
    if (Interpreter_StopRequested(ip)) return false;
    TokenCache* c = TokenCache_Current(ip);
    return c && c->stamp == plan->stamp;
}

int RunItems(Interpreter* ip, const BlockPlan* plan, const char** cursor, bool* complete) {
    const std::vector<BlockItem>& items = plan->items;
    for (size_t k = 0;; ++k) {
        const BlockItem& item = items[k];
        *cursor = item.before;
        if (item.kind == B_TEXT) return Interpreter_ExecBlockFrom(ip, cursor, true, complete, item.depth);
        if (StopSet(ip) || ip->returning) return BLOCK_DONE;
        ScriptLock_Tick();  // lets other script threads take their turn now and then
        switch (item.kind) {
            case B_EXPR:
                *cursor = item.start;
                ExprPlan_Effect(ip, item.expr, cursor);
                if (*cursor == item.before) {
                    ScriptToken t;
                    Script_Next(ip, cursor, &t);  // always move on
                }
                break;
            case B_BUILTIN: {
                *cursor = item.wordEnd;
                ScriptToken t;
                t.kind = TK_BUILTIN;
                t.start = item.start;
                t.end = item.wordEnd;
                t.builtinRow = item.builtinRow;
                Value_Free(item.expr ? ExprPlan_CallBuiltin(ip, item.expr, cursor) : EvalCallBuiltin(ip, t, cursor));
                break;
            }
            case B_CALL: {
                int32_t height = ip->returnCount;
                if (item.expr) {
                    *cursor = item.start;
                    ExprPlan_CallStatement(ip, item.expr, cursor);
                } else {
                    *cursor = item.wordEnd;
                    std::string_view name(item.start, size_t(item.wordEnd - item.start));
                    Interpreter_CallWithArguments(ip, name, cursor);
                }
                Interpreter_DropReturnValues(ip, height);
                break;
            }
            case B_IF: {
                *cursor = item.wordEnd;
                int r = Statement_ExecIf(ip, cursor, item.expr, &item.shape);
                if (r == BLOCK_BREAK || r == BLOCK_CONTINUE) return r;
                // (Off the plan after a return: the statement loop would end at once.)
                if (ip->returning && *cursor != item.next) return BLOCK_DONE;
                break;
            }
            case B_FOR:
                *cursor = item.wordEnd;
                Statement_ExecForShaped(ip, cursor, &item.loop);
                break;
            case B_WHILE:
                *cursor = item.wordEnd;
                Statement_ExecWhileShaped(ip, cursor, &item.loop);
                break;
            case B_RETURN:
                if (item.expr) {
                    *cursor = item.exprAt;
                    Statement_ReturnPlanned(ip, item.expr, cursor);
                } else {
                    *cursor = item.wordEnd;
                    Statement_ExecReturn(ip, cursor);
                }
                return BLOCK_DONE;
            case B_BREAK:
                *cursor = item.wordEnd;
                return BLOCK_BREAK;
            case B_CONTINUE:
                *cursor = item.wordEnd;
                return BLOCK_CONTINUE;
            case B_DECL:
                *cursor = item.wordEnd;
                Statement_ExecDeclarationPlanned(ip, cursor, item.tag, plan->names.data() + item.firstName,
                                                 item.nameCount, plan->stamp);
                break;
            case B_DECL_TEXT:
                *cursor = item.wordEnd;
                Interpreter_ExecDeclaration(ip, cursor, item.tag);
                break;
            case B_CLOSE:
                *cursor = item.next;
                if (complete) *complete = true;
                return BLOCK_DONE;
            case B_TEXT:
                break;
        }
        // Off the plan: the statement loop goes on from the cursor. (An
        // expression without calls keeps the plan current.)
        if (*cursor != item.next || (!item.callFree && !StillValid(ip, plan)))
            return Interpreter_ExecBlockFrom(ip, cursor, true, complete, item.depth);
    }
}

}  // namespace

BlockPlan* BlockPlan_Unplannable() { return &g_unplannable; }
BlockPlan* BlockPlan_SeenOnce() { return &g_seenOnce; }

void BlockPlan_Free(BlockPlan* plan) {
    if (plan && plan != &g_unplannable && plan != &g_seenOnce) delete plan;
}

namespace {

int RunPlan(Interpreter* ip, TokenCache* c, const BlockPlan* plan, const char** cursor, bool* complete) {
    ++c->planRuns;
    int result = RunItems(ip, plan, cursor, complete);
    if (--c->planRuns == 0 && c->HasRetiredPlans()) c->FreeRetiredPlans();
    return result;
}

bool RunAt(Interpreter* ip, const char** cursor, bool* complete, int* result, BlockPlanUse* use) {
    if (!Interp_PlansRun()) return false;
    TokenCache* c = TokenCache_Current(ip);
    if (!c) return false;
    const char* p = *cursor;
    if (p < c->base || p >= c->base + c->length) return false;
    if (Interpreter_StopRequested(ip)) return false;
    BlockPlan* plan = PlanAt(ip, c, p);
    if (!plan) return false;
    if (use) *use = BlockPlanUse{plan, p, plan->stamp};  // (the run may drop the plan)
    *result = RunPlan(ip, c, plan, cursor, complete);
    return true;
}

}  // namespace

bool BlockPlan_Run(Interpreter* ip, const char** cursor, bool* complete, int* result) {
    return RunAt(ip, cursor, complete, result, nullptr);
}

bool BlockPlan_Calls(const BlockPlan* plan) { return plan->calls; }

int BlockPlan_Exec(Interpreter* ip, const char** cursor, bool* complete, BlockPlanUse* use, bool steady) {
    if (complete) *complete = false;
    if (use->plan && use->position == *cursor && !Interpreter_StopRequested(ip)) {
        // (A steady caller knows that what the tokens depend on is unchanged;
        // the cache may still have been emptied to keep within its budget.)
        TokenCache* c = steady ? ip->tokenCache : TokenCache_Current(ip);
        if (c && c->stamp == use->stamp) return RunPlan(ip, c, use->plan, cursor, complete);
    }
    *use = BlockPlanUse{};
    int result;
    if (RunAt(ip, cursor, complete, &result, use)) return result;
    return Statement_ExecBracedText(ip, cursor, complete);
}
