// The Crypt_* rows called with values, without program text: results into
// output variables, and each algorithm row given a handle of another kind,
// a freed handle and the empty handle. The values stay the caller's.
#include <cstdint>
#include <string>

#include "crypto/crypt_install.h"
#include "interp/builtin_table.h"
#include "interp/handles.h"
#include "tests/builtins/value_call_fixture.h"

namespace {

constexpr int32_t kAes = 6;
constexpr int32_t kSha1 = 3;
constexpr int32_t kEcb = 1;

class CryptValues : public ValueCallTest {
protected:
    void SetUp() override {
        Crypt_InstallBuiltins();
        ValueCallTest::SetUp();
    }
    // The first n bytes of a string variable in hex.
    std::string Hex(const char* name, size_t n) {
        const ScriptValue* v = Var(name);
        // A missing variable, one that is not a string, or one shorter than n gives "<short>". The
        // comparison then fails with readable text and nothing is read past the value.
        if (!v || v->tag != VT_STRING || size_t(v->length) < n) return "<short>";
        static const char kDigits[] = "0123456789abcdef";
        std::string h;
        for (size_t i = 0; i < n; ++i) {
            const auto b = static_cast<unsigned char>(v->text[i]);
            h += kDigits[b >> 4];
            h += kDigits[b & 15];
        }
        return h;
    }
    int64_t IntVar(const char* name) { return Value_ToInt64(Var(name)); }
};

TEST_F(CryptValues, ContextsAndAlgorithmsWriteTheirOutputVariables) {
    Declare("out", VT_STRING);
    Declare("n", VT_INT);
    Declare("back", VT_STRING);
    Owned key{Text("0123456789abcdef")}, iv{Text("fedcba9876543210")}, data{Text("The quick brown fox!")};
    Owned aes{Int(kAes)}, sixteen{Int(16)}, zero{Int(0)}, one{Int(1)}, ecb{Int(kEcb)}, twenty{Int(20)};
    Owned c{Builtin_CallWithValues(&ip, "Crypt_Init", {aes.v, key.v, sixteen.v, zero.v, iv.v})};
    ASSERT_NE(c.v, nullptr);
    // AES-128 in ECB over 20 bytes, zero-padded to 32 (openssl enc -nopad).
    EXPECT_EQ(
        Result(Builtin_CallWithValues(&ip, "Crypt_DoCipher", {c.v, ecb.v, one.v, data.v, twenty.v}, {"out", "n"})),
        "1");
    // 32, not 20: the output is rounded up to whole 16-byte blocks.
    EXPECT_EQ(IntVar("n"), 32);
    EXPECT_EQ(Hex("out", 32), "08eaec72a2775e8a412e92731f4a4a2eed9d226f07054bc7975548cb56c20606");
    // Value_Copy gives the test its own value to pass back in, apart from the variable out.
    Owned sealed{Value_Copy(Interpreter_LookupVariable(&ip, "out"))}, length{Int(32)};
    // Reset comes before deciphering on the same context. CbcChainAndDirectionLastUntilReset shows
    // that direction and chain last until a Reset.
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "Crypt_Reset", {c.v})), "none");
    EXPECT_EQ(
        Result(Builtin_CallWithValues(&ip, "Crypt_DoCipher", {c.v, ecb.v, zero.v, sealed.v, length.v}, {"back", "n"})),
        "1");
    EXPECT_EQ(Hex("back", 20), "54686520717569636b2062726f776e20666f7821");  // the text
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "Crypt_Free", {c.v})), "none");

    // SHA-1 of "abc" through an algorithm object.
    Owned sha1{Int(kSha1)}, abc{Text("abc")}, three{Int(3)};
    Owned a{Builtin_CallWithValues(&ip, "Crypt_AlgGetHandle", {sha1.v})};
    ASSERT_NE(a.v, nullptr);
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "Crypt_AlgSetInput", {a.v, abc.v, three.v})), "1");
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "Crypt_AlgDoIt", {a.v}, {"out"})), "1");
    EXPECT_EQ(Hex("out", 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "Crypt_AlgFree", {a.v})), "none");
    // The arguments are unchanged.
    EXPECT_EQ(std::string(abc.v->text, size_t(abc.v->length)), "abc");
    EXPECT_EQ(std::string(data.v->text, size_t(data.v->length)), "The quick brown fox!");
}

TEST_F(CryptValues, AlgorithmRowsTellHandleKindsApart) {
    Declare("out", VT_STRING);
    Owned aes{Int(kAes)}, key{Text("0123456789abcdef")}, sixteen{Int(16)}, zero{Int(0)}, six{Int(6)};
    Owned context{Builtin_CallWithValues(&ip, "Crypt_Init", {aes.v, key.v, sixteen.v, zero.v, key.v})};
    // An algorithm handle that is created and at once freed below, to test calls on a handle that
    // no longer holds an object.
    Owned freed{Builtin_CallWithValues(&ip, "Crypt_AlgGetHandle", {aes.v})};
    Owned empty{Value_NewHandle(VT_HANDLE, nullptr)};
    ASSERT_NE(context.v, nullptr);
    ASSERT_NE(freed.v, nullptr);
    ASSERT_EQ(Result(Builtin_CallWithValues(&ip, "Crypt_AlgFree", {freed.v})), "none");

    struct Case {
        const char* row;
        bool output;
        // The rows differ in their failure value: 0 for the setters and DoIt, -1 for GetOption,
        // none for rows that return nothing.
        const char* failure;  // the value for a freed handle (error 15)
    } cases[] = {
        {"Crypt_AlgSetKey", false, "0"},       {"Crypt_AlgSetInput", false, "0"},
        {"Crypt_AlgDoIt", true, "0"},          {"Crypt_AlgGetOption", false, "-1"},
        {"Crypt_AlgSetOption", false, "none"}, {"Crypt_AlgSetEncryptMode", false, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        auto call = [&](const ScriptValue* h) {
            // The row's argument pattern picks the argument list. "hsi" gets the key and 16, "hix"
            // gets 6 and 0, and the rest get 6.
            const std::string pattern = Builtin_Pattern(Builtin_Find(c.row));
            if (c.output) return Result(Builtin_CallWithValues(&ip, c.row, {h}, {"out"}));
            if (pattern == "hsi") return Result(Builtin_CallWithValues(&ip, c.row, {h, key.v, sixteen.v}));
            if (pattern == "hix") return Result(Builtin_CallWithValues(&ip, c.row, {h, six.v, zero.v}));
            return Result(Builtin_CallWithValues(&ip, c.row, {h, six.v}));
        };
        Builtin_SetLastError(0);
        // With a context handle every row returns none and leaves the error at 0. With a freed or
        // empty handle it returns its failure value and sets error 15.
        EXPECT_EQ(call(context.v), "none");  // a crypt context is not an algorithm
        EXPECT_EQ(Builtin_GetLastError(), 0);
        EXPECT_EQ(call(freed.v), c.failure);
        EXPECT_EQ(Builtin_GetLastError(), 15);
        // The error is cleared between calls, so the 15 checked next comes only from the empty
        // handle.
        Builtin_SetLastError(0);
        EXPECT_EQ(call(empty.v), c.failure);
        EXPECT_EQ(Builtin_GetLastError(), 15);
    }
    // The context is freed, as in the test above.
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "Crypt_Free", {context.v})), "none");
}

}  // namespace
