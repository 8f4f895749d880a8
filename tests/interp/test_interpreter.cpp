#include <gtest/gtest.h>

#include <string>

#include "host/hostsystem.h"
#include "interp/interpreter.h"
#include "interp/name_hash.h"
#include "interp/token_cache.h"
#include "interp/value.h"

namespace {

class InterpreterTest : public ::testing::Test {
protected:
    void SetUp() override { Interpreter_Construct(&ip); }
    void TearDown() override { Interpreter_Destroy(&ip); }
    Interpreter ip;
};

TEST_F(InterpreterTest, ConstructedState) {
    EXPECT_EQ(ip.radix, 10);
    EXPECT_EQ(ip.returnCount, 0);
    EXPECT_EQ(ip.argCount, 0);
    EXPECT_EQ(ip.options, 0u);
    EXPECT_TRUE(ip.globals && ip.functions && ip.locals && ip.sourceFiles && ip.includeDirs);
    EXPECT_TRUE(Interpreter_UpperCaseDigits());
    EXPECT_FALSE(Interpreter_EnhancedMath());
}

TEST_F(InterpreterTest, ReturnStackHolds9999Values) {
    for (int i = 0; i < 10000; ++i) Interpreter_PushReturnValue(&ip, Value_New(VT_INT));
    EXPECT_EQ(ip.returnCount, 9999);  // the 10,000th push was dropped (and freed)
    for (int i = 0; i < 9999; ++i) Value_Free(Interpreter_PopReturnValue(&ip));
    ScriptValue* v = Interpreter_PopReturnValue(&ip);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->tag, VT_STRING);
    EXPECT_EQ(v->length, 0);
    Value_Free(v);
}

TEST_F(InterpreterTest, ArgumentQueueIsFirstInFirstOut) {
    for (int i = 0; i < 10000; ++i) {
        ScriptValue* v = Value_New(VT_INT);
        v->status = i;
        Interpreter_PushArgument(&ip, v);
    }
    EXPECT_EQ(ip.argCount, 9999);
    for (int i = 0; i < 5000; ++i) {
        ScriptValue* v = Interpreter_TakeFirstArgument(&ip);
        EXPECT_EQ(v->status, i);
        Value_Free(v);
    }
    // The ring wraps: refill and drain keep the order.
    for (int i = 0; i < 5000; ++i) {
        ScriptValue* v = Value_New(VT_INT);
        v->status = 100000 + i;
        Interpreter_PushArgument(&ip, v);
    }
    EXPECT_EQ(ip.argCount, 9999);
    ScriptValue* v = Interpreter_TakeFirstArgument(&ip);
    EXPECT_EQ(v->status, 5000);
    Value_Free(v);
    Interpreter_ClearArguments(&ip);
    EXPECT_EQ(ip.argCount, 0);
    v = Interpreter_TakeFirstArgument(&ip);
    EXPECT_EQ(v->tag, VT_STRING);
    Value_Free(v);

    Interpreter other;
    Interpreter_Construct(&other, &ip);
    Interpreter_PushArgument(&ip, Value_New(VT_INT), &other);
    EXPECT_EQ(ip.argCount, 0);
    EXPECT_EQ(other.argCount, 1);
    Interpreter_Destroy(&other);  // frees what is still queued
}

TEST_F(InterpreterTest, ReservedWords) {
    const char* words[] = {"void",   "string", "char",  "byte",   "int8",   "uint8", "int16",   "uint16",  "int",
                           "int32",  "uint32", "int64", "uint64", "bigint", "float", "float32", "float64", "bigfloat",
                           "handle", "if",     "else",  "for",    "return", "break", "while",   "continue"};
    for (int i = 0; i < 26; ++i) {
        EXPECT_STREQ(ip.reservedWords[i], words[i]);
        EXPECT_TRUE(Interpreter_IsReservedWord(words[i])) << words[i];
    }
    EXPECT_EQ(ip.reservedWords[26], nullptr);
    EXPECT_TRUE(Interpreter_IsReservedWord((const char*)nullptr));
    for (const char* w : {"Int", "main", "", "i", "whiles", "forx", "continuee", "bigints"})
        EXPECT_FALSE(Interpreter_IsReservedWord(w)) << w;
}

TEST_F(InterpreterTest, OptionsAreRecomputedOnEveryCall) {
    Interpreter_SetOptions(&ip, 4);
    EXPECT_FALSE(Interpreter_UpperCaseDigits());
    Interpreter_SetOptions(&ip, 1);
    EXPECT_TRUE(Interpreter_UpperCaseDigits());
    EXPECT_EQ(ip.bigfloatLiterals, 1);
    EXPECT_EQ(ip.realBitwise, 0);
    Interpreter_SetOptions(&ip, 2 | 4 | 8);
    EXPECT_EQ(ip.bigfloatLiterals, 0);
    EXPECT_EQ(ip.realBitwise, 1);
    EXPECT_FALSE(Interpreter_UpperCaseDigits());
    EXPECT_TRUE(Interpreter_EnhancedMath());
    EXPECT_EQ(Interpreter_GetOptions(&ip), 14u);
    // A child interpreter leaves the process-wide switches alone.
    Interpreter child;
    Interpreter_Construct(&child, &ip);
    EXPECT_FALSE(Interpreter_UpperCaseDigits());
    EXPECT_TRUE(Interpreter_EnhancedMath());
    Interpreter_Destroy(&child);
    Interpreter_SetOptions(&ip, 0);
}

TEST_F(InterpreterTest, ScopePath) {
    Interpreter_ResetScopePath(&ip);
    EXPECT_EQ(ip.scopePath, "local");
    Interpreter_PushScope(&ip, "main");
    Interpreter_PushScope(&ip, "f");
    EXPECT_EQ(ip.scopePath, "local/main/f");
    ip.locals->Put("local/main:a", Value_New(VT_INT));
    ip.locals->Put("local/main/f:x", Value_New(VT_INT));
    ip.locals->Put("local/main/f:y", Value_New(VT_INT));
    Interpreter_PushScope(&ip, "f");
    ip.locals->Put("local/main/f/f:x", Value_New(VT_INT));
    Interpreter_PopScope(&ip, "f");
    EXPECT_EQ(ip.scopePath, "local/main/f");
    EXPECT_FALSE(ip.locals->Contains("local/main/f/f:x"));
    EXPECT_TRUE(ip.locals->Contains("local/main/f:x"));
    Interpreter_PopScope(&ip, "f");
    EXPECT_EQ(ip.scopePath, "local/main");
    EXPECT_EQ(ip.locals->Size(), 1u);
    Interpreter_PopScope(&ip, "main");
    EXPECT_EQ(ip.scopePath, "local");
    EXPECT_EQ(ip.locals->Size(), 0u);
}

// The running hash of the scope path equals the hash of the path's text after
// any sequence of pushes, pops and resets: a pop under another name than the
// push, a pop at the root, a push without a name, a path cleared from outside.
TEST_F(InterpreterTest, ScopePathHashFollowsThePath) {
    bool saved = Interp_CachesEnabled();
    for (bool caches : {true, false}) {
        Interp_SetCachesEnabled(caches);
        auto check = [&](const char* step) {
            EXPECT_EQ(Interpreter_ScopePathHash(&ip), NameHashStep(kNameHashSeed, ip.scopePath))
                << step << ": " << ip.scopePath;
        };
        Interpreter_ResetScopePath(&ip);
        check("reset");
        Interpreter_PushScope(&ip, "main");
        check("push main");
        Interpreter_PushScope(&ip, "f");
        Interpreter_PushScope(&ip, "f");
        check("push f f");
        Interpreter_PopScope(&ip, "f");
        check("pop f");
        Interpreter_PopScope(&ip, "long_name");  // cuts more than was pushed
        check("pop another name");
        Interpreter_PushScope(&ip, nullptr);
        check("push without a name");
        Interpreter_PushScope(&ip, "g");
        Interpreter_PopScope(&ip, "g");
        Interpreter_PopScope(&ip, nullptr);
        check("pop without a name");
        Interpreter_PopScope(&ip, "main");
        Interpreter_PopScope(&ip, "main");  // at the root: the path stays
        check("pop at the root");
        Interpreter_PushScope(&ip, "h");
        Interpreter_ScopePathHash(&ip);
        ip.scopePath.clear();
        check("cleared");
        Interpreter_ResetScopePath(&ip);
        Interpreter_PushScope(&ip, "main");
        Interpreter_ScopePathHash(&ip);
        Interpreter_ResetScopePath(&ip);
        check("reset again");
    }
    Interp_SetCachesEnabled(saved);
}

// Each call gets a frame instance of its own; returning restores the caller's
// instance and version, which change when the caller's locals change. A pop to
// a length no enclosing frame had gives a frame of its own.
TEST_F(InterpreterTest, FramesRestoreOnReturn) {
    Interpreter_ResetScopePath(&ip);
    Interpreter_PushScope(&ip, "main");
    uint64_t mainInstance = Interpreter_FrameInstance(&ip);
    uint64_t mainVersion = Interpreter_FrameVersion(&ip);
    Interpreter_PushScope(&ip, "f");
    uint64_t fInstance = Interpreter_FrameInstance(&ip);
    EXPECT_NE(fInstance, mainInstance);
    Interpreter_FrameLocalsChanged(&ip);
    Interpreter_PopScope(&ip, "f");
    EXPECT_EQ(Interpreter_FrameInstance(&ip), mainInstance);
    EXPECT_EQ(Interpreter_FrameVersion(&ip), mainVersion);
    Interpreter_PushScope(&ip, "f");
    EXPECT_NE(Interpreter_FrameInstance(&ip), fInstance);  // a new call, a new instance
    Interpreter_PopScope(&ip, "f");
    Interpreter_FrameLocalsChanged(&ip);
    EXPECT_EQ(Interpreter_FrameInstance(&ip), mainInstance);
    EXPECT_NE(Interpreter_FrameVersion(&ip), mainVersion);
    mainVersion = Interpreter_FrameVersion(&ip);
    Interpreter_PushScope(&ip, "g");
    Interpreter_PopScope(&ip, "gg");  // cuts "/g" and one more character
    EXPECT_EQ(ip.scopePath, "local/mai");
    EXPECT_NE(Interpreter_FrameInstance(&ip), mainInstance);
    EXPECT_NE(Interpreter_FrameVersion(&ip), mainVersion);
    // A path changed from outside gets a frame of its own.
    Interpreter_ResetScopePath(&ip);
    Interpreter_PushScope(&ip, "main");
    mainInstance = Interpreter_FrameInstance(&ip);
    ip.scopePath += "/x";
    EXPECT_NE(Interpreter_FrameInstance(&ip), mainInstance);
}

TEST_F(InterpreterTest, OwnsItsHost) {
    int32_t stop = 0;
    Interpreter_SetStopFlag(&ip, &stop);
    EXPECT_EQ(Interpreter_CreateHostSystem(&ip), 1);
    ASSERT_NE(ip.host, nullptr);
    EXPECT_EQ(ip.ownsHost, 1);
    EXPECT_EQ(ip.host->stopFlag, &stop);
    EXPECT_EQ(Interpreter_CreateHostSystem(&ip), 1);  // replaces the owned host
    int32_t other = 0;
    Interpreter_SetStopFlag(&ip, &other);
    EXPECT_EQ(ip.host->stopFlag, &other);
    // A child shares the host and does not destroy it.
    Interpreter child;
    Interpreter_Construct(&child, &ip);
    Interpreter_ShareParent(&child, &ip);
    EXPECT_EQ(child.host, ip.host);
    EXPECT_EQ(child.ownsHost, 0);
    EXPECT_EQ(child.globals, ip.globals);
    Interpreter_Destroy(&child);
    EXPECT_TRUE(ip.globals != nullptr && ip.functions != nullptr);
    Interpreter_SetStopFlag(&ip, nullptr);
}

TEST_F(InterpreterTest, FunctionTableLastDefinitionWins) {
    const char* text = "int f() {} void f() {}";
    Interpreter_RegisterFunction(&ip, VT_INT, "f", text + 5);
    Interpreter_RegisterFunction(&ip, VT_VOID, "f", text + 17);
    EXPECT_TRUE(Interpreter_FunctionExists(&ip, "f"));
    EXPECT_EQ(Interpreter_GetFunctionPosition(&ip, "f"), text + 17);
    EXPECT_EQ(Interpreter_GetFunctionReturnType(&ip, "f"), VT_VOID);
    EXPECT_EQ(Interpreter_GetFunctionPosition(&ip, "g"), nullptr);
    EXPECT_EQ(Interpreter_GetFunctionReturnType(&ip, "g"), 0);
    EXPECT_EQ(ip.functions->Size(), 1u);
}

TEST(SymbolListTest, OrderUniquenessAndRemoval) {
    int released = 0;
    static int* counter;
    counter = &released;
    SymbolList list([](void* p) {
        ++*counter;
        delete static_cast<int*>(p);
    });
    for (int i = 0; i < 1000; ++i) list.Put(std::string("n").append(std::to_string(i)), new int(i));
    EXPECT_EQ(list.Size(), 1000u);
    list.Put("n5", new int(-5));  // replaces: old payload released, node moves to the tail
    EXPECT_EQ(released, 1);
    EXPECT_EQ(*static_cast<int*>(list.Lookup("n5")), -5);
    EXPECT_EQ(list.Tail()->Name(), "n5");
    EXPECT_EQ(list.Head()->Name(), "n0");
    EXPECT_TRUE(list.Remove("n0"));
    EXPECT_FALSE(list.Remove("n0"));
    EXPECT_EQ(list.Head()->Name(), "n1");
    EXPECT_EQ(list.Lookup("n0"), nullptr);
    int count = 0;
    for (SymbolNode* n = list.Head(); n; n = n->next) ++count;
    EXPECT_EQ(count, 999);
    EXPECT_EQ(list.RemoveAllWithPrefix("n99"), 11u);  // n99, n990..n999
    list.Clear();
    EXPECT_EQ(released, 1001);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Lookup("n1"), nullptr);
}

// Kept numbers name live nodes only: a node unlinked (removed, replaced, cut
// from the tail, cleared) leaves its number empty, a free number can be given
// again, and dropping numbers leaves the nodes in the list.
TEST(SymbolListTest, KeptNumbersNameLiveNodesOnly) {
    SymbolList list([](void* p) { delete static_cast<int*>(p); });
    auto split = [](std::string_view tail) {
        SplitName k;
        k.head = "local/f";
        k.tail = tail;
        k.hash = NameHashFinish(NameHashStep(NameHashStep(NameHashStep(kNameHashSeed, k.head), ':'), tail));
        return k;
    };
    for (const char* name : {"a", "b", "c"}) list.Keep(list.PutAbsent(split(name), new int(0)), list.KeptCount());
    ASSERT_EQ(list.KeptCount(), 3u);
    EXPECT_EQ(list.Kept(1)->Name(), "local/f:b");
    EXPECT_EQ(list.Kept(3), nullptr);
    int32_t kept = -2;
    EXPECT_TRUE(list.Remove(split("b"), &kept));
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(list.Kept(1), nullptr);
    list.Keep(list.PutAbsent(split("b"), new int(1)), 1);  // declared again: its old number
    EXPECT_EQ(list.Kept(1)->Name(), "local/f:b");
    EXPECT_EQ(list.Find(split("b"))->kept, 1);
    list.Put(split("c"), new int(2));  // replaced without a number
    EXPECT_EQ(list.Kept(2), nullptr);
    EXPECT_EQ(list.Find(split("c"))->kept, -1);
    EXPECT_TRUE(list.Remove("local/f:a"));  // by the whole name
    EXPECT_EQ(list.Kept(0), nullptr);
    list.DropKept(1);
    EXPECT_EQ(list.KeptCount(), 1u);
    EXPECT_EQ(list.Find(split("b"))->kept, -1);
    list.Keep(list.Find(split("c")), 1);
    EXPECT_EQ(list.RemoveTailWithPrefix("local/f", ':'), 2u);
    EXPECT_EQ(list.Kept(1), nullptr);
    list.Keep(list.PutAbsent(split("d"), new int(3)), 0);
    list.Clear();
    EXPECT_EQ(list.KeptCount(), 0u);
}

// A name given in pieces finds, replaces and removes the node stored under the
// joined name, and the other way round.
TEST(SymbolListTest, SplitNamesMatchJoinedNames) {
    SymbolList list([](void* p) { delete static_cast<int*>(p); });
    auto split = [](std::string_view head, std::string_view tail) {
        SplitName k;
        k.head = head;
        k.tail = tail;
        k.hash = NameHashFinish(NameHashStep(NameHashStep(NameHashStep(kNameHashSeed, head), ':'), tail));
        return k;
    };
    list.Put("local/main:x", new int(1));
    list.Put(split("local/main/f", "x"), new int(2));
    list.Put(split("local/main/f", "a[1]"), new int(3));
    EXPECT_EQ(*static_cast<int*>(list.Lookup("local/main/f:x")), 2);
    EXPECT_EQ(*static_cast<int*>(list.Find(split("local/main", "x"))->payload), 1);
    EXPECT_EQ(*static_cast<int*>(list.Find(split("local/main/f", "a[1]"))->payload), 3);
    // Same joined length, other pieces: no match.
    EXPECT_EQ(list.Find(split("local/main/", "fx")), nullptr);
    list.Put("a:b:c", new int(7));  // one text, two ways of cutting it
    EXPECT_EQ(list.Find(split("a:b", "c")), list.Find("a:b:c"));
    EXPECT_EQ(list.Find(split("a", "b:c")), list.Find("a:b:c"));
    EXPECT_TRUE(list.Remove("a:b:c"));
    EXPECT_EQ(list.Find(split("local/main", "y")), nullptr);
    list.Put(split("local/main", "x"), new int(4));  // replaces and moves to the tail
    EXPECT_EQ(list.Size(), 3u);
    EXPECT_EQ(list.Tail()->Name(), "local/main:x");
    EXPECT_TRUE(list.Remove(split("local/main", "x")));
    EXPECT_FALSE(list.Remove(split("local/main", "x")));
    // The tail removal stops at the first name outside the scope: "local/main/f2:y"
    // has "local/main/f" as its first characters but not "local/main/f:".
    list.Put("local/main/f2:y", new int(5));
    list.Put("local/main/f:z", new int(6));
    EXPECT_EQ(list.RemoveTailWithPrefix("local/main/f", ':'), 1u);
    EXPECT_EQ(list.Tail()->Name(), "local/main/f2:y");
    EXPECT_EQ(list.RemoveTailWithPrefix("local/main/f", ':'), 0u);
    EXPECT_EQ(list.Size(), 3u);
    // A node stored under a frame id is found by the tail alone when the key
    // names the same frame, and by the whole text otherwise.
    SplitName k1 = split("local/main/g", "p");
    k1.frame = 77;
    list.Put(k1, new int(8));
    SplitName k2 = split("local/main/g", "q");
    k2.frame = 77;
    EXPECT_EQ(list.Find(k2), nullptr);
    SplitName k3 = split("local/main/g", "p");
    EXPECT_EQ(list.Find(k3), list.Find("local/main/g:p"));
    k3.frame = 78;
    EXPECT_EQ(list.Find(k3), list.Find("local/main/g:p"));
    k3.frame = 77;
    EXPECT_EQ(*static_cast<int*>(list.Find(k3)->payload), 8);
    // Only whole-name changes move the whole-name generation.
    uint64_t whole = list.WholeNameGeneration();
    uint64_t all = list.Generation();
    list.Put(k2, new int(9));
    EXPECT_TRUE(list.Remove(k2));
    EXPECT_EQ(list.RemoveTailWithPrefix("local/main/g", ':'), 1u);
    EXPECT_EQ(list.WholeNameGeneration(), whole);
    EXPECT_NE(list.Generation(), all);
    list.Put("w", new int(10));
    EXPECT_NE(list.WholeNameGeneration(), whole);
}

// Names stored under shared heads read, match and go as the joined names: by
// the whole name, by pieces with or without the head (cut where the head
// ends or elsewhere), and at the tail by a prefix, with the head or without.
TEST(SymbolListTest, SharedHeadsActAsJoinedNames) {
    SymbolList list([](void* p) { delete static_cast<int*>(p); });
    auto split = [](std::string_view head, std::string_view tail, ScopeHead* scope = nullptr) {
        SplitName k;
        k.head = head;
        k.tail = tail;
        k.hash = NameHashFinish(NameHashStep(NameHashStep(NameHashStep(kNameHashSeed, head), ':'), tail));
        k.scope = scope;
        return k;
    };
    auto ValueAt = [](const SymbolNode* n) { return n ? *static_cast<int*>(n->payload) : -999; };
    ScopeHead* root = ScopeHead::Make(nullptr, "local");
    ScopeHead* main = ScopeHead::Make(root, "/main");
    ScopeHead* f = ScopeHead::Make(main, "/f");
    ScopeHead* other = ScopeHead::Make(nullptr, "local/main/f");  // the same text, another head
    EXPECT_EQ(f->Text(), "local/main/f");
    EXPECT_TRUE(f->Equals("local/main/f"));
    EXPECT_FALSE(f->Equals("local/main/g"));
    EXPECT_FALSE(f->Equals("local/main/f/"));
    list.PutAbsent(split("local/main", "a", main), new int(1));
    list.PutAbsent(split("local/main/f", "x", f), new int(2));
    list.PutAbsent(split("local/main/f", "b:c", f), new int(3));
    EXPECT_EQ(list.Tail()->Name(), "local/main/f:b:c");
    EXPECT_EQ(list.Tail()->text, "b:c");  // the head is not copied
    EXPECT_EQ(*static_cast<int*>(list.Lookup("local/main:a")), 1);
    EXPECT_EQ(*static_cast<int*>(list.Lookup("local/main/f:x")), 2);
    EXPECT_EQ(list.Lookup("local/main/f:y"), nullptr);
    EXPECT_EQ(ValueAt(list.Find(split("local/main/f", "x"))), 2);
    EXPECT_EQ(ValueAt(list.Find(split("local/main/f", "x", other))), 2);
    EXPECT_EQ(ValueAt(list.Find(split("local/main/f:b", "c"))), 3);
    EXPECT_EQ(list.Find(split("local/main/g", "x")), nullptr);
    EXPECT_EQ(list.Find(split("local/main/", "fx")), nullptr);
    // Replaced under the other head: found by either.
    list.Put(split("local/main/f", "x", other), new int(4));
    EXPECT_EQ(list.Tail()->Name(), "local/main/f:x");
    EXPECT_EQ(ValueAt(list.Find(split("local/main/f", "x", f))), 4);
    // Tail removal: by the head (either) or by the text; "local/main:a" stays.
    ScopeHead* f2 = ScopeHead::Make(main, "/f2");
    list.PutAbsent(split("local/main/f2", "y", f2), new int(5));
    EXPECT_EQ(list.RemoveTailWithPrefix("local/main/f", ':', f), 0u);  // "local/main/f2:y" ends it
    EXPECT_TRUE(list.Remove("local/main/f2:y"));
    EXPECT_EQ(list.RemoveTailWithPrefix("local/main/f", ':', f), 2u);
    EXPECT_EQ(list.Size(), 1u);
    EXPECT_EQ(list.Tail()->Name(), "local/main:a");
    EXPECT_EQ(list.RemoveTailWithPrefix("local/mai", 'n'), 1u);
    EXPECT_TRUE(list.Empty());
    for (ScopeHead* h : {root, main, f, f2, other}) ScopeHead::Release(h);
}

}  // namespace
