// The regular-expression builtins through the builtin table: the matchers
// called with values, compiling, closing and the lists refused while they
// are read from text.
#include <initializer_list>
#include <vector>

#include "handler_fixture.h"
#include "interp/handles.h"

namespace {

class PatternBuiltins : public HandlerTest {
protected:
    void SetUp() override {
        HandlerTest::SetUp();
        Declare("s", VT_STRING, "keep");
    }
    void Compile(const std::string& expr, int options, int capacity) {
        Declare("re", VT_STRING, expr);
        ASSERT_TRUE(
            Set("h", "QVPattern_RegCompile(re, " + std::to_string(options) + ", " + std::to_string(capacity) + ");"));
    }
    void TearDown() override {
        for (ScriptValue* v : made_) Value_Free(v);
        HandlerTest::TearDown();
    }
    // A row called with values: its integer (kNoValue for no value); *tag
    // receives its tag.
    int64_t Row(const char* row, std::initializer_list<const ScriptValue*> values,
                std::initializer_list<const char*> outputs = {}, int* tag = nullptr) {
        ScriptValue* v = Builtin_CallWithValues(&ip, row, values, outputs);
        if (!v) return kNoValue;
        if (tag) *tag = v->tag;
        const int64_t n = Value_ToInt64(v);
        Value_Free(v);
        return n;
    }
    // A variable's own record, as the reader hands a variable in place.
    const ScriptValue* Rec(const char* name) { return Interpreter_LookupVariable(&ip, name); }
    const ScriptValue* Int(int32_t n) { return made_.emplace_back(Value_NewInt32(VT_INT, n)); }
    const ScriptValue* Str(const std::string& text) {
        return made_.emplace_back(Value_NewFromBuffer(&ip, VT_STRING, text.data(), int32_t(text.size())));
    }
    int64_t Match(const std::string& subject, int32_t length = 1000, int start = 0) {
        Declare("subj", VT_STRING, subject);
        return Row("QVPattern_IsRegMatched", {Rec("h"), Rec("subj"), Int(length), Int(start)});
    }
    int64_t Group(const std::string& subject, int index) {
        Declare("subj", VT_STRING, subject);
        return Row("QVPattern_RegGetSubString", {Rec("h"), Rec("subj"), Int(index)}, {"s"});
    }

private:
    std::vector<ScriptValue*> made_;
};

TEST_F(PatternBuiltins, TwoGroupsWithCapacityThree) {
    Compile("(\\w+)@(\\w+)", 0, 3);
    EXPECT_EQ(CallNum("handletype(h);"), 12);
    const std::string subject = "mail: joe@example now";
    int tag = 0;
    Declare("subj", VT_STRING, subject);
    EXPECT_EQ(Row("QVPattern_IsRegMatched", {Rec("h"), Rec("subj"), Int(100), Int(0)}, {}, &tag), 3);
    EXPECT_EQ(tag, VT_INT);
    EXPECT_EQ(Group(subject, 0), 11);
    EXPECT_EQ(Var("s"), "joe@example");
    EXPECT_EQ(Group(subject, 1), 3);
    EXPECT_EQ(Var("s"), "joe");
    EXPECT_EQ(Group(subject, 2), 7);
    EXPECT_EQ(Var("s"), "example");
    EXPECT_EQ(Group(subject, 3), -1);
    EXPECT_EQ(Group(subject, -1), -1);
    EXPECT_EQ(Var("s"), "example");
    // The start offset and the length bound the subject.
    EXPECT_EQ(Match(subject, 100, 11), -1);
    EXPECT_EQ(Match(subject, 10, 0), -1);
    EXPECT_EQ(Match(subject, 11, 0), 3);
    EXPECT_EQ(Group(subject, 2), 1);
    EXPECT_EQ(Var("s"), "e");
    EXPECT_EQ(CallNum("QVPattern_RegClose(h);"), kNoValue);
}

TEST_F(PatternBuiltins, CapacityBoundsTheGroups) {
    // Capacity 2 for two groups: more pairs than the vector holds gives 0,
    // and the pairs it holds read as usual.
    Compile("(a)(b)", 0, 2);
    EXPECT_EQ(Match("xab"), 0);
    EXPECT_EQ(Group("xab", 1), 1);
    EXPECT_EQ(Var("s"), "a");
    EXPECT_EQ(Group("xab", 2), -1);
    CallNum("QVPattern_RegClose(h);");
    // Capacity 0: no vector; a match gives 0 or -1 and every group -1.
    Compile("(a)", 0, 0);
    EXPECT_EQ(Match("a"), 0);
    EXPECT_EQ(Group("a", 0), -1);
    EXPECT_EQ(Match("b"), -1);
    EXPECT_EQ(Group("b", 0), -1);
    CallNum("QVPattern_RegClose(h);");
    // Capacity 1: the whole match only.
    Compile("(a)", 0, 1);
    EXPECT_EQ(Match("ca"), 0);
    EXPECT_EQ(Group("ca", 0), 1);
    EXPECT_EQ(Group("ca", 1), -1);
    CallNum("QVPattern_RegClose(h);");
}

TEST_F(PatternBuiltins, UnsetGroups) {
    // An optional first group absent from the subject reads as 0 and leaves
    // the variable; a trailing group that did not take part is beyond the
    // match result and reads as -1.
    Compile("(x)?(b)(c)?", 0, 10);
    EXPECT_EQ(Match("abd"), 3);
    EXPECT_EQ(Group("abd", 1), 0);
    EXPECT_EQ(Var("s"), "keep");
    EXPECT_EQ(Group("abd", 2), 1);
    EXPECT_EQ(Var("s"), "b");
    EXPECT_EQ(Group("abd", 3), -1);
    CallNum("QVPattern_RegClose(h);");
}

TEST_F(PatternBuiltins, NoMatchAndRejectedExpressions) {
    Compile("z+", 0, 3);
    EXPECT_EQ(Match("abc"), -1);
    EXPECT_EQ(Group("abc", 0), -1);
    EXPECT_EQ(Var("s"), "keep");
    CallNum("QVPattern_RegClose(h);");
    // A rejected expression still gives a handle, of kind 0 to handletype.
    for (const auto& bad : {std::pair<std::string, int>{"(ab", 0}, {"a", 0x40000}}) {
        Compile(bad.first, bad.second, 3);
        EXPECT_NE(HandleId("h"), 0u);
        EXPECT_EQ(CallNum("handletype(h);"), 0);
        EXPECT_EQ(Match("ab"), 0);
        EXPECT_EQ(Group("ab", 0), 0);
        EXPECT_EQ(CallNum("QVPattern_RegClose(h);"), kNoValue);
    }
    // The empty expression matches the empty text at the start.
    Compile("", 0, 3);
    EXPECT_EQ(Match("abc"), 1);
    EXPECT_EQ(Group("abc", 0), 0);
    CallNum("QVPattern_RegClose(h);");
}

TEST_F(PatternBuiltins, OptionsKeepTheirClassicNumbers) {
    Compile("^abc$", 1 | 2, 3);  // caseless, multiline
    EXPECT_EQ(Match("x\nABC\ny"), 1);
    EXPECT_EQ(Group("x\nABC\ny", 0), 3);
    EXPECT_EQ(Var("s"), "ABC");
    CallNum("QVPattern_RegClose(h);");
    Compile("a.c", 4, 3);  // dotall
    EXPECT_EQ(Match("a\nc"), 1);
    CallNum("QVPattern_RegClose(h);");
    Compile("a+", 0x200, 3);  // ungreedy
    EXPECT_EQ(Match("aaa"), 1);
    EXPECT_EQ(Group("aaa", 0), 1);
    CallNum("QVPattern_RegClose(h);");
}

TEST_F(PatternBuiltins, ShorterSubjectNeverReadsPastItsEnd) {
    Compile("(b+)$", 0, 3);
    const std::string longText = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabbbbbbbb";
    EXPECT_EQ(Match(longText), 2);
    EXPECT_EQ(Group("ab", 1), -1);
    EXPECT_EQ(Group("", 0), -1);
    EXPECT_EQ(Var("s"), "keep");
    EXPECT_EQ(Group(longText, 1), 8);
    EXPECT_EQ(Var("s"), "bbbbbbbb");
    CallNum("QVPattern_RegClose(h);");
}

TEST_F(PatternBuiltins, ArgumentClassesAndHandles) {
    Compile("a", 0, 3);
    EXPECT_EQ(Row("QVPattern_IsRegMatched", {Rec("h"), Int(5), Int(1), Int(0)}), kNoValue);
    EXPECT_EQ(Row("QVPattern_IsRegMatched", {Str("a"), Str("a"), Int(1), Int(0)}), kNoValue);
    EXPECT_EQ(Row("QVPattern_RegGetSubString", {Str("a"), Str("a"), Int(0)}, {"s"}), kNoValue);
    EXPECT_EQ(CallNum("QVPattern_RegGetSubString(h, \"a\", 0, \"s\");"), kNoValue);
    EXPECT_EQ(CallNum("QVPattern_RegCompile(5, 0, 3);"), kNoValue);
    // A file handle is refused by the matchers and left alone by RegClose.
    Declare("p", VT_STRING, Path("f.txt"));
    ASSERT_TRUE(Set("f", "fopen(p, 8);"));
    EXPECT_EQ(Row("QVPattern_IsRegMatched", {Rec("f"), Str("a"), Int(1), Int(0)}), kNoValue);
    EXPECT_EQ(Row("QVPattern_RegGetSubString", {Rec("f"), Str("a"), Int(0)}, {"s"}), kNoValue);
    EXPECT_EQ(CallNum("QVPattern_RegClose(f);"), kNoValue);
    EXPECT_EQ(CallNum("fwrite(f, \"ok\", 2);"), 2);
    EXPECT_EQ(CallNum("fclose(f);"), 1);
    // Closing twice and matching after close: the failure value, no crash.
    Declare("g", VT_HANDLE, "");
    ASSERT_TRUE(Interpreter_AssignVariable(&ip, "g", Interpreter_LookupVariable(&ip, "h")));
    const uint32_t live = Handle_LiveCount();
    std::string rest;
    EXPECT_EQ(CallNum("QVPattern_RegClose(h);", nullptr, &rest), kNoValue);
    EXPECT_EQ(rest, ";");
    EXPECT_EQ(Handle_LiveCount(), live - 1);
    EXPECT_EQ(CallNum("QVPattern_RegClose(g);"), kNoValue);
    EXPECT_EQ(Row("QVPattern_IsRegMatched", {Rec("g"), Str("a"), Int(1), Int(0)}), 0);
    EXPECT_EQ(Row("QVPattern_RegGetSubString", {Rec("g"), Str("a"), Int(0)}, {"s"}), 0);
    EXPECT_EQ(CallNum("handletype(g);"), 0);
}

}  // namespace
