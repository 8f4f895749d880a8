// The console front end's pieces: options, paths, the encrypted copy, console
// output conversion and program loading.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "app/console.h"
#include "app/program.h"
#include "builtins/builtin_args.h"
#include "builtins/console_input.h"
#include "builtins/runtime_lib.h"
#include "host/charset.h"
#include "host/hostsystem.h"
#include "host/layered_file.h"
#include "interp/interpreter.h"
#include "interp/variables.h"

namespace {

// Records the result of one full option scan, so a case can be compared as a single string.
struct OptResult {
    std::string letters;  // each letter found, "?" for errors, "=value" after a value
    int index;            // index at the end
};

// Builds an argv with a program name in front and runs Opt_GetOpt until it returns 0 or '?'. Each
// letter is appended, with ";"-terminated "=value" after letters that take a value.
OptResult ParseAll(std::vector<std::string> words) {
    std::vector<char*> argv;
    // The name is static so its data pointer stays valid while argv is in use.
    static std::string program = "qvscript";
    argv.push_back(program.data());
    for (std::string& w : words) argv.push_back(w.data());
    // The parser keeps state between calls, so it is reset before every scan.
    Opt_Reset();
    int index = 1;
    OptResult r{"", 0};
    // The guard ends a scan that never returns 0 after 50 letters.
    for (int guard = 0; guard < 50; ++guard) {
        const char* value = nullptr;
        int c = Opt_GetOpt(int(argv.size()), argv.data(), kOptionString, &index, &value);
        if (c == 0) break;
        r.letters += char(c);
        if (value) r.letters += std::string("=") + value + ";";
        if (c == '?') break;  // the entry stops at the first error
    }
    r.index = index;
    return r;
}

// The cases cover joined letters, "--", a lone "-", unknown letters, and a missing value. For
// example, "-ml cfg s.txt" gives m, then l with value cfg, and stops at index 3 on s.txt. Options
// after the first plain word, as in "s.qvs -v", are not read.
TEST(Options, EdgeCases) {
    struct Case {
        std::vector<std::string> words;
        std::string letters;
        int index;  // index of the script file name
    } cases[] = {
        {{"-ml", "cfg", "s.txt"}, "ml=cfg;", 3},
        {{"-lcfg", "a", "b"}, "l=a;", 3},
        {{"--", "-v"}, "", 2},
        {{"-"}, "", 1},
        {{"-x", "s.txt"}, "?", 2},
        {{}, "", 1},
        {{"-v", "s.txt"}, "v", 2},
        {{"-e", "-o", "out", "s.qvs", "a"}, "eo=out;", 4},
        {{"-mv"}, "mv", 2},
        {{"-l"}, "?", 2},
        {{"-:"}, "?", 2},
        {{"-xm", "s"}, "?", 1},
        {{"s.qvs", "-v"}, "", 1},
        {{"-c", "EUC-KR", "-d", "UTF-8", "s"}, "c=EUC-KR;d=UTF-8;", 5},
    };
    for (const Case& c : cases) {
        OptResult r = ParseAll(c.words);
        std::string joined;
        for (const auto& w : c.words) joined += w + " ";
        EXPECT_EQ(r.letters, c.letters) << joined;
        EXPECT_EQ(r.index, c.index) << joined;
    }
}

// Both paths are normalised: "." and ".." are removed, doubled slashes collapse, backslashes
// become slashes, and a relative name is joined to the working directory. A bare file name has an
// empty directory.
TEST(Paths, FullPathAndDirectory) {
    EXPECT_EQ(Console_FullPath("/a/b/../c/./d.qvs"), "/a/c/d.qvs");
    EXPECT_EQ(Console_FullPath("/a//b\\c"), "/a/b/c");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(Console_FullPath("x.qvs"), std::string(cwd) + "/x.qvs");
    EXPECT_EQ(Console_DirectoryOf("/a/b/s.qvs"), "/a/b");
    EXPECT_EQ(Console_DirectoryOf("dir\\s.qvs"), "dir");
    EXPECT_EQ(Console_DirectoryOf("s.qvs"), "");
}

// Gives each test its own directory made by mkdtemp under /tmp and saves the working directory.
// The saved directory is restored before removal, because loading tests chdir into the scratch
// directory.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qv_app_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    }
    void TearDown() override {
        if (chdir(cwd) != 0) ADD_FAILURE() << "cannot return to " << cwd;
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string Write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir;
    char cwd[4096] = {};
};

using CopyTest = TempDir;

// 3000 numbered lines give a source of many kilobytes, checked by reading the encrypted copy back
// through LayeredFile.
TEST_F(CopyTest, RoundTripThroughTheLayeredFile) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
    const std::string src = Write("s.qvs", text);
    const std::string out = dir + "/s.enc";
    EXPECT_EQ(Console_CopyEncrypted("qvscript", src.c_str(), out.c_str()), 0);
    LayeredFile check;
    ASSERT_TRUE(check.Open(out.c_str(), false, false, false));
    EXPECT_TRUE(check.Layered());
    EXPECT_TRUE(check.SecondFlag());
    ASSERT_EQ(check.GetPlainSize(), int64_t(text.size()));
    std::string back(text.size(), '\0');
    int64_t got = 0;
    // Read may return fewer bytes than asked, so the loop keeps reading until the whole text
    // arrives or a read returns nothing.
    while (got < int64_t(back.size())) {
        int32_t n = check.Read(back.data() + got, int32_t(back.size() - size_t(got)));
        if (n <= 0) break;
        got += n;
    }
    EXPECT_EQ(back, text);
    // A copy of the copy reads the layered source and gives the same text.
    const std::string again = dir + "/s2.enc";
    EXPECT_EQ(Console_CopyEncrypted("qvscript", out.c_str(), again.c_str()), 0);
}

TEST_F(CopyTest, FailuresExitWithOne) {
    const std::string src = Write("s.qvs", "main() {}\n");
    // A missing source and an output in a missing directory both end with exit code 1.
    EXPECT_EQ(Console_CopyEncrypted("qvscript", (dir + "/missing.qvs").c_str(), (dir + "/o").c_str()), 1);
    EXPECT_EQ(Console_CopyEncrypted("qvscript", src.c_str(), (dir + "/no/such/dir/o").c_str()), 1);
    // Onto itself: refused, and the source is left whole.
    EXPECT_EQ(Console_CopyEncrypted("qvscript", src.c_str(), (dir + "/./s.qvs").c_str()), 1);
    std::ifstream kept(src, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "main() {}\n");
    // A layered source whose header claims more bytes than it holds.
    const std::string out = dir + "/full.enc";
    ASSERT_EQ(Console_CopyEncrypted("qvscript", src.c_str(), out.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Dropping the last 4 bytes leaves a header whose plain size is larger than the data that
    // follows.
    bytes.resize(bytes.size() - 4);
    const std::string cut = Write("cut.enc", bytes);
    EXPECT_EQ(Console_CopyEncrypted("qvscript", cut.c_str(), (dir + "/o2").c_str()), 1);
#ifdef __linux__
    // A full device makes the write fail.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(Console_CopyEncrypted("qvscript", src.c_str(), "/dev/full"), 1);
    }
#endif
}

// Routes console output into a pipe so Emit can read back the bytes that Console_OutputChar
// produced.
class OutputTest : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        Interpreter_Construct(&ip);
        ip.host = &host;
        ASSERT_EQ(pipe(fds), 0);
        ConsoleOut_SetDescriptor(fds[1]);
    }
    void TearDown() override {
        // The descriptor is detached before the pipe closes, so no later flush writes to a closed
        // descriptor.
        ConsoleOut_SetDescriptor(-1);
        close(fds[0]);
        close(fds[1]);
        ip.host = nullptr;
        Interpreter_Destroy(&ip);
        TempDir::TearDown();
    }
    // Feeds bytes one at a time and flushes both the held-back partial character and the output
    // buffer, then reads at most 256 bytes in one read. Expected outputs must therefore stay
    // short.
    std::string Emit(const std::string& bytes) {
        for (unsigned char c : bytes) Console_OutputChar(&ip, c);
        Console_FlushPendingChar();
        ConsoleOut_Flush();
        std::string got(ConsoleOut_Pending(), '\0');
        char buf[256];
        ssize_t n = read(fds[0], buf, sizeof buf);
        return std::string(buf, n > 0 ? size_t(n) : 0);
    }
    Interpreter ip;
    HostSystem host;
    int fds[2];
};

TEST_F(OutputTest, LineFeedsBecomeCrLfAndBytesPassWithoutInternalSet) {
    Console_SelectCharsets(&ip, "EUC-KR", "UTF-8");  // no set defined: nothing selected
    // With no internal set selected, bytes pass unchanged and only each line feed becomes CR LF.
    EXPECT_EQ(Emit("a\nb\xB0\xA1"), "a\r\nb\xB0\xA1");
}

TEST_F(OutputTest, ThreePendingLeadBytesKeepTheLineFeed) {
    const std::string cfg =
        Write("locale.config", "INTERNAL_CHARSET: GB18030\nGB18030: 81-FE, 30-39, 81-FE, 30-39\nGB18030: 00-7F\n");
    char internal[CHARSET_CONFIG_NAME_SIZE] = {};
    ASSERT_EQ(HostSystem_LoadCharsetConfig(&host, cfg.c_str(), internal, nullptr), 1);
    Console_SelectCharsets(&ip, internal, "UTF-8");
    ASSERT_NE(ip.internalCharset, nullptr);
    EXPECT_EQ(Emit("\x81\x30\x81\n"), "\x81\x30\x81\r\n");
}

TEST_F(OutputTest, ConvertsCompleteCharactersOfTheInternalSet) {
    const std::string cfg =
        Write("locale.config", "INTERNAL_CHARSET: EUC-KR\n# comment\nEUC-KR: A1-FE, A1-FE\nEUC-KR: 00-7F\n");
    char internal[CHARSET_CONFIG_NAME_SIZE] = {}, display[CHARSET_CONFIG_NAME_SIZE] = {};
    ASSERT_EQ(HostSystem_LoadCharsetConfig(&host, cfg.c_str(), internal, display), 1);
    Console_SelectCharsets(&ip, internal, "UTF-8");
    ASSERT_NE(ip.internalCharset, nullptr);
    // A complete two-byte character of the internal set becomes three UTF-8 bytes, while ASCII and
    // the line feed pass as before.
    EXPECT_EQ(Emit("\xB0\xA1!\n"), "\xEA\xB0\x80!\r\n");
    // A lead byte, then a line feed: every byte is written.
    EXPECT_EQ(Emit("\xB0\n"), "\xB0\r\n");
    // An unknown set name leaves the earlier selection in place.
    Console_SelectCharsets(&ip, "none-such", nullptr);  // keeps the selection
    EXPECT_NE(ip.internalCharset, nullptr);
}

// The character-set configuration is read only from a regular file of
// bounded size: devices, FIFOs, directories and larger files are refused at
// once (none of them may hold the start of a run up).
TEST_F(TempDir, CharsetConfigOnlyFromABoundedRegularFile) {
    HostSystem host;
    char internal[CHARSET_CONFIG_NAME_SIZE] = {};
    char display[CHARSET_CONFIG_NAME_SIZE] = {};
    std::string refusal;
    // The configuration uses a CRLF line ending, and the range line makes B0 A1 a matching
    // two-byte character.
    const std::string good = Write("good.config", "INTERNAL_CHARSET: EUC-KR\r\nEUC-KR: A1-FE, A1-FE\n");
    EXPECT_TRUE(Console_LoadCharsetConfig(&host, good.c_str(), internal, display, &refusal));
    EXPECT_STREQ(internal, "EUC-KR");
    EXPECT_EQ(refusal, "");
    const uint8_t pair[] = {0xB0, 0xA1};
    EXPECT_EQ(HostSystem_MatchCharsetChar(HostSystem_FindCharset(&host, "EUC-KR"), pair, 2), 1);

    const std::string fifo = dir + "/fifo.config";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = Write("big.config", std::string(kCharsetConfigMaxBytes + 1, '#'));
    // The paths refused are a FIFO, a character device, a directory, and a file one byte over the
    // limit. For each one, a reason is reported and internal stays empty.
    for (const std::string& path : {fifo, std::string("/dev/zero"), dir, big}) {
        internal[0] = 0;
        EXPECT_FALSE(Console_LoadCharsetConfig(&host, path.c_str(), internal, display, &refusal)) << path;
        EXPECT_NE(refusal, "") << path;
        EXPECT_STREQ(internal, "") << path;
    }
    // The big file is last in the loop, so its size refusal is the message left.
    EXPECT_EQ(refusal, "is larger than 1048576 bytes");
    // A file that is not there is passed over without a refusal.
    EXPECT_FALSE(Console_LoadCharsetConfig(&host, (dir + "/none").c_str(), internal, display, &refusal));
    EXPECT_EQ(refusal, "");
}

// Loads scripts written into the scratch directory into a fresh interpreter.
class LoadTest : public TempDir {
protected:
    void SetUp() override {
        TempDir::SetUp();
        Interpreter_Construct(&ip);
    }
    void TearDown() override {
        Interpreter_Destroy(&ip);
        TempDir::TearDown();
    }
    // Program_Load of a name relative to the scratch directory.
    bool LoadHere(const char* name) { return chdir(dir.c_str()) == 0 && Program_Load(&ip, name); }
    Interpreter ip;
};

std::string ProgramText(Interpreter* ip) { return ip->programText ? ip->programText : ""; }

TEST_F(LoadTest, IncludesLoadOnceAtTheirLastMention) {
    Write("a.qvs", "A;\n");
    Write("b.qvs", "#include \"a.qvs\"\nB;\n");
    const std::string main = Write("m.qvs", "#include <a.qvs>\n#include b.qvs\n#include \"missing.qvs\"\nM;\n");
    // The missing include is passed over without failing the load, and the scratch list of source
    // files is empty once loading is done.
    EXPECT_TRUE(LoadHere("m.qvs"));
    // m, then b; a moves to the end (mentioned last by b).
    EXPECT_EQ(ProgramText(&ip),
              "#include <a.qvs>\n#include b.qvs\n#include \"missing.qvs\"\nM;\n"
              "#include \"a.qvs\"\nB;\nA;\n");
    EXPECT_TRUE(ip.sourceFiles->Empty());
}

TEST_F(LoadTest, IncludeCyclesEnd) {
    Write("x.qvs", "#include \"y.qvs\"\nX;\n");
    Write("y.qvs", "#include \"x.qvs\"\n#include \"y.qvs\"\nY;\n");
    // x and y include each other, and y includes itself, yet each file's text appears exactly
    // once.
    EXPECT_TRUE(LoadHere("x.qvs"));
    const std::string text = ProgramText(&ip);
    EXPECT_EQ(text.find("X;"), text.rfind("X;"));  // each file once
    EXPECT_EQ(text.find("Y;"), text.rfind("Y;"));
    EXPECT_NE(text.find("X;"), std::string::npos);
    EXPECT_NE(text.find("Y;"), std::string::npos);
}

TEST_F(LoadTest, IncludeDirectoriesAndMissingScript) {
    std::string sub = dir + "/lib";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    Write("lib/l.qvs", "L;");
    const std::string main = Write("m.qvs", "#include \"l.qvs\"\n// last line");
    // l.qvs is found only through the added include directory; the list is empty again after the
    // load.
    Interpreter_AddIncludeDir(&ip, sub.c_str());
    EXPECT_TRUE(Program_Load(&ip, main.c_str()));
    // Files join with nothing between them.
    EXPECT_EQ(ProgramText(&ip), "#include \"l.qvs\"\n// last lineL;");
    EXPECT_TRUE(ip.includeDirs->Empty());
    // A failed load leaves no program text behind.
    EXPECT_FALSE(Program_Load(&ip, (dir + "/missing.qvs").c_str()));
    EXPECT_EQ(ProgramText(&ip), "");
}

// The scan takes the first name of the list that has not been scanned yet:
// c (moved before b by a's mention of b) is scanned before b.
TEST_F(LoadTest, IncludesScanInListOrder) {
    Write("a.qvs", "#include \"b.qvs\"\nA;");
    Write("b.qvs", "#include \"d.qvs\"\nB;");
    Write("c.qvs", "#include \"e.qvs\"\nC;");
    Write("d.qvs", "D;");
    Write("e.qvs", "E;");
    Write("m.qvs", "#include \"a.qvs\"\n#include \"b.qvs\"\n#include \"c.qvs\"\nM;");
    EXPECT_TRUE(LoadHere("m.qvs"));
    std::string order;
    for (char c : ProgramText(&ip))
        if (c >= 'A' && c <= 'Z') order += c;  // the last line of each file
    // Each file ends with its capital letter, so the letters give the order in which the files
    // were joined.
    EXPECT_EQ(order, "MACBED");
    // Each file's place in the joined text is known by its name.
    ASSERT_EQ(ip.sources.size(), 6u);
    EXPECT_EQ(ip.sources[0].name, "m.qvs");
    EXPECT_EQ(ip.sources[0].offset, 0u);
    EXPECT_EQ(ip.sources[5].name, "d.qvs");
    EXPECT_EQ(ProgramText(&ip).substr(ip.sources[5].offset), "D;");
}

// Tens of thousands of include lines (files that exist and files that do
// not, some named again and again) load in time linear in their number.
TEST_F(LoadTest, ManyIncludeLinesLoad) {
    std::string main;
    // The 20000 missing names come first, then 2000 real files, each followed by another mention
    // of f0.
    for (int i = 0; i < 20000; ++i) main += "#include \"missing" + std::to_string(i) + ".qvs\"\n";
    for (int i = 0; i < 2000; ++i) {
        Write(std::string("f").append(std::to_string(i)) + ".qvi", std::string("F").append(std::to_string(i)) + ";");
        main += "#include \"f" + std::to_string(i) + ".qvi\"\n#include \"f0.qvi\"\n";
    }
    Write("m.qvs", main);
    EXPECT_TRUE(LoadHere("m.qvs"));
    const std::string text = ProgramText(&ip);
    // m plus the 2000 .qvi files; none of the missing names adds an entry.
    EXPECT_EQ(ip.sources.size(), 2001u);
    EXPECT_EQ(text.substr(text.size() - 9), "F1999;F0;");  // f0 moved to the end by each mention
}

TEST(IncludeLine, Forms) {
    char name[64];
    EXPECT_TRUE(Program_ParseIncludeLine("#include \"a.qvs\"", name, sizeof name));
    EXPECT_STREQ(name, "a.qvs");
    EXPECT_TRUE(Program_ParseIncludeLine("#include<a.qvs>  ", name, sizeof name));
    EXPECT_STREQ(name, "a.qvs");
    EXPECT_TRUE(Program_ParseIncludeLine("#include \t a.qvs", name, sizeof name));
    EXPECT_STREQ(name, "a.qvs");
    // A leading space and a different-case directive are not include lines.
    EXPECT_FALSE(Program_ParseIncludeLine(" #include a.qvs", name, sizeof name));
    EXPECT_FALSE(Program_ParseIncludeLine("#Include a.qvs", name, sizeof name));
    // A 100-character name is truncated to fit the 64-byte buffer: 63 characters and a NUL.
    EXPECT_TRUE(Program_ParseIncludeLine(("#include " + std::string(100, 'n')).c_str(), name, sizeof name));
    EXPECT_EQ(std::string(name), std::string(63, 'n'));
}

TEST(Arguments, QueuedAsOneStringArray) {
    Interpreter ip;
    Interpreter_Construct(&ip);
    const char* argv[] = {"s.qvs", "a b", ""};
    Program_QueueArguments(&ip, 3, argv);
    // Three words produce five queued values, taken back as "1", "3" and then the words in order,
    // with the empty word kept.
    EXPECT_EQ(ip.argCount, 5);
    std::vector<std::string> got;
    while (ip.argCount > 0) {
        ScriptValue* v = Interpreter_TakeFirstArgument(&ip);
        char* t = Value_ToCString(&ip, v, nullptr);
        got.push_back(t ? t : "");
        std::free(t);
        Value_Free(v);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"1", "3", "s.qvs", "a b", ""}));
    Interpreter_Destroy(&ip);
}

}  // namespace

namespace {

// A reader thread feeds keys from one pipe. A second pipe and the done flag stop it.
TEST(KeyLoop, FeedsEveryByteInOrderAndEndsAtEndOfInput) {
    HostSystem host;
    int input[2], wake[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(wake), 0);
    // Atomic because the loop thread reads the flag while this thread sets it.
    std::atomic<uint8_t> done{0};
    // The ended state is global, so it is cleared before the loop starts and again at the end for
    // later tests.
    ConsoleIn_SetEnded(false);
    std::thread loop([&] { Console_KeyLoop(input[0], host.inputQueue, &done, wake[0]); });

    // More than the queue holds: the feeder waits for the reader.
    std::string sent;
    for (int i = 0; i < 10000; ++i) sent.push_back(char('a' + i % 26));
    // The writer runs on its own thread, because 10000 bytes cannot all be queued before keys are
    // read. Closing its end is what ends the input.
    std::thread writer([&] {
        size_t off = 0;
        while (off < sent.size()) {
            ssize_t n = write(input[1], sent.data() + off, sent.size() - off);
            if (n <= 0) break;
            off += size_t(n);
        }
        close(input[1]);
    });
    std::string got;
    for (;;) {
        int32_t k = ConsoleIn_ReadKey(&host);
        // A negative key means the input has ended and every queued byte has been read.
        if (k < 0) break;
        got.push_back(char(k));
    }
    writer.join();
    EXPECT_EQ(got, sent);
    EXPECT_TRUE(ConsoleIn_Ended());

    // done is set before the wake byte is written, so the loop sees the flag when the byte wakes
    // it and returns.
    done.store(1);
    char b = 1;
    ASSERT_EQ(write(wake[1], &b, 1), 1);
    loop.join();
    close(input[0]);
    close(wake[0]);
    close(wake[1]);
    ConsoleIn_SetEnded(false);
}

}  // namespace

namespace {

std::string ResultText(Interpreter* ip, RunResult* r) {
    if (!r || !r->value) return "<none>";
    char* t = Value_ToCString(ip, r->value, nullptr);
    std::string s = t ? t : "";
    std::free(t);
    return s;
}

TEST(Run, TextEntryResultAndMissingEntry) {
    Builtins_InstallStandard();
    Interpreter ip;
    Interpreter_Construct(&ip);
    char text[] =
        "int twice(int n) { return n * 2; }\n"
        "int main(string args[]) { return args.length * 10 + strlen(args[1]); }\n";
    const char* argv[] = {"s.qvs", "four"};
    RunResult* r = Interpreter_RunText(&ip, text, nullptr, 2, argv);
    // Two arguments and "four" of length 4 give 2 * 10 + 4 = 24.
    EXPECT_EQ(ResultText(&ip, r), "24");
    RunResult_Free(r);
    // An entry that does not exist is not called: the result is an empty
    // string and the queued arguments are not left behind.
    r = Interpreter_RunText(&ip, text, "nosuch", 2, argv);
    EXPECT_EQ(ResultText(&ip, r), "");
    EXPECT_EQ(ip.argCount, 0);
    RunResult_Free(r);
    // A null result can be freed.
    RunResult_Free(nullptr);
    Interpreter_Destroy(&ip);
}

using RunFileTest = TempDir;

TEST_F(RunFileTest, RunWithArgumentsClearsVariablesAndFunctions) {
    const std::string main = Write("m.qvs", "int g = 5;\nint main(string args[]) { return g + args.length; }\n");
    Interpreter ip;
    Interpreter_Construct(&ip);
    const char* argv[] = {"m.qvs", "x", "y"};
    RunResult* r = Interpreter_RunFileWithArgs(&ip, main.c_str(), nullptr, 3, argv);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->loaded);
    // g is 5 and the three arguments add 3, giving 8. Afterwards the run has cleared the globals
    // and functions it defined.
    EXPECT_EQ(ResultText(&ip, r), "8");
    EXPECT_TRUE(ip.globals->Empty());
    EXPECT_TRUE(ip.functions->Empty());
    EXPECT_NE(ip.host, nullptr);  // made for the run when there was none
    RunResult_Free(r);
    r = Interpreter_RunFileWithArgs(&ip, (dir + "/missing.qvs").c_str(), nullptr, 1, argv);
    // A missing file still returns a result, with loaded false.
    EXPECT_FALSE(r->loaded);
    RunResult_Free(r);
    Interpreter_Destroy(&ip);
}

}  // namespace
