// A fixture that calls builtins through the builtin table, their lists read
// by the interpreter's own reader and evaluator (text_call.h), with a scratch
// directory on the real file system.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text_call.h"
#include "builtins/builtin_args.h"
#include "host/hostsystem.h"
#include "interp/builtin_table.h"
#include "interp/lexer.h"
#include "interp/variables.h"

// A fixture whose interpreter reaches a HostSystem owned by the test, and which gives each test
// its own fresh directory under /tmp, removed again in TearDown.
class HandlerTest : public ::testing::Test {
protected:
    // INT64_MIN marks a call that gave no value, so a real result of exactly INT64_MIN reads as
    // none.
    static constexpr int64_t kNoValue = INT64_MIN;

    void SetUp() override {
        Builtins_InstallStandard();
        Interpreter_Construct(&ip);
        ip.host = &host;
        // mkdtemp rewrites the XXXXXX in the buffer itself, so on success tmpl holds the name of
        // the directory it created.
        char tmpl[] = "/tmp/qv_handlers_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        // The host pointer is cleared first, so Interpreter_Destroy sees no host; the HostSystem
        // belongs to this fixture and goes away with it.
        ip.host = nullptr;
        Interpreter_Destroy(&ip);
        std::string cmd = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    ScriptValue* Call(const char* source, std::string* rest = nullptr) {
        bool isBuiltin = false;
        ScriptValue* v = text_call::CallAt(&ip, source, &isBuiltin, rest);
        EXPECT_TRUE(isBuiltin) << source;
        return v;
    }
    ScriptValue* Call(const std::string& source, std::string* rest = nullptr) { return Call(source.c_str(), rest); }
    // The call's numeric result (kNoValue for no value); `tag` receives its tag.
    int64_t CallNum(const std::string& source, int* tag = nullptr, std::string* rest = nullptr) {
        ScriptValue* v = Call(source, rest);
        if (!v) return kNoValue;
        // The tag is written only when there is a value; on no value *tag keeps whatever the
        // caller put there.
        if (tag) *tag = v->tag;
        int64_t n = Value_ToInt64(v);
        Value_Free(v);
        return n;
    }
    std::string CallText(const std::string& source) {
        ScriptValue* v = Call(source);
        if (!v) return "<none>";
        EXPECT_EQ(v->tag, VT_STRING) << source;
        std::string s(v->text ? v->text : "", size_t(v->length));
        Value_Free(v);
        return s;
    }
    void Declare(const char* name, int tag, const std::string& init) {
        // The explicit size lets the initial value carry zero bytes, since it is not read up to a
        // terminator.
        ASSERT_NE(Interpreter_DeclareVariable(&ip, SCOPE_GLOBAL, name, tag, init.data(), int32_t(init.size())),
                  nullptr);
    }
    // The variable's bytes (string) or text.
    std::string Var(const char* name) {
        ScriptValue* v = Interpreter_LookupVariable(&ip, name);
        if (!v) return "<none>";
        // Strings come back as raw bytes; other tags go through Value_ToCString, whose buffer is
        // released with std::free.
        if (v->tag == VT_STRING) return std::string(v->text ? v->text : "", size_t(v->length));
        int32_t len = 0;
        char* t = Value_ToCString(&ip, v, &len);
        std::string s(t ? t : "", t ? size_t(len) : 0);
        std::free(t);
        return s;
    }
    // Declares the variable (when missing) as the call's type and stores the
    // call's value in it; false for no value.
    bool Set(const char* name, const std::string& call) {
        ScriptValue* v = Call(call);
        if (!v) return false;
        // A missing variable is declared empty with the result's tag first, so the assignment
        // meets a matching type; the result is freed here either way.
        if (!Interpreter_LookupVariable(&ip, name)) Declare(name, v->tag, "");
        bool ok = Interpreter_AssignVariable(&ip, name, v);
        Value_Free(v);
        return ok;
    }
    uint32_t HandleId(const char* name) {
        ScriptValue* v = Interpreter_LookupVariable(&ip, name);
        // 0 stands for a missing variable.
        return v ? v->handle : 0;
    }
    void WriteFile(const std::string& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An empty string writes nothing and leaves a zero-byte file.
        if (!bytes.empty()) {
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        }
        std::fclose(f);
    }
    std::string ReadFile(const std::string& path) {
        std::string s;
        FILE* f = std::fopen(path.c_str(), "rb");
        // The sentinel tells a missing file apart from an empty one, which returns the empty
        // string.
        if (!f) return "<missing>";
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
        return s;
    }

    Interpreter ip;
    HostSystem host;
    std::string dir;
};
