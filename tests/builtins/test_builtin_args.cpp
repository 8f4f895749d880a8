// The shared argument reader of the builtin families: which classes each
// pattern letter takes, where the cursor stands when a list is refused, and
// output names.
#include <string>
#include <vector>

#include "handler_fixture.h"
#include "interp/arrays.h"

namespace {

class ArgsReader : public HandlerTest {
protected:
    struct Outcome {
        bool ok;
        std::string rest;  // the text after the cursor
        std::string firstName;
        int values;
    };
    Outcome Read(const char* pattern, const std::string& source) {
        const char* cursor = source.c_str();
        BuiltinArgs args;
        const bool ok = Builtin_ReadValues(&ip, &cursor, pattern, args);
        return {ok, cursor, ok && args.outputs > 0 ? args.Output(0) : "", ok ? args.count : 0};
    }
};

TEST_F(ArgsReader, LettersTakeTheirClassesAndStopAtTheFirstMismatch) {
    Declare("h", VT_HANDLE, "0");
    Declare("t", VT_STRING, "text");
    struct Case {
        const char* pattern;
        const char* source;
        bool ok;
        const char* rest;
    };
    const Case cases[] = {
        {"sii", "(\"a\", 1, 2) tail", true, " tail"},
        {"sii", "(1, 1, 2) tail", false, ", 1, 2) tail"},  // stopped after the string's place
        {"sii", "(\"a\", 1, \"b\") tail", false, ") tail"},
        {"n", "(2.5) tail", true, " tail"},
        {"n", "(\"2\") tail", false, ") tail"},
        {"h", "(h) tail", true, " tail"},
        {"h", "(5) tail", false, ") tail"},
        {"xi", "(t, 3) tail", true, " tail"},
        {"xi", "(h, 3) tail", true, " tail"},
        {"s", "(nosuch) tail", false, ") tail"},  // no value is no string
        {"x", "(nosuch) tail", true, " tail"},    // but is taken as "any"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.source);
        const Outcome o = Read(c.pattern, c.source);
        EXPECT_EQ(o.ok, c.ok);
        EXPECT_EQ(o.rest, c.rest);
    }
}

TEST_F(ArgsReader, OutputNames) {
    Outcome o = Read("vsi", "(result, \"a\", 7) tail");
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.firstName, "result");
    EXPECT_EQ(o.values, 2);  // names are not values
    EXPECT_FALSE(Read("vs", "(\"notaname\", \"a\")").ok);
    EXPECT_FALSE(Read("vs", "(" + std::string(128, 'n') + ", \"a\")").ok);  // too long for the buffer
    o = Read("vs", "(" + std::string(127, 'n') + ", \"a\")");
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.firstName, std::string(127, 'n'));
}

TEST_F(ArgsReader, StoreBytesKeepsNulBytesAndStoresTheEmptyString) {
    Declare("s", VT_STRING, "old");
    EXPECT_TRUE(Builtin_StoreBytes(&ip, "s", "a\0b", 3));
    EXPECT_EQ(Var("s"), std::string("a\0b", 3));
    EXPECT_TRUE(Builtin_StoreBytes(&ip, "s", nullptr, 5));
    EXPECT_EQ(Var("s"), "");
    Declare("n", VT_INT, "0");
    EXPECT_TRUE(Builtin_StoreBytes(&ip, "n", "42", 2));  // converted to the variable's kind
    EXPECT_EQ(Var("n"), "42");
}

// Handlers that take values, called with values made here (no text read).
class ValueHandlers : public HandlerTest {
protected:
    struct Owned {
        ScriptValue* v;
        ~Owned() { Value_Free(v); }
    };
    static std::string BigFloatText(ScriptValue* v) {
        if (!v) return "<none>";
        std::string s = v->tag == VT_BIGFLOAT ? "" : "<tag>";
        std::vector<char> buf(70000);
        BigFloat_ToText(Value_Real(v), buf.data(), 10, -1);
        Value_Free(v);
        return s + buf.data();
    }
};

TEST_F(ValueHandlers, ValuesFitTheRowsPatternOrTheHandlerIsNotCalled) {
    Owned four{Value_NewInt32(VT_INT, 16)}, two{Value_NewInt32(VT_INT, 2)};
    Owned text{Value_NewFromBuffer(&ip, VT_STRING, "16", 2)};
    EXPECT_EQ(BigFloatText(Builtin_CallWithValues(&ip, "sqrt", {four.v})), "4");
    EXPECT_EQ(BigFloatText(Builtin_CallWithValues(&ip, "pow", {two.v, four.v})), "65536");
    EXPECT_EQ(BigFloatText(Builtin_CallWithValues(&ip, "MAX", {two.v, four.v})), "16");
    EXPECT_EQ(Builtin_CallWithValues(&ip, "sqrt", {text.v}), nullptr);          // a string for a number
    EXPECT_EQ(Builtin_CallWithValues(&ip, "sqrt", {four.v, four.v}), nullptr);  // one value too many
    EXPECT_EQ(Builtin_CallWithValues(&ip, "pow", {two.v}), nullptr);            // one too few
    EXPECT_EQ(Builtin_CallWithValues(&ip, "sqrt", {nullptr}), nullptr);         // no value
    EXPECT_EQ(Builtin_CallWithValues(&ip, "nosuch", {four.v}), nullptr);
}

TEST_F(ValueHandlers, OutputVariablesAreAssignedWithTheirKinds) {
    // 2024-02-10 is the first day of the lunar year 2024 (not a leap month).
    Declare("y", VT_INT, "0");
    Declare("m", VT_STRING, "");
    Declare("d", VT_INT64, "0");
    Declare("leap", VT_INT, "9");
    Declare("long", VT_INT, "9");
    Owned year{Value_NewInt32(VT_INT, 2024)}, month{Value_NewInt32(VT_INT, 2)}, day{Value_NewInt32(VT_INT, 10)};
    ScriptValue* r = Builtin_CallWithValues(&ip, "QVTimestamp_SolarToLunar", {year.v, month.v, day.v},
                                            {"y", "m", "d", "leap", "long"});
    EXPECT_EQ(r, nullptr);  // the row gives no value
    EXPECT_EQ(Var("y"), "2024");
    EXPECT_EQ(Var("m"), "1");  // converted to the variable's kind
    EXPECT_EQ(Var("d"), "1");
    EXPECT_EQ(Var("leap"), "0");
    // A name too long for an output is refused before the handler runs.
    const std::string longName(200, 'z');
    Declare("y", VT_INT, "7");
    EXPECT_EQ(Builtin_CallWithValues(&ip, "QVTimestamp_SolarToLunar", {year.v, month.v, day.v},
                                     {"y", "m", "d", "leap", longName.c_str()}),
              nullptr);
}

TEST_F(ValueHandlers, TheTextReaderStopsAtTheFirstArgumentThatDoesNotFit) {
    Declare("y", VT_INT, "0");
    Declare("m", VT_INT, "0");
    Declare("d", VT_INT, "0");
    struct Case {
        const char* source;
        const char* result;  // the value as text, or "<none>"
        const char* rest;
    } cases[] = {
        {"sqrt(16) tail", "4", " tail"},
        {"sqrt(16; tail", "4", " tail"},                // the ")" is passed over unread
        {"pow(\"2\", 3) tail", "<none>", ", 3) tail"},  // the second value is never read
        {"pow(2, 3) tail", "8", " tail"},
        {"QVTimestamp_LunarToSolar(2024, 1, 1, 0, y, m, d) tail", "<none>", " tail"},
        {"QVTimestamp_LunarToSolar(2024, 1, 1, 0, y, 5, d) tail", "<none>", ", d) tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string rest;
        ScriptValue* v = Call(c.source, &rest);
        EXPECT_EQ(v ? BigFloatText(v) : "<none>", c.result);
        EXPECT_EQ(rest, c.rest);
    }
    EXPECT_EQ(Var("y"), "2024");
    EXPECT_EQ(Var("m"), "2");
    EXPECT_EQ(Var("d"), "10");
}

TEST_F(ValueHandlers, ATailIsReadOnlyAsFarAsTheHandlerAsks) {
    struct Case {
        const char* source;
        int64_t result;
        const char* rest;
    } cases[] = {
        {"printf(\"%c\", 65) tail", 1, " tail"},
        // One conversion, two values: the ")" is passed over in the second's place.
        {"printf(\"%c\", 65, 66) tail", 1, " 66) tail"},
        // An empty format reads no value and passes over the whole list.
        {"printf(\"\", 65, 66) tail", 0, " tail"},
        {"printf(5, 66) tail", kNoValue, ", 66) tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string rest;
        EXPECT_EQ(CallNum(c.source, nullptr, &rest), c.result);
        EXPECT_EQ(rest, c.rest);
    }
}

// A test row: its handler lists what its tail of items gave, one entry a
// line ("v <value>", "none", "a <array>", "n <name>" before a named item's
// value), and what the handler left ("end"/"stopped").
unsigned g_itemAccept = 0;
unsigned g_firstAccept = 0;  // the first item's
ScriptValue* H_ListItems(Interpreter* ip, BuiltinArgs& a) {
    std::string log;
    for (int k = 0; k < a.count; ++k) log += "fixed " + std::string(a.Text(k)) + "\n";
    BuiltinItem item;
    for (unsigned accept = g_firstAccept; a.Item(&item, accept); accept = g_itemAccept) {
        if (!item.name.empty()) log += "n " + std::string(item.name) + "\n";
        if (item.array) {
            log += "a " + item.array->baseName + "/" + std::to_string(ArrayRef_FixedCount(item.array)) + "\n";
        } else if (item.value) {
            int32_t len = 0;
            char* t = Value_ToCString(ip, item.value, &len);
            log += "v " + std::string(t ? t : "", t ? size_t(len) : 0) + "\n";
            std::free(t);
        } else if (!(accept & kItemFunction)) {
            log += "none\n";
        }
    }
    return Value_NewFromBuffer(ip, VT_STRING, log.data(), int32_t(log.size()));
}

class ItemTails : public HandlerTest {
protected:
    void Install(const char* pattern, unsigned first, unsigned rest) {
        ASSERT_TRUE(Builtin_SetValueHandler("mempack", H_ListItems, pattern));
        g_firstAccept = first;
        g_itemAccept = rest;
    }
    void Expect(const std::string& source, const char* log, const char* rest) {
        SCOPED_TRACE(source);
        std::string after;
        ScriptValue* v = Call(source, &after);
        std::string got = v ? std::string(v->text ? v->text : "", size_t(v->length)) : "<none>";
        Value_Free(v);
        EXPECT_EQ(got, log);
        EXPECT_EQ(after, rest);
    }
};

TEST_F(ItemTails, ValuesAreReadAsTheyComeAndTheListEndsAtItsParenthesis) {
    Declare("t", VT_STRING, "text");
    Install("+", 0, 0);
    Expect("mempack(1, \"b\", t) tail", "v 1\nv b\nn t\nv text\n", " tail");
    Expect("mempack() tail", "", " tail");
    Expect("mempack(,, 1,, 2,) tail", "v 1\nv 2\n", " tail");  // separators as they come
    Expect("mempack(1 2) tail", "v 1\nv 2\n", " tail");        // (none needed)
    Expect("mempack(1, nosuch, 3) tail", "v 1\nn nosuch\nnone\nv 3\n", " tail");
    Expect("mempack(1, 2", "v 1\nv 2\n", "");  // the end of the text ends the list
    // Fixed letters first: one separator after them is passed over unread.
    Install("s+", 0, 0);
    Expect("mempack(\"f\", 1, 2) tail", "fixed f\nv 1\nv 2\n", " tail");
    Expect("mempack(\"f\" 1, 2) tail", "fixed f\nv 2\n", " tail");
    Expect("mempack(5, 1) tail", "<none>", ", 1) tail");  // a fixed letter that does not fit
    // kItemRightAfter: the items start right after the fixed letters.
    Install("s+", kItemRightAfter, 0);
    Expect("mempack(\"f\" 1, 2) tail", "fixed f\nv 1\nv 2\n", " tail");
    Expect("mempack(\"f\",, 1) tail", "fixed f\nv 1\n", " tail");
    Expect("mempack(\"f\") tail", "fixed f\n", " tail");
}

TEST_F(ItemTails, NamedItemsEndTheListAtAnythingElse) {
    Declare("x", VT_INT, "7");
    Declare("y", VT_STRING, "why");
    Install("s+", kItemName, kItemName);
    Expect("mempack(\"b\", x, y) tail", "fixed b\nn x\nv 7\nn y\nv why\n", " tail");
    // The list is passed over from the item that is no name, unread.
    Expect("mempack(\"b\", x, 5, (y), y) tail", "fixed b\nn x\nv 7\n", " tail");
}

TEST_F(ItemTails, ArraysAreGivenAsArraysAndElementsAsValues) {
    Declare("M[0]", VT_INT, "10");
    Declare("M[1]", VT_INT, "11");
    Declare("M.length", VT_INT, "2");
    Declare("f", VT_INT, "3");
    Install("+", kItemArrays, kItemArrays);
    Expect("mempack(M[], 1, M[1], f, N[2]) tail", "n M\na M/0\nv 1\nn M\nv 11\nn f\nv 3\nn N\nv 0\n", " tail");
}

TEST_F(ItemTails, AFunctionNameIsOneTokenAsItStands) {
    // (A script function's name is taken; the fixture has none.) Anything
    // else, a "," or a builtin's name included, passes the list over from
    // there, unread.
    Install("+", kItemFunction, 0);
    Declare("x", VT_INT, "7");
    for (const char* source : {"mempack(5, x) tail", "mempack(, x) tail", "mempack(strlen, x) tail",
                               "mempack((x), x) tail", "mempack() tail"})
        Expect(source, "", " tail");
}

TEST_F(ItemTails, AHandlerGivenValuesTakesThemAsItems) {
    Install("s+", 0, 0);
    struct Owned {
        ScriptValue* v;
        ~Owned() { Value_Free(v); }
    } f{Value_NewFromBuffer(&ip, VT_STRING, "f", 1)}, one{Value_NewInt32(VT_INT, 1)};
    ScriptValue* v = Builtin_CallWithValues(&ip, "mempack", {f.v, one.v, one.v});
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(std::string(v->text, size_t(v->length)), "fixed f\nv 1\nv 1\n");
    Value_Free(v);
}

// A test row with output names of a limit of its own.
ScriptValue* H_OutputNames(Interpreter* ip, BuiltinArgs& a) {
    std::string names;
    for (int j = 0; j < a.outputs; ++j) names += std::string(a.Output(j)) + ";";
    return Value_NewFromBuffer(ip, VT_STRING, names.data(), int32_t(names.size()));
}

TEST_F(ValueHandlers, OutputNamesStayBelowTheRowsLimit) {
    struct Case {
        uint16_t limit;  // 0: the standard 128 bytes
        size_t length;
        bool taken;
    } cases[] = {
        {0, 127, true},   {0, 128, false},   {1024, 1023, true}, {1024, 1024, false},
        {512, 511, true}, {512, 512, false}, {16, 15, true},     {16, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limit) + " " + std::to_string(c.length));
        const BuiltinRow rows[] = {{"equation_1", H_OutputNames, "vnv", c.limit}};
        Builtin_InstallRows(rows);
        const std::string name(c.length, 'n');
        std::string rest;
        ScriptValue* v = Call("equation_1(a, 1, " + name + ") tail", &rest);
        EXPECT_EQ(v != nullptr, c.taken);
        if (v) {
            EXPECT_EQ(std::string(v->text, size_t(v->length)), "a;" + name + ";");
        }
        Value_Free(v);
        EXPECT_EQ(rest, c.taken ? " tail" : ") tail");
        // Given as values, the same limit holds.
        ScriptValue* one = Value_NewInt32(VT_INT, 1);
        v = Builtin_CallWithValues(&ip, "equation_1", {one}, {"a", name.c_str()});
        EXPECT_EQ(v != nullptr, c.taken);
        Value_Free(v);
        Value_Free(one);
    }
    // A limit past the largest buffer is not installed.
    const BuiltinRow tooLong[] = {{"equation_2", H_OutputNames, "v", 4096}};
    Builtin_InstallRows(tooLong);
    EXPECT_NE(Builtin_Table()[Builtin_Find("equation_2")].values, H_OutputNames);
}

// A test row that stores into its output, then gives its string argument as
// it reads it after the store.
ScriptValue* H_StoreThenRead(Interpreter* ip, BuiltinArgs& a) {
    a.StoreBytes(0, "changed", 7);
    const std::string_view t = a.Text(0);
    return Value_NewFromBuffer(ip, VT_STRING, t.data(), int32_t(t.size()));
}

// Lists compiled code computed, handed to a value row without a text reader.
TEST_F(ValueHandlers, ComputedListsAreReadAsTheTextWouldBe) {
    const BuiltinRow rows[] = {{"equation_1", H_StoreThenRead, "sv", 16}};
    Builtin_InstallRows(rows);
    const int row = Builtin_Find("equation_1");
    Declare("t", VT_STRING, "original");
    Declare("u", VT_STRING, "other");
    ScriptValue* t = Interpreter_LookupVariable(&ip, "t");
    const std::string text = "(t, t) (t, u) (t, " + std::string(16, 'n') + ")";
    const char* p = text.c_str();
    auto arg = [&](size_t at, size_t end, bool name) {
        return BuiltinArgPlace{p + at, p + end, p + end + 1, name ? -1 : 0, false, name ? p + at : nullptr};
    };
    struct Case {
        const char* what;
        BuiltinArgPlace args[2];
        ScriptValue* output;  // the output's record as the caller holds it, or null
        const char* result;   // or "<none>"
        const char* stored;   // t's text after the call
        const char* out;      // where the cursor stops
    } cases[] = {
        // The output is the argument read in place: the handler reads a copy.
        {"same", {arg(1, 2, false), arg(4, 5, true)}, t, "original", "changed", p + 6},
        {"same, looked up", {arg(1, 2, false), arg(4, 5, true)}, nullptr, "original", "changed", p + 6},
        {"another", {arg(8, 9, false), arg(11, 12, true)}, nullptr, "original", "original", p + 6},
        // A name as long as the row's limit ends the list there.
        {"long name", {arg(15, 16, false), arg(18, 34, true)}, nullptr, "<none>", "original", p + 34},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Declare("t", VT_STRING, "original");
        t = Interpreter_LookupVariable(&ip, "t");
        if (c.output) c.output = t;
        ScriptValue* records[2] = {t, nullptr};
        ScriptValue* outputs[2] = {nullptr, c.output};
        const BuiltinComputedList list{c.args, 2, records, outputs, p + 6};
        const char* cursor = p;
        ScriptValue* v = nullptr;
        ASSERT_TRUE(Builtin_CallComputed(&ip, row, list, &cursor, nullptr, &v));
        EXPECT_EQ(v ? std::string(v->text, size_t(v->length)) : "<none>", c.result);
        Value_Free(v);
        EXPECT_EQ(Var("t"), c.stored);
        EXPECT_EQ(cursor, c.out);
    }
    // An argument of the wrong class: no value, the cursor after it.
    ScriptValue* number = Value_NewInt32(VT_INT, 5);
    ScriptValue* records[2] = {number, nullptr};
    ScriptValue* outputs[2] = {nullptr, nullptr};
    const BuiltinArgPlace args[2] = {arg(1, 2, false), arg(4, 5, true)};
    const char* cursor = p;
    ScriptValue* v = nullptr;
    EXPECT_TRUE(
        Builtin_CallComputed(&ip, row, BuiltinComputedList{args, 2, records, outputs, p + 6}, &cursor, nullptr, &v));
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(cursor, p + 2);
    // A list shorter than its pattern stops at the first missing argument,
    // before the ")"; a value where a name stands ends the list after it.
    records[0] = t;
    cursor = p;
    EXPECT_TRUE(
        Builtin_CallComputed(&ip, row, BuiltinComputedList{args, 1, records, outputs, p + 6}, &cursor, nullptr, &v));
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(cursor, p + 2);
    records[1] = number;
    cursor = p;
    EXPECT_TRUE(
        Builtin_CallComputed(&ip, row, BuiltinComputedList{args, 2, records, outputs, p + 6}, &cursor, nullptr, &v));
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(cursor, p + 5);
    EXPECT_EQ(Var("t"), "original");  // the handler never ran
    // No argument at all, or more than the pattern holds: left to the caller.
    EXPECT_FALSE(
        Builtin_CallComputed(&ip, row, BuiltinComputedList{args, 0, records, outputs, p + 6}, &cursor, nullptr, &v));
    const BuiltinArgPlace three[3] = {arg(1, 2, false), arg(4, 5, true), arg(4, 5, true)};
    ScriptValue* three_records[3] = {t, nullptr, nullptr};
    ScriptValue* three_outputs[3] = {};
    EXPECT_FALSE(Builtin_CallComputed(&ip, row, BuiltinComputedList{three, 3, three_records, three_outputs, p + 6},
                                      &cursor, nullptr, &v));
    Value_Free(number);
}

// A test row: its outputs' names, its values as text, and whether the first
// value is the first output's own record ("kept") or a value of its own.
ScriptValue* H_NameAndValue(Interpreter* ip, BuiltinArgs& a) {
    std::string log;
    for (int j = 0; j < a.outputs; ++j) log += std::string(a.Output(j)) + ";";
    for (int k = 0; k < a.count; ++k) {
        int32_t len = 0;
        char* t = a[k] ? Value_ToCString(ip, a[k], &len) : nullptr;
        log += (t ? std::string(t, size_t(len)) : "none") + ";";
        std::free(t);
    }
    if (a.count > 0 && a.outputs > 0) log += a.OutputRecord(0) == a[0] ? "kept" : "own";
    return Value_NewFromBuffer(ip, VT_STRING, log.data(), int32_t(log.size()));
}

// 'w': an output name that is also the value of the expression it starts.
TEST_F(ValueHandlers, AnOutputReadAsTheValueItStarts) {
    Declare("n", VT_INT, "7");
    Declare("s", VT_STRING, "abc");
    struct Case {
        const char* pattern;
        const char* source;
        const char* result;  // the log, or "<none>"
        const char* rest;
    } cases[] = {
        {"vwi", "equation_1(o, n + 1) tail", "o;n;8;own", " tail"},
        {"wii", "equation_1(n, 9) tail", "n;7;9;own", " tail"},
        {"ws", "equation_1(s) tail", "s;abc;kept", " tail"},
        {"ws", "equation_1(s + \"d\") tail", "s;abcd;own", " tail"},
        {"wsi", "equation_1(s, 1) tail", "s;abc;1;kept", " tail"},
        // Not a plain name: the token is passed over (a ")" stays).
        {"wi", "equation_1(3) tail", "<none>", ") tail"},
        {"wi", "equation_1() tail", "<none>", ") tail"},
        {"vwi", "equation_1(o, \"x\") tail", "<none>", ") tail"},
        // A name whose value is of another class: the list ends after it,
        // and nothing later is read.
        {"wii", "equation_1(s, n = 1) tail", "<none>", ", n = 1) tail"},
        {"wxi", "equation_1(s, 2) tail", "s;abc;2;own", " tail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.source);
        const BuiltinRow rows[] = {{"equation_1", H_NameAndValue, c.pattern}};
        Builtin_InstallRows(rows);
        std::string rest;
        ScriptValue* v = Call(c.source, &rest);
        EXPECT_EQ(v ? std::string(v->text, size_t(v->length)) : "<none>", c.result);
        Value_Free(v);
        EXPECT_EQ(rest, c.rest);
    }
    EXPECT_EQ(Var("n"), "7");
    // Given as values: the name among the outputs, the value among the values.
    const BuiltinRow rows[] = {{"equation_1", H_NameAndValue, "vwi"}};
    Builtin_InstallRows(rows);
    ScriptValue* eight = Value_NewInt32(VT_INT, 8);
    ScriptValue* v = Builtin_CallWithValues(&ip, "equation_1", {eight}, {"o", "n"});
    EXPECT_EQ(v ? std::string(v->text, size_t(v->length)) : "<none>", "o;n;8;own");
    Value_Free(v);
    EXPECT_EQ(Builtin_CallWithValues(&ip, "equation_1", {eight}, {"o"}), nullptr);
    Value_Free(eight);
    // Compiled code hands such a list to the text; a 'w' before anything but
    // a value letter is not installed.
    EXPECT_EQ(Builtin_Pattern(Builtin_Find("equation_1")), nullptr);
    for (const char* pattern : {"w", "wv", "wa", "w*"}) {
        const BuiltinRow bad[] = {{"equation_2", H_NameAndValue, pattern}};
        Builtin_InstallRows(bad);
        EXPECT_NE(Builtin_Table()[Builtin_Find("equation_2")].values, H_NameAndValue) << pattern;
    }
}

}  // namespace
