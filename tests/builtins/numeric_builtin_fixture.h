// A fixture that calls builtins through the builtin table, their lists read
// by the interpreter's own reader and evaluator (text_call.h).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text_call.h"
#include "builtins/builtin_args.h"
#include "interp/builtin_table.h"
#include "interp/lexer.h"
#include "interp/variables.h"
#include "numeric/bigfloat.h"

namespace numeric_builtins_test {

// The full text of a number, as "%f" writes a real.
inline std::string NumberText(const BigFloat& x) {
    std::vector<char> buf(70000);
    BigFloat_ToText(x, buf.data(), 10, -1);
    return buf.data();
}

class NumericBuiltinTest : public ::testing::Test {
protected:
    void SetUp() override {
        Builtins_InstallStandard();
        Interpreter_Construct(&ip);
        Builtin_SetLastError(0);
    }
    void TearDown() override {
        while (ip.returnCount > 0) Value_Free(Interpreter_PopReturnValue(&ip));
        Interpreter_Destroy(&ip);
    }

    // Calls the builtin at the start of the source; `rest` receives the text
    // left after the call.
    ScriptValue* Call(const char* source, std::string* rest = nullptr) {
        bool isBuiltin = false;
        ScriptValue* v = text_call::CallAt(&ip, source, &isBuiltin, rest);
        EXPECT_TRUE(isBuiltin) << source;
        return v;
    }
    // The call's bigfloat result as text ("<none>" for no value).
    std::string Num(const char* source) {
        ScriptValue* v = Call(source);
        if (!v) return "<none>";
        EXPECT_EQ(v->tag, VT_BIGFLOAT) << source;
        std::string s = NumberText(Value_Real(v));
        Value_Free(v);
        return s;
    }
    // The result as a double (NaN for no value).
    double Approx(const char* source) {
        std::string s = Num(source);
        return s == "<none>" ? std::nan("") : std::stod(s);
    }
    // The call's int result (INT32_MIN for no value).
    int64_t CallInt(const char* source) {
        ScriptValue* v = Call(source);
        if (!v) return INT32_MIN;
        EXPECT_EQ(v->tag, VT_INT) << source;
        int64_t n = Value_ToInt64(v);
        Value_Free(v);
        return n;
    }
    void Declare(const std::string& name, int tag, const std::string& init) {
        ASSERT_NE(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, name, tag, init.c_str(), -1), nullptr);
    }
    // A one-dimensional array of the given element texts.
    void DeclareArray(const std::string& name, int tag, const std::vector<std::string>& items) {
        for (size_t i = 0; i < items.size(); ++i) Declare(name + "[" + std::to_string(i) + "]", tag, items[i]);
        Declare(name + ".length", VT_INT, std::to_string(items.size()));
    }
    // A variable's value as text ("<none>" when it does not exist).
    std::string Var(const std::string& name) {
        ScriptValue* v = Interpreter_LookupVariable(&ip, name);
        if (!v) return "<none>";
        if (Type_IsReal(v->tag)) return NumberText(Value_Real(v));
        int32_t len = 0;
        char* t = Value_ToCString(&ip, v, &len);
        std::string s(t ? t : "", t ? size_t(len) : 0);
        std::free(t);
        return s;
    }
    // Pops the pushed result array: the size on top, then the cells.
    std::vector<std::string> PopMatrix() {
        std::vector<std::string> cells;
        if (ip.returnCount <= 0) return {"<empty>"};
        ScriptValue* size = Interpreter_PopReturnValue(&ip);
        EXPECT_EQ(size->tag, VT_INT);
        const int32_t n = Value_ToInt32(size);
        Value_Free(size);
        for (int32_t i = 0; i < n; ++i) {
            ScriptValue* v = ip.returnCount > 0 ? Interpreter_PopReturnValue(&ip) : nullptr;
            if (!v) {
                cells.push_back("<missing>");
                continue;
            }
            EXPECT_EQ(v->tag, VT_BIGFLOAT);
            cells.push_back(NumberText(Value_Real(v)));
            Value_Free(v);
        }
        return cells;
    }

    Interpreter ip;
};

}  // namespace numeric_builtins_test
