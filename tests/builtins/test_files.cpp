// File and directory builtins through the handler protocol, on real files and
// directories of a scratch directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

#include "builtins/format.h"
#include "handler_fixture.h"
#include "host/console.h"
#include "host/filesys.h"
#include "interp/handles.h"

namespace {

// The builtins are called with values (Builtin_CallWithValues): a variable's
// own record, or a literal made for the test; output variables by name. The
// cases about the argument list's text (what stays after a call, lists cut
// short or of the wrong classes, calls inside the arguments) read it through
// the fixture's text calls.
class FileBuiltins : public HandlerTest {
protected:
    void TearDown() override {
        for (ScriptValue* v : made_) Value_Free(v);
        made_.clear();
        HandlerTest::TearDown();
    }

    const ScriptValue* V(const char* name) { return Interpreter_LookupVariable(&ip, name); }
    const ScriptValue* V(const std::string& name) { return V(name.c_str()); }
    const ScriptValue* I(int32_t n) { return Made(Value_NewInt32(VT_INT, n)); }
    const ScriptValue* R(const char* text) { return Made(Value_NewFromText(&ip, VT_FLOAT64, text, -1)); }
    const ScriptValue* S(const std::string& text) {
        return Made(text.empty() ? Value_NewEmptyString()
                                 : Value_NewFromBuffer(&ip, VT_STRING, text.data(), int32_t(text.size())));
    }

    using Values = std::initializer_list<const ScriptValue*>;
    using Outputs = std::initializer_list<const char*>;
    // The call's numeric result (kNoValue for no value); `tag` receives its tag.
    int64_t Num(const char* name, Values values, Outputs outputs, int* tag = nullptr) {
        ScriptValue* v = Builtin_CallWithValues(&ip, name, values, outputs);
        if (!v) return kNoValue;
        if (tag) *tag = v->tag;
        const int64_t n = Value_ToInt64(v);
        Value_Free(v);
        return n;
    }
    int64_t Num(const char* name, Values values, int* tag = nullptr) { return Num(name, values, {}, tag); }
    std::string Text(const char* name, Values values) {
        ScriptValue* v = Builtin_CallWithValues(&ip, name, values);
        if (!v) return "<none>";
        EXPECT_EQ(v->tag, VT_STRING) << name;
        std::string s(v->text ? v->text : "", size_t(v->length));
        Value_Free(v);
        return s;
    }
    // Declares the variable (when missing) as the call's type and stores the
    // call's value in it; false for no value.
    bool SetTo(const char* var, const char* name, Values values) {
        ScriptValue* v = Builtin_CallWithValues(&ip, name, values);
        if (!v) return false;
        if (!Interpreter_LookupVariable(&ip, var)) Declare(var, v->tag, "");
        const bool ok = Interpreter_AssignVariable(&ip, var, v);
        Value_Free(v);
        return ok;
    }

private:
    const ScriptValue* Made(ScriptValue* v) {
        EXPECT_NE(v, nullptr);
        made_.push_back(v);
        return v;
    }
    std::vector<ScriptValue*> made_;
};

TEST_F(FileBuiltins, WriteSeekReadAndClose) {
    Declare("p", VT_STRING, Path("a.bin"));
    Declare("s", VT_STRING, "old");
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(8)}));
    int tag = 0;
    EXPECT_EQ(Num("fisfailed", {V("f")}, &tag), 0);
    EXPECT_EQ(tag, VT_BYTE);
    EXPECT_EQ(Num("fwrite", {V("f"), S("hello"), I(10)}), 5);  // count above the data's length
    EXPECT_EQ(Num("fwrite", {V("f"), S("xyz"), I(-1)}), 0);
    EXPECT_EQ(Num("fwrite", {V("f"), S(""), I(4)}), 0);
    EXPECT_EQ(Num("fwrite", {V("f"), S("!?"), I(1)}), 1);
    EXPECT_EQ(Num("ftell", {V("f")}, &tag), 6);
    EXPECT_EQ(tag, VT_INT64);
    EXPECT_EQ(Num("flength", {V("f")}, &tag), 6);
    EXPECT_EQ(tag, VT_INT64);
    EXPECT_EQ(Num("fseek", {V("f"), I(1), I(0)}), 1);
    EXPECT_EQ(Num("fseek", {V("f"), I(2), I(1)}), 3);
    EXPECT_EQ(Num("fseek", {V("f"), I(-2), I(2)}), 4);
    EXPECT_EQ(Num("fseek", {V("f"), I(0), I(7)}), -1);
    EXPECT_EQ(Num("fseek", {V("f"), I(0), I(0)}), 0);
    EXPECT_EQ(Num("fread", {V("f"), I(3)}, {"s"}, &tag), 3);
    EXPECT_EQ(tag, VT_INT);
    EXPECT_EQ(Var("s"), "hel");
    EXPECT_EQ(Num("fread", {V("f"), I(100)}, {"s"}), 3);
    EXPECT_EQ(Var("s"), "lo!");
    EXPECT_EQ(Num("fread", {V("f"), I(100)}, {"s"}), -1);  // end of file
    EXPECT_EQ(Var("s"), "");
    Declare("s", VT_STRING, "keep");
    EXPECT_EQ(Num("fread", {V("f"), I(0)}, {"s"}), -1);
    EXPECT_EQ(Var("s"), "");
    EXPECT_EQ(Num("fclose", {V("f")}, &tag), 1);
    EXPECT_EQ(tag, VT_BYTE);
    EXPECT_EQ(ReadFile(Path("a.bin")), "hello!");
}

// A string variable takes the read bytes as they are; other kinds convert them.
TEST_F(FileBuiltins, ReadIntoOtherKindsConverts) {
    WriteFile(Path("n.txt"), "1234.5");
    Declare("p", VT_STRING, Path("n.txt"));
    Declare("k", VT_INT, "7");
    Declare("r", VT_BIGFLOAT, "0");
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(1)}));
    EXPECT_EQ(Num("fread", {V("f"), I(3)}, {"k"}), 3);
    EXPECT_EQ(Var("k"), "123");
    EXPECT_EQ(Num("fseek", {V("f"), I(0), I(0)}), 0);
    EXPECT_EQ(Num("fread", {V("f"), I(100)}, {"r"}), 6);
    EXPECT_EQ(Var("r"), "1234.5");
}

TEST_F(FileBuiltins, ReadKeepsNulBytes) {
    WriteFile(Path("nul.bin"), std::string("a\0b\0", 4));
    Declare("p", VT_STRING, Path("nul.bin"));
    Declare("s", VT_STRING, "");
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(1)}));
    EXPECT_EQ(Num("fread", {V("f"), I(10)}, {"s"}), 4);
    EXPECT_EQ(Var("s"), std::string("a\0b\0", 4));
    // Counts far beyond the file read what it holds (and allocate no more).
    EXPECT_EQ(Num("fseek", {V("f"), I(1), I(0)}), 1);
    EXPECT_EQ(Num("fread", {V("f"), I(2000000000)}, {"s"}), 3);
    EXPECT_EQ(Var("s"), std::string("\0b\0", 3));
    EXPECT_EQ(Num("fread", {V("f"), I(2000000000)}, {"s"}), -1);
    EXPECT_EQ(Var("s"), "");
    EXPECT_EQ(Num("fseek", {V("f"), I(2), I(0)}), 2);
    EXPECT_EQ(Num("freadline", {V("f"), I(2147483647)}, {"s"}), 2);
    EXPECT_EQ(Var("s"), std::string("b\0", 2));
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    Declare("m", VT_STRING, Path("missing"));
    ASSERT_TRUE(SetTo("f", "fopen", {V("m"), I(1)}));
    EXPECT_EQ(Num("fread", {V("f"), I(2000000000)}, {"s"}), -1);
    EXPECT_EQ(Num("freadline", {V("f"), I(2000000000)}, {"s"}), 0);
}

TEST_F(FileBuiltins, OpenFlagsFollowTheHostRules) {
    Declare("missing", VT_STRING, Path("none.txt"));
    Declare("p", VT_STRING, Path("t.txt"));
    Declare("s", VT_STRING, "keep");
    WriteFile(Path("t.txt"), "12345");
    // Flags 0 and an existing-file open of a missing file fail with the host's -1.
    const struct {
        const char* path;
        int32_t flags;
    } opens[] = {{"p", 0}, {"missing", 1}, {"missing", 2}};
    for (const auto& open : opens) {
        const std::string call = std::string("fopen(") + open.path + ", " + std::to_string(open.flags) + ")";
        ASSERT_TRUE(SetTo("f", "fopen", {V(open.path), I(open.flags)})) << call;
        EXPECT_EQ(Num("fisfailed", {V("f")}), 1) << call;
        EXPECT_EQ(Num("fread", {V("f"), I(4)}, {"s"}), -1) << call;
        EXPECT_EQ(Var("s"), "") << call;
        EXPECT_EQ(Num("fwrite", {V("f"), S("ab"), I(2)}), -1) << call;
        EXPECT_EQ(CallNum("handletype(f);"), 4) << call;  // the object is -1, not null
        EXPECT_EQ(Num("fclose", {V("f")}), 1) << call;
    }
    // Append creates and adds at the end; create truncates.
    Declare("q", VT_STRING, Path("new.txt"));
    ASSERT_TRUE(SetTo("f", "fopen", {V("q"), I(16)}));
    EXPECT_EQ(Num("fwrite", {V("f"), S("ab"), I(2)}), 2);
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    ASSERT_TRUE(SetTo("f", "fopen", {V("q"), I(16)}));
    EXPECT_EQ(Num("fwrite", {V("f"), S("cd"), I(2)}), 2);
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    EXPECT_EQ(ReadFile(Path("new.txt")), "abcd");
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(8)}));
    EXPECT_EQ(Num("flength", {V("f")}), 0);
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    // Read-only: writes fail.
    WriteFile(Path("t.txt"), "xy");
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(1)}));
    EXPECT_EQ(Num("fwrite", {V("f"), S("ab"), I(2)}), -1);
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    EXPECT_EQ(ReadFile(Path("t.txt")), "xy");
}

TEST_F(FileBuiltins, EmptyPathGivesObjectZero) {
    Declare("s", VT_STRING, "keep");
    ASSERT_TRUE(SetTo("f", "fopen", {S(""), I(8)}));
    EXPECT_EQ(CallNum("handletype(f);"), 0);
    EXPECT_EQ(Num("fisfailed", {V("f")}), 1);
    // Object 0 is no file: nothing reads descriptor 0 or writes to it.
    EXPECT_EQ(Num("fread", {V("f"), I(4)}, {"s"}), -1);
    EXPECT_EQ(Var("s"), "");
    EXPECT_EQ(Num("fwrite", {V("f"), S("ab"), I(2)}), 0);
    EXPECT_EQ(Num("flength", {V("f")}), 0);
    EXPECT_EQ(Num("fseek", {V("f"), I(5), I(0)}), 0);
    EXPECT_EQ(Num("ftell", {V("f")}), 0);
    EXPECT_EQ(Num("freadline", {V("f"), I(10)}, {"s"}), 0);
    EXPECT_EQ(Num("ffill", {V("f"), I(65), I(10)}), 0);
    EXPECT_EQ(Num("fcopy", {V("f"), I(0), I(0), V("f")}), 0);
    EXPECT_EQ(Num("fprintf", {V("f"), S("%d"), I(5)}), 0);
    EXPECT_EQ(Num("fclose", {V("f")}), 0);
}

TEST_F(FileBuiltins, ClosedAndForeignHandles) {
    Declare("p", VT_STRING, Path("c.txt"));
    Declare("s", VT_STRING, "keep");
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(8)}));
    Declare("g", VT_HANDLE, "");
    ASSERT_TRUE(Interpreter_AssignVariable(&ip, "g", Interpreter_LookupVariable(&ip, "f")));
    const uint32_t live = Handle_LiveCount();
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    EXPECT_EQ(Handle_LiveCount(), live - 1);
    // Both copies are closed: the failure value of a file handle, no crash.
    for (const char* h : {"f", "g"}) {
        const std::string n = h;
        EXPECT_EQ(Num("fclose", {V(h)}), 0);
        EXPECT_EQ(Num("fisfailed", {V(h)}), 1);
        EXPECT_EQ(Num("fwrite", {V(h), S("ab"), I(2)}), 0);
        EXPECT_EQ(Num("fread", {V(h), I(2)}, {"s"}), -1);
        EXPECT_EQ(Num("fprintf", {V(h), S("x")}), 0);
        EXPECT_EQ(CallNum("handletype(" + n + ");"), 0);
    }
    // The empty handle, a non-handle and a handle of another kind give no value.
    Declare("e", VT_HANDLE, "");
    std::string rest;
    EXPECT_EQ(CallNum("fisfailed(e);", nullptr, &rest), kNoValue);
    EXPECT_EQ(CallNum("fclose(5);", nullptr, &rest), kNoValue);
    EXPECT_EQ(rest, ");");  // the rest of the list stays in the text
    Declare("d", VT_STRING, dir);
    ASSERT_TRUE(SetTo("h", "dopen", {V("d")}));
    EXPECT_EQ(Num("fclose", {V("h")}), kNoValue);
    EXPECT_EQ(Num("fread", {V("h"), I(2)}, {"s"}), kNoValue);
    // Read from the text, a handle of another kind is refused where it
    // stands: nothing after it is read. fprintf reads its format first.
    EXPECT_EQ(CallNum("fread(h, s, 2);", nullptr, &rest), kNoValue);
    EXPECT_EQ(rest, ", s, 2);");
    EXPECT_EQ(CallNum("fprintf(h, \"%d\", 1);", nullptr, &rest), kNoValue);
    EXPECT_EQ(rest, ", 1);");
    EXPECT_EQ(Num("dclose", {V("h")}), 1);
    // A number turned into a handle that names no record is the empty handle.
    Declare("forged", VT_HANDLE, "7fffffff");
    EXPECT_EQ(Num("fclose", {V("forged")}), kNoValue);
}

HostReadFn g_defaultRead = nullptr;
int32_t WrappedRead(void* ctx, int32_t file, void* buffer, int32_t count) {
    return g_defaultRead(ctx, file, buffer, count);
}

TEST_F(FileBuiltins, ReadLineDropsCarriageReturns) {
    WriteFile(Path("l.txt"), "ab\r\ncd\n\nlonger line\nend");
    Declare("p", VT_STRING, Path("l.txt"));
    // Once with the default read callback, once with another one (read one
    // byte per call): the same lines and the same positions.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            g_defaultRead = host.callbacks.read;
            HostSystemCallbacks cb{};
            cb.context = host.callbacks.context;
            cb.read = WrappedRead;
            HostSystem_SetCallbacks(&host, &cb);
        }
        Declare("s", VT_STRING, "keep");
        ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(1)}));
        EXPECT_EQ(Num("freadline", {V("f"), I(100)}, {"s"}), 2);
        EXPECT_EQ(Var("s"), "ab");
        EXPECT_EQ(Num("ftell", {V("f")}), 4);
        EXPECT_EQ(Num("freadline", {V("f"), I(100)}, {"s"}), 2);
        EXPECT_EQ(Var("s"), "cd");
        EXPECT_EQ(Num("freadline", {V("f"), I(100)}, {"s"}), 0);  // empty line: the variable keeps its value
        EXPECT_EQ(Var("s"), "cd");
        EXPECT_EQ(Num("freadline", {V("f"), I(6)}, {"s"}), 6);  // at most max bytes
        EXPECT_EQ(Var("s"), "longer");
        EXPECT_EQ(Num("ftell", {V("f")}), 14);
        EXPECT_EQ(Num("freadline", {V("f"), I(100)}, {"s"}), 5);
        EXPECT_EQ(Var("s"), " line");
        EXPECT_EQ(Num("freadline", {V("f"), I(0)}, {"s"}), 0);
        EXPECT_EQ(Num("freadline", {V("f"), I(100)}, {"s"}), 3);  // last line without a line feed
        EXPECT_EQ(Var("s"), "end");
        EXPECT_EQ(Num("freadline", {V("f"), I(100)}, {"s"}), 0);  // end of file
        EXPECT_EQ(Var("s"), "end");
        EXPECT_EQ(Num("fclose", {V("f")}), 1);
        // A failed open reads nothing.
        Declare("m", VT_STRING, Path("missing"));
        ASSERT_TRUE(SetTo("f", "fopen", {V("m"), I(1)}));
        EXPECT_EQ(Num("freadline", {V("f"), I(100)}, {"s"}), 0);
        EXPECT_EQ(Var("s"), "end");
    }
}

// Counts the calls of a read callback that passes them to the default one.
int32_t g_readCalls = 0;
int32_t CountingRead(void* ctx, int32_t file, void* buffer, int32_t count) {
    ++g_readCalls;
    return g_defaultRead(ctx, file, buffer, count);
}

class ReadLineInBlocks : public FileBuiltins {
protected:
    void UseCountingRead() {
        g_defaultRead = HostSystem_DefaultCallbacks(&host).read;
        g_readCalls = 0;
        HostSystemCallbacks cb{};
        cb.context = host.callbacks.context;
        cb.read = CountingRead;
        HostSystem_SetCallbacks(&host, &cb);
    }
};

// Through another read callback freadline gives exactly the lines, results
// and positions of the byte-wise host line reader, while calling the
// callback once per block instead of once per byte.
TEST_F(ReadLineInBlocks, SameLinesAsTheByteWiseReader) {
    std::string blockEdge(4095, 'e');  // CR as the last byte of the first block, LF as the first of the next
    blockEdge += "\r\nnext\n";
    const std::string contents[] = {
        "ab\r\ncd\n\nlonger line\nend",
        std::string("a\0b\r\n\0\0\n\r\rc\r", 12),
        std::string(5000, 'x') + "\r\n" + std::string(3000, 'y') + "\ntail",
        blockEdge,
        "\n\n\n",
        "",
    };
    UseCountingRead();
    Declare("p", VT_STRING, Path("lines.txt"));
    Declare("s", VT_STRING, "");
    for (size_t k = 0; k < std::size(contents); ++k) {
        const std::string& text = contents[k];
        WriteFile(Path("lines.txt"), text);
        for (int32_t max : {1, 3, 100, 10000}) {
            SCOPED_TRACE(testing::Message() << "content " << k << ", max " << max);
            HostSystem reference;
            const int32_t rf = HostSystem_OpenFile(&reference, Path("lines.txt").c_str(), HOST_OPEN_READ);
            ASSERT_GE(rf, 0);
            ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(1)}));
            g_readCalls = 0;
            std::vector<char> buf(size_t(max) + 1);
            int lines = 0;
            for (;;) {
                const bool atEnd = HostSystem_TellFile(&reference, rf) >= int64_t(text.size());
                const int32_t want = HostSystem_ReadLine(&reference, rf, buf.data(), max);
                Declare("s", VT_STRING, "");
                ASSERT_EQ(Num("freadline", {V("f"), I(max)}, {"s"}), want);
                EXPECT_EQ(Var("s"), std::string(buf.data(), size_t(want)));
                EXPECT_EQ(Num("ftell", {V("f")}), HostSystem_TellFile(&reference, rf));
                if (atEnd) break;
                ++lines;
            }
            // Far fewer callback calls than bytes: a block per call.
            EXPECT_LE(g_readCalls, lines + int32_t(text.size() / 4096) + 2);
            EXPECT_EQ(Num("fclose", {V("f")}), 1);
            HostSystem_CloseFile(&reference, rf);
        }
    }
}

// The bytes read after a line are the file's next bytes for every builtin:
// fread, ftell and fseek see the script's position, and writes land there.
TEST_F(ReadLineInBlocks, OtherBuiltinsSeeTheScriptsPosition) {
    UseCountingRead();
    WriteFile(Path("rw.txt"), "one\ntwo\nthree\n");
    Declare("p", VT_STRING, Path("rw.txt"));
    Declare("q", VT_STRING, Path("copy.txt"));
    Declare("s", VT_STRING, "");
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(2)}));
    ASSERT_TRUE(SetTo("g", "fopen", {V("q"), I(8)}));
    struct Step {
        const char* call;
        std::function<int64_t()> run;
        int64_t result;
        const char* s;  // what s then holds (null: not checked)
    };
    const Step steps[] = {
        {"freadline(f, s, 100)",
         [&] {
             return Num("freadline", {V("f"), I(100)}, {"s"});
         },
         3, "one"},
        {"fread(f, s, 2)",
         [&] {
             return Num("fread", {V("f"), I(2)}, {"s"});
         },
         2, "tw"},
        {"ftell(f)", [&] { return Num("ftell", {V("f")}); }, 6, nullptr},
        {"fseek(f, 0, 1)",
         [&] {
             return Num("fseek", {V("f"), I(0), I(1)});
         },
         6, nullptr},
        {"freadline(f, s, 100)",
         [&] {
             return Num("freadline", {V("f"), I(100)}, {"s"});
         },
         1, "o"},
        // A read beyond the kept bytes continues from the file.
        {"freadline(f, s, 2)",
         [&] {
             return Num("freadline", {V("f"), I(2)}, {"s"});
         },
         2, "th"},
        {"fread(f, s, 100)",
         [&] {
             return Num("fread", {V("f"), I(100)}, {"s"});
         },
         4, "ree\n"},
        // Writes land at the script's position.
        {"fseek(f, 0, 0)",
         [&] {
             return Num("fseek", {V("f"), I(0), I(0)});
         },
         0, nullptr},
        {"freadline(f, s, 100)",
         [&] {
             return Num("freadline", {V("f"), I(100)}, {"s"});
         },
         3, "one"},
        {"fwrite(f, \"TWO\", 3)",
         [&] {
             return Num("fwrite", {V("f"), S("TWO"), I(3)});
         },
         3, nullptr},
        {"freadline(f, s, 100)",
         [&] {
             return Num("freadline", {V("f"), I(100)}, {"s"});
         },
         0, "one"},  // the line feed after "TWO"
        {"freadline(f, s, 100)",
         [&] {
             return Num("freadline", {V("f"), I(100)}, {"s"});
         },
         5, "three"},
        {"fseek(f, 0, 0)",
         [&] {
             return Num("fseek", {V("f"), I(0), I(0)});
         },
         0, nullptr},
        {"freadline(f, s, 100)",
         [&] {
             return Num("freadline", {V("f"), I(100)}, {"s"});
         },
         3, "one"},
        {"ffill(f, 42, 2)",
         [&] {
             return Num("ffill", {V("f"), I(42), I(2)});
         },
         2, nullptr},
        {"fseek(f, 0, 0)",
         [&] {
             return Num("fseek", {V("f"), I(0), I(0)});
         },
         0, nullptr},
        {"freadline(f, s, 100)",
         [&] {
             return Num("freadline", {V("f"), I(100)}, {"s"});
         },
         3, "one"},
        {"freadline(f, s, 2)",
         [&] {
             return Num("freadline", {V("f"), I(2)}, {"s"});
         },
         2, "**"},
        {"fprintf(f, \"%s\", \"<>\")",
         [&] {
             return Num("fprintf", {V("f"), S("%s"), S("<>")});
         },
         2, nullptr},
        // fcopy copies from the script's position to the end.
        {"fseek(f, 0, 0)",
         [&] {
             return Num("fseek", {V("f"), I(0), I(0)});
         },
         0, nullptr},
        {"freadline(f, s, 100)",
         [&] {
             return Num("freadline", {V("f"), I(100)}, {"s"});
         },
         3, "one"},
        {"fcopy(f, 0, 0, g)",
         [&] {
             return Num("fcopy", {V("f"), I(0), I(0), V("g")});
         },
         10, nullptr},
        {"fclose(g)", [&] { return Num("fclose", {V("g")}); }, 1, nullptr},
        {"fclose(f)", [&] { return Num("fclose", {V("f")}); }, 1, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.call);
        EXPECT_EQ(step.run(), step.result);
        if (step.s) {
            EXPECT_EQ(Var("s"), step.s);
        }
    }
    EXPECT_EQ(ReadFile(Path("rw.txt")), "one\n**<>three\n");
    EXPECT_EQ(ReadFile(Path("copy.txt")), "**<>three\n");
}

// A FIFO cannot seek: its lines are read in blocks too, and what follows the
// last line is handed to fread without waiting for more.
TEST_F(ReadLineInBlocks, FifoLinesThenTheRest) {
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // never waits for a reader
    ASSERT_GE(writer, 0);
    const std::string data = "l1\nl2\r\nrest";
    ASSERT_EQ(write(writer, data.data(), data.size()), ssize_t(data.size()));
    Declare("p", VT_STRING, fifo);
    Declare("s", VT_STRING, "");
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(1)}));
    close(writer);  // the FIFO ends after the bytes written
    EXPECT_EQ(Num("freadline", {V("f"), I(100)}, {"s"}), 2);
    EXPECT_EQ(Var("s"), "l1");
    EXPECT_EQ(Num("freadline", {V("f"), I(100)}, {"s"}), 2);
    EXPECT_EQ(Var("s"), "l2");
    EXPECT_EQ(Num("fread", {V("f"), I(100)}, {"s"}), 4);
    EXPECT_EQ(Var("s"), "rest");
    EXPECT_EQ(Num("fread", {V("f"), I(100)}, {"s"}), -1);
    EXPECT_EQ(Num("freadline", {V("f"), I(100)}, {"s"}), 0);
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
}

TEST_F(FileBuiltins, FprintfWritesThroughTheFormatEngine) {
    Declare("p", VT_STRING, Path("fmt.txt"));
    Declare("i", VT_INT, "255");
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(8)}));
    std::string rest;
    EXPECT_EQ(CallNum("fprintf(f, \"%d %x [%s]\\n\", 12, i, \"ab\");", nullptr, &rest), 11);
    EXPECT_EQ(rest, ";");
    // More conversions than arguments: the call's ")" ends the arguments.
    EXPECT_EQ(CallNum("fprintf(f, \"%d-%d\", 7); fclose(f);", nullptr, &rest), 0);
    EXPECT_EQ(rest, "; fclose(f);");
    // An empty format skips its arguments and writes nothing.
    EXPECT_EQ(CallNum("fprintf(f, \"\", 1, 2) + 1;", nullptr, &rest), 0);
    EXPECT_EQ(rest, " + 1;");
    EXPECT_EQ(Num("fprintf", {V("f"), I(5)}), kNoValue);
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    EXPECT_EQ(ReadFile(Path("fmt.txt")), "12 FF [ab]\n7-");
}

TEST_F(FileBuiltins, FprintfCountsEachFailedPiece) {
    // A read-only file: every piece fails and counts -1, as without buffering.
    WriteFile(Path("ro.txt"), "");
    Declare("p", VT_STRING, Path("ro.txt"));
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(1)}));
    EXPECT_EQ(Num("fprintf", {V("f"), S("ab%d%s"), I(42), S("xyz")}), -4);
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
}

// A device that takes at most `room` bytes in all: a write beyond it takes
// what is left, a write when nothing is left fails.
struct LimitedDevice {
    int32_t room = 0;
    std::string taken;
};
LimitedDevice* g_device = nullptr;
int32_t LimitedWrite(void*, int32_t, const void* buffer, int32_t count) {
    const int32_t n = std::min(count, g_device->room);
    if (n <= 0) return -1;
    g_device->taken.append(static_cast<const char*>(buffer), size_t(n));
    g_device->room -= n;
    return n;
}

class FixedArgs : public FormatArgSource {
public:
    explicit FixedArgs(const std::string& text) : text_(text), number_(BigFloat_Parse("12345", 10)) {}
    bool Next(FormatArg* arg) override {
        if (i_++ == 0) {
            arg->tag = VT_STRING;
            arg->bytes = text_.data();
            arg->length = int32_t(text_.size());
        } else {
            arg->tag = VT_INT;
            arg->number = &number_;
        }
        return true;
    }

private:
    std::string text_;
    BigFloat number_;
    int i_ = 0;
};

TEST_F(FileBuiltins, FprintfBufferGivesThePieceByPieceResult) {
    HostSystemCallbacks cb{};
    cb.context = host.callbacks.context;
    cb.write = LimitedWrite;
    HostSystem_SetCallbacks(&host, &cb);
    const std::string text(1000, 'q');
    Declare("s", VT_STRING, text);
    Declare("p", VT_STRING, Path("unused.txt"));
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(8)}));
    const char* format = "ab%sc%dxyz";
    for (int32_t room : {0, 1, 2, 3, 500, 1002, 1003, 1004, 1008, 1009, 1010, 1011, 1012, 5000}) {
        SCOPED_TRACE(room);
        LimitedDevice plain{room, {}};
        g_device = &plain;
        FixedArgs args(text);
        FileSinkContext ctx{0, &host};
        const int32_t expected = Format_Write(&args, format, 10, Fprintf_FileSink, &ctx);
        LimitedDevice buffered{room, {}};
        g_device = &buffered;
        EXPECT_EQ(Num("fprintf", {V("f"), S("ab%sc%dxyz"), V("s"), I(12345)}), expected);
        EXPECT_EQ(buffered.taken, plain.taken);
    }
    g_device = nullptr;
    HostSystem_SetCallbacks(&host, &cb);
}

// A file closed while fprintf evaluates its arguments: the collected output
// must not go to the file that received the closed file's descriptor.
TEST_F(FileBuiltins, FprintfNeverWritesThroughAReusedDescriptor) {
    Declare("p", VT_STRING, Path("closed.txt"));
    Declare("q", VT_STRING, Path("other.txt"));
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(8)}));
    EXPECT_EQ(CallNum("fprintf(f, \"%s%d%d\", \"abc\", fclose(f), fisfailed(fopen(q, 8)));"), -3);
    EXPECT_EQ(ReadFile(Path("closed.txt")), "");
    EXPECT_EQ(ReadFile(Path("other.txt")), "");
}

TEST_F(FileBuiltins, FprintfLargeOutput) {
    Declare("p", VT_STRING, Path("big.txt"));
    const std::string chunk(1000, 'q');
    Declare("s", VT_STRING, chunk);
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(8)}));
    std::string format;
    for (int i = 0; i < 100; ++i) format += "%s";
    std::string call = "fprintf(f, \"" + format + "\"";
    for (int i = 0; i < 100; ++i) call += ", s";
    call += ");";
    EXPECT_EQ(CallNum(call), 100000);
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    EXPECT_EQ(ReadFile(Path("big.txt")).size(), 100000u);
}

// Records the sizes of the writes on their way to the default callback.
struct WriteLog {
    HostWriteFn inner;
    void* innerContext;
    std::vector<int32_t> sizes;
    int32_t failAfter = -1;  // writes allowed before every later write fails
};
WriteLog* g_log = nullptr;
int32_t LoggingWrite(void*, int32_t file, const void* buffer, int32_t count) {
    g_log->sizes.push_back(count);
    if (g_log->failAfter >= 0 && int32_t(g_log->sizes.size()) > g_log->failAfter) return -1;
    return g_log->inner(g_log->innerContext, file, buffer, count);
}

TEST_F(FileBuiltins, FfillWritesChunksOf4096) {
    WriteLog log{host.callbacks.write, host.callbacks.context, {}};
    g_log = &log;
    HostSystemCallbacks cb{};
    cb.context = host.callbacks.context;
    cb.write = LoggingWrite;
    HostSystem_SetCallbacks(&host, &cb);

    Declare("p", VT_STRING, Path("fill.bin"));
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(8)}));
    int tag = 0;
    EXPECT_EQ(Num("ffill", {V("f"), I(321), I(10000)}, &tag), 10000);  // 0x141 fills with 0x41
    EXPECT_EQ(tag, VT_INT64);
    EXPECT_EQ(log.sizes, (std::vector<int32_t>{4096, 4096, 1808}));
    EXPECT_EQ(Num("ffill", {V("f"), I(0), I(0)}), 0);
    EXPECT_EQ(Num("ffill", {V("f"), I(0), I(-5)}), 0);
    EXPECT_EQ(log.sizes.size(), 3u);
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    EXPECT_EQ(ReadFile(Path("fill.bin")), std::string(10000, 'A'));

    // A failing write ends the fill with what was written.
    log.sizes.clear();
    log.failAfter = 1;
    ASSERT_TRUE(SetTo("f", "fopen", {V("p"), I(8)}));
    EXPECT_EQ(Num("ffill", {V("f"), I(66), I(10000)}), 4096);
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    g_log = nullptr;
}

TEST_F(FileBuiltins, FcopyCopiesRangesInChunks) {
    std::string data;
    for (int i = 0; i < 12000; ++i) data.push_back(char('a' + i % 26));
    WriteFile(Path("src.bin"), data);
    Declare("sp", VT_STRING, Path("src.bin"));
    Declare("tp", VT_STRING, Path("dst.bin"));
    ASSERT_TRUE(SetTo("src", "fopen", {V("sp"), I(1)}));
    ASSERT_TRUE(SetTo("dst", "fopen", {V("tp"), I(8)}));
    // Offset 7000, length 10000 from a 5000-byte remainder: 5000 bytes.
    int tag = 0;
    EXPECT_EQ(Num("fcopy", {V("src"), I(7000), I(10000), V("dst")}, &tag), 5000);
    EXPECT_EQ(tag, VT_INT64);
    // Offset 0 and length 0: from the current position to the end.
    EXPECT_EQ(Num("fseek", {V("src"), I(11990), I(0)}), 11990);
    EXPECT_EQ(Num("fcopy", {V("src"), I(0), I(0), V("dst")}), 10);
    EXPECT_EQ(Num("fcopy", {V("src"), I(0), I(0), V("dst")}), 0);  // at the end: nothing
    // A real length and offset are taken as integers.
    EXPECT_EQ(Num("fcopy", {V("src"), R("1.9"), R("3.7"), V("dst")}), 3);
    EXPECT_EQ(Num("fcopy", {V("src"), S("1"), I(3), V("dst")}), kNoValue);
    EXPECT_EQ(Num("fclose", {V("dst")}), 1);
    EXPECT_EQ(ReadFile(Path("dst.bin")), data.substr(7000) + data.substr(11990) + data.substr(1, 3));

    // A copy into a file that cannot be written reports the failure.
    Declare("rp", VT_STRING, Path("ro.bin"));
    WriteFile(Path("ro.bin"), "");
    ASSERT_TRUE(SetTo("ro", "fopen", {V("rp"), I(1)}));
    EXPECT_EQ(Num("fcopy", {V("src"), I(1), I(100), V("ro")}), -1);
    EXPECT_EQ(Num("fclose", {V("ro")}), 1);
    EXPECT_EQ(Num("fclose", {V("src")}), 1);
}

TEST_F(FileBuiltins, DirectoryListingWithWildcards) {
    WriteFile(Path("a.txt"), "1");
    WriteFile(Path("b.txt"), "22");
    WriteFile(Path("c.dat"), "333");
    ASSERT_EQ(mkdir(Path("sub.txt").c_str(), 0755), 0);
    Declare("pat", VT_STRING, dir + "/*.txt");
    Declare("e", VT_HANDLE, "");
    ASSERT_TRUE(SetTo("d", "dopen", {V("pat")}));
    EXPECT_EQ(Num("disfailed", {V("d")}), 0);
    std::set<std::string> names;
    int guard = 0;
    while (Num("dnextentry", {V("d")}, {"e"}) == 1 && ++guard < 10) {
        const std::string name = Text("dentryfilename", {V("e")});
        names.insert(name);
        EXPECT_EQ(Text("dentryfullpath", {V("e")}), dir + "/" + name);
        int tag = 0;
        const int64_t type = Num("dentryfiletype", {V("e")}, &tag);
        EXPECT_EQ(tag, VT_UINT32);
        EXPECT_EQ(type, name == "sub.txt" ? 0 : 1) << name;
        if (name == "b.txt") {
            EXPECT_EQ(Num("dentryfilesize", {V("e")}), 2);
        }
        EXPECT_EQ(Num("dentryclose", {V("e")}), 1);
        EXPECT_EQ(Num("dentryclose", {V("e")}), 0);  // already closed
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt", "sub.txt"}));
    // After the last entry: 0 and an all-zero entry handle.
    EXPECT_EQ(Num("dnextentry", {V("d")}, {"e"}), 0);
    EXPECT_EQ(CallNum("handletype(e);"), 6);
    EXPECT_EQ(Text("dentryfilename", {V("e")}), "");
    EXPECT_EQ(Num("dentryfiletype", {V("e")}), 0);
    EXPECT_EQ(Num("dentryclose", {V("e")}), 1);
    // A closed entry handle reads as one without an entry record.
    EXPECT_EQ(Text("dentryfullpath", {V("e")}), "");
    EXPECT_EQ(Num("dentryfilesize", {V("e")}), 0);
    EXPECT_EQ(Num("dentryfilemtime", {V("e")}), 0);
    EXPECT_EQ(Num("dentryfiletype", {V("e")}), 4294967295);
    // An entry outlives its listing; closing twice gives the failure value.
    EXPECT_EQ(Num("dnextentry", {V("d")}, {"e"}), 0);
    EXPECT_EQ(Num("dentryclose", {V("e")}), 1);
    EXPECT_EQ(Num("dclose", {V("d")}), 1);
    EXPECT_EQ(Num("dclose", {V("d")}), 1);
    EXPECT_EQ(Num("disfailed", {V("d")}), 1);
    EXPECT_EQ(Num("dnextentry", {V("d")}, {"e"}), 0);
    // A plain path lists that item alone.
    Declare("one", VT_STRING, Path("c.dat"));
    ASSERT_TRUE(SetTo("d", "dopen", {V("one")}));
    EXPECT_EQ(Num("dnextentry", {V("d")}, {"e"}), 1);
    EXPECT_EQ(Text("dentryfilename", {V("e")}), "c.dat");
    EXPECT_EQ(Num("dentryclose", {V("e")}), 1);
    EXPECT_EQ(Num("dnextentry", {V("d")}, {"e"}), 0);
    EXPECT_EQ(Num("dentryclose", {V("e")}), 1);
    EXPECT_EQ(Num("dclose", {V("d")}), 1);
}

TEST_F(FileBuiltins, FailedListings) {
    Declare("e", VT_HANDLE, "");
    ASSERT_TRUE(SetTo("d", "dopen", {S("")}));
    EXPECT_EQ(Num("disfailed", {V("d")}), 1);
    EXPECT_EQ(CallNum("handletype(d);"), 0);
    EXPECT_EQ(Num("dnextentry", {V("d")}, {"e"}), 0);
    EXPECT_EQ(HandleId("e"), 0u);  // the variable is not touched
    EXPECT_EQ(Num("dclose", {V("d")}), 1);
    // A pattern without matches lists nothing.
    Declare("pat", VT_STRING, dir + "/*.none");
    ASSERT_TRUE(SetTo("d", "dopen", {V("pat")}));
    EXPECT_EQ(Num("dnextentry", {V("d")}, {"e"}), 0);
    EXPECT_EQ(Num("dentryclose", {V("e")}), 1);
    EXPECT_EQ(Num("dclose", {V("d")}), 1);
    // An entry variable that does not exist: no entry is leaked.
    ASSERT_TRUE(SetTo("d", "dopen", {V("pat")}));
    const uint32_t live = Handle_LiveCount();
    EXPECT_EQ(Num("dnextentry", {V("d")}, {"nosuch"}), 0);
    EXPECT_EQ(Handle_LiveCount(), live);
    EXPECT_EQ(CallNum("dnextentry(d, \"e\");"), kNoValue);
    EXPECT_EQ(Num("dclose", {V("d")}), 1);
}

TEST_F(FileBuiltins, StatDescribesOnePath) {
    WriteFile(Path("s.txt"), "12345");
    struct stat st {};
    ASSERT_EQ(::stat(Path("s.txt").c_str(), &st), 0);
    Declare("p", VT_STRING, Path("s.txt"));
    Declare("d", VT_STRING, dir);
    Declare("m", VT_STRING, Path("missing"));
    Declare("e", VT_HANDLE, "");
    int tag = 0;
    EXPECT_EQ(Num("stat", {V("p")}, {"e"}, &tag), 1);
    EXPECT_EQ(tag, VT_BYTE);
    EXPECT_EQ(Num("dentryfiletype", {V("e")}), 1);
    EXPECT_EQ(Num("dentryfilesize", {V("e")}), 5);
    EXPECT_EQ(Text("dentryfilename", {V("e")}), "s.txt");
    // Times are fourteen-digit local Timestamps.
    const int64_t mtime = Num("dentryfilemtime", {V("e")}, &tag);
    EXPECT_EQ(tag, VT_INT64);
    EXPECT_EQ(uint64_t(mtime), Timestamp_FromTime(st.st_mtime));
    for (const char* call : {"dentryfilectime", "dentryfileatime", "dentryfilemtime"}) {
        const int64_t t = Num(call, {V("e")});
        EXPECT_GE(t, 19700101000000) << call;
        EXPECT_LT(t, 99991231235960) << call;
    }
    std::tm tm{};
    const std::time_t mt = st.st_mtime;
    localtime_r(&mt, &tm);
    EXPECT_EQ(mtime / 10000000000, tm.tm_year + 1900);
    EXPECT_EQ(Num("dentryclose", {V("e")}), 1);
    EXPECT_EQ(Num("stat", {V("d")}, {"e"}), 1);
    EXPECT_EQ(Num("dentryfiletype", {V("e")}), 0);
    EXPECT_EQ(Num("dentryclose", {V("e")}), 1);
    // A missing path: 0, and the handle is assigned all the same.
    EXPECT_EQ(Num("stat", {V("m")}, {"e"}), 0);
    EXPECT_EQ(CallNum("handletype(e);"), 6);
    EXPECT_EQ(Num("dentryclose", {V("e")}), 1);
    Declare("e2", VT_HANDLE, "");
    EXPECT_EQ(Num("stat", {S("")}, {"e2"}), 0);
    EXPECT_EQ(HandleId("e2"), 0u);
}

TEST_F(FileBuiltins, MakeRemoveChangeAndUnlink) {
    Declare("d", VT_STRING, Path("nd"));
    Declare("f", VT_STRING, Path("nd/x.txt"));
    int tag = 0;
    EXPECT_EQ(Num("mkdir", {V("d")}, &tag), 1);
    EXPECT_EQ(tag, VT_BYTE);
    EXPECT_EQ(Num("mkdir", {V("d")}), 1);  // already there: the host counts it as made
    WriteFile(Path("nd/x.txt"), "x");
    EXPECT_EQ(Num("rmdir", {V("d")}), 0);  // not empty
    EXPECT_EQ(Num("unlink", {V("f")}), 1);
    EXPECT_EQ(Num("unlink", {V("f")}), 0);
    EXPECT_EQ(Num("rmdir", {V("d")}), 1);
    struct stat st {};
    EXPECT_NE(::stat(Path("nd").c_str(), &st), 0);
    for (const char* call : {"mkdir", "rmdir", "unlink", "chdir"}) EXPECT_EQ(Num(call, {S("")}), 0) << call;
    EXPECT_EQ(Num("mkdir", {I(5)}), kNoValue);

    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    Declare("t", VT_STRING, dir);
    EXPECT_EQ(Num("chdir", {V("t")}), 1);
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    char real[4096];
    ASSERT_NE(realpath(dir.c_str(), real), nullptr);
    EXPECT_STREQ(now, real);
    Declare("b", VT_STRING, before);
    EXPECT_EQ(Num("chdir", {V("b")}), 1);
}

}  // namespace

namespace {

// Every builtin of the families with argument lists cut short, of the wrong
// classes, of every kind of handle and with extreme numbers: each call ends,
// with or without a value, and never touches memory it should not.
TEST_F(FileBuiltins, MalformedArgumentListsEndSafely) {
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    WriteFile(Path("j.txt"), "line one\nline two\n");
    Declare("s", VT_STRING, Path("junk"));
    Declare("t", VT_STRING, Path("j.txt"));
    Declare("n", VT_INT, "7");
    Declare("big", VT_INT64, "9223372036854775807");
    Declare("e", VT_HANDLE, "");
    ASSERT_TRUE(SetTo("f", "fopen", {V("t"), I(2)}));
    ASSERT_TRUE(SetTo("d", "dopen", {V("t")}));
    ASSERT_TRUE(Set("h", "QVPattern_RegCompile(\"(l)(i)\", 0, 3);"));
    ASSERT_EQ(Num("stat", {V("t")}, {"e"}), 1);

    const char* names[] = {"fopen",
                           "fisfailed",
                           "fclose",
                           "fread",
                           "fwrite",
                           "flength",
                           "fseek",
                           "ftell",
                           "fprintf",
                           "freadline",
                           "fcopy",
                           "ffill",
                           "dopen",
                           "disfailed",
                           "dclose",
                           "dnextentry",
                           "dentryclose",
                           "dentryfullpath",
                           "dentryfilename",
                           "dentryfilesize",
                           "dentryfilectime",
                           "dentryfileatime",
                           "dentryfilemtime",
                           "dentryfiletype",
                           "mkdir",
                           "rmdir",
                           "unlink",
                           "stat",
                           "chdir",
                           "QVPattern_RegCompile",
                           "QVPattern_IsRegMatched",
                           "QVPattern_RegGetSubString",
                           "QVPattern_RegClose"};
    const char* lists[] = {"",
                           "(",
                           ")",
                           "()",
                           "(;",
                           "(s",
                           "(f",
                           "(f,",
                           "(f, s",
                           "(f, s, 5",
                           "(n, n, n, n)",
                           "(s, s, s, s, s)",
                           "(f, n, n, f)",
                           "(f, -5, -9, f)",
                           "(d, e)",
                           "(e, e)",
                           "(h, t, 1, s)",
                           "(h, t, -1, s)",
                           "(h, \"\", -5, -7)",
                           "(h, t, 2147483647, 2147483647)",
                           "(f, \"%d %s %x %\", s)",
                           "(\"\", 0, 0)",
                           "(f, s, -2147483648)",
                           "(f, big, big, f)",
                           "(f, 0, big)",
                           "(f, s, 100)",
                           "(t, 0, -1)",
                           "(s, 1)",
                           "(f, f, f, f, f, f, f, f, f, f)"};
    for (const char* name : names) {
        for (const char* list : lists) {
            // A fill of 2^63 bytes is what it asks for: not here.
            if (std::string(name) == "ffill" && std::strstr(list, "big")) continue;
            const std::string call = std::string(name) + list + ";";
            Value_Free(Call(call));
        }
        // Handles closed by the calls above are made again for the next name.
        if (CallNum("handletype(f);") != 4) {
            ASSERT_TRUE(SetTo("f", "fopen", {V("t"), I(2)}));
        }
        if (CallNum("handletype(d);") != 5) {
            ASSERT_TRUE(SetTo("d", "dopen", {V("t")}));
        }
        if (CallNum("handletype(h);") != 12) {
            ASSERT_TRUE(Set("h", "QVPattern_RegCompile(\"(l)(i)\", 0, 3);"));
        }
        if (CallNum("handletype(e);") != 6) {
            ASSERT_EQ(Num("stat", {V("t")}, {"e"}), 1);
        }
    }
    EXPECT_EQ(Num("fclose", {V("f")}), 1);
    EXPECT_EQ(Num("dclose", {V("d")}), 1);
    EXPECT_EQ(Num("dentryclose", {V("e")}), 1);
    Call("QVPattern_RegClose(h);");
    ASSERT_EQ(chdir(before), 0);
}

}  // namespace
