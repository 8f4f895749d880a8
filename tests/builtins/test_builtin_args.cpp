// The shared argument reader of the builtin families: which classes each
// pattern letter takes, where the cursor stands when a list is refused, and
// output names.
#include <string>

#include "handler_fixture.h"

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
        ArgList args;
        ScriptValue* out[8] = {};
        BuiltinOutputName names[2] = {};
        const bool ok = Builtin_ReadArgs(&ip, &cursor, args, pattern, out, names);
        int values = 0;
        while (values < 8 && out[values]) ++values;
        return {ok, cursor, names[0], values};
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

}  // namespace
