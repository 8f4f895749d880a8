// Blocking builtins give the interpreter lock up while they wait: one script
// thread waits on a FIFO while the main function keeps running, supplies the
// bytes and finishes. A builtin that kept the lock would stop the main
// function; the test then feeds the FIFO itself after a time limit, so it
// fails instead of hanging.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "interp/script_lock.h"
#include "script_program.h"

namespace {

struct BlockingCase {
    const char* name;
    const char* read;      // the reader's blocking statement; it reads into `got`
    const char* expected;  // what `got` then holds
};

class BlockingRead : public ::testing::TestWithParam<BlockingCase> {};

// The reader sets `ready` just before opening the FIFO (its open waits for
// the writer) and `opened` just before its read (which waits for the bytes).
// The main function can only see either flag once the reader has given the
// lock up; it then does more work and only after that opens the FIFO for
// writing and writes the line.
constexpr const char* kProgram = R"(
int ready = 0;
int opened = 0;
int work = 0;
int result = 0;
string got = "";
string done = "no";
void reader() {
    ready = 1;
    handle f = fopen(fifo, 1);
    opened = 1;
    result = READ;
    fclose(f);
}
int main() {
    int i;
    handle t = thread_create(reader);
    while (ready == 0) { work++; }
    for (i = 0; i < 3000; i++) { work++; }
    handle w = fopen(fifo, 16);
    while (opened == 0) { work++; }
    for (i = 0; i < 3000; i++) { work++; }
    fwrite(w, "hello\nmore", 10);
    fclose(w);
    while (thread_isRunning(t)) { usleep(1); }
    thread_delete(t);
    done = "yes";
    return 0;
}
)";

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

TEST_P(BlockingRead, OtherThreadsRunWhileOneWaits) {
    char dir[] = "/tmp/qv_blocking_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    std::string text = Replace(kProgram, "READ", GetParam().read);
    text = "string fifo = \"" + fifo + "\";\n" + text;

    script_program::Program program(text);

    std::promise<void> finished;
    std::future<void> whenFinished = finished.get_future();
    std::thread runner([&] {
        const bool started = Interpreter_RunOnLargeStack(
            [](void* p) {
                ScriptLock_Acquire();
                Interpreter_CallFunction(static_cast<Interpreter*>(p), "main");
                ScriptLock_Release();
            },
            &program.ip);
        EXPECT_TRUE(started);
        finished.set_value();
    });
    const bool inTime = whenFinished.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    int rescue = -1;
    if (!inTime) {
        // The main function is stuck behind a reader that kept the lock: open
        // the FIFO (both ends, kept open until the end, so no open waits any
        // more) and feed it so that everything can end.
        rescue = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_EQ(write(rescue, "hello\nmore", 10), 10);
    }
    runner.join();
    if (rescue >= 0) close(rescue);
    EXPECT_TRUE(inTime) << "the main function did not run while the reader waited";
    EXPECT_EQ(program.Global("done"), "yes");
    EXPECT_EQ(program.Global("got"), GetParam().expected);
    EXPECT_EQ(program.Global("result"), std::to_string(std::strlen(GetParam().expected)));
    EXPECT_EQ(std::system((std::string("rm -rf '") + dir + "'").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, BlockingRead,
                         ::testing::Values(BlockingCase{"fread", "fread(f, got, 10)", "hello\nmore"},
                                           BlockingCase{"freadline", "freadline(f, got, 100)", "hello"}),
                         [](const ::testing::TestParamInfo<BlockingCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
