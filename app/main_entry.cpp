// The entry's run mode: set-up of the interpreter and its host, the script
// thread and the console thread's key loop.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/console.h"
#include "app/program.h"
#include "archive/archive_install.h"
#include "builtins/builtin_args.h"
#include "builtins/console_input.h"
#include "builtins/runtime_lib.h"
#include "crypto/crypt_install.h"
#include "host/charset.h"
#include "host/hostsystem.h"
#include "host/keyqueue.h"
#include "image/image_install.h"
#include "interp/interpreter.h"
#include "net/net_install.h"

namespace {

// What the script thread reads and writes; lives in Console_Main's frame.
struct ConsoleRunRecord {
    Interpreter* interpreter = nullptr;
    KeyInputQueue* keyQueue = nullptr;
    const char* scriptPath = nullptr;
    RunResult* result = nullptr;
    // Stored with release by the script thread and loaded with acquire by the key loop.
    std::atomic<uint8_t> done{0};
    int32_t argc = 0;
    const char* const* argv = nullptr;
    int wakeFd = -1;  // written once when the run has ended
};

void* Console_RunScriptThread(void* arg) {
    ConsoleRunRecord* record = static_cast<ConsoleRunRecord*>(arg);
    if (!record) return nullptr;
    // The result is stored before done and before the wake byte, so the main thread sees it once
    // the loop ends and the join returns.
    record->result =
        Interpreter_RunFileWithArgs(record->interpreter, record->scriptPath, nullptr, record->argc, record->argv);
    record->done.store(1, std::memory_order_release);
    const char wake = 1;
    // Only EINTR is retried. If the write fails, done still ends the key loop within its 100 ms
    // poll timeout.
    while (::write(record->wakeFd, &wake, 1) < 0 && errno == EINTR) {}
    return nullptr;
}

// Replaced by argv[0] in Console_Main before the failure handler is installed.
const char* g_programName = "qvscript";

// A run that reached a limit of the interpreter or ran out of memory ends at
// once: what the script printed goes out, then one line on standard error,
// and the process ends with status 1. Nothing here allocates.
void OnRunFailure(const Interpreter* /*ip*/, const char* message) {
    // Flushes first, so the script's output comes before the failure line.
    ConsoleOut_Flush();
    char line[1400];
    int n = std::snprintf(line, sizeof line, "%s: %s\n", g_programName, message);
    if (n > 0) {
        // snprintf returns the untruncated length, so a longer message is clamped to the 1399
        // bytes the buffer holds.
        size_t length = size_t(n) < sizeof line ? size_t(n) : sizeof line - 1;
        const char* p = line;
        while (length > 0) {
            // Writes straight to descriptor 2, not through stdio, and loops over partial writes.
            ssize_t w = ::write(2, p, length);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) break;
            p += w;
            length -= size_t(w);
        }
    }
    Runtime_Exit(1);
}

// Starts the script thread on a large stack (deep script recursion runs on it).
bool StartScriptThread(pthread_t* thread, ConsoleRunRecord* record) {
    // Tries 1 GiB, 256 MiB and 64 MiB stacks, then 0, which keeps the default size; the first
    // thread that starts wins.
    for (size_t stack : {size_t(1) << 30, size_t(256) << 20, size_t(64) << 20, size_t(0)}) {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        if (stack) pthread_attr_setstacksize(&attr, stack);
        const int rc = pthread_create(thread, &attr, Console_RunScriptThread, record);
        pthread_attr_destroy(&attr);
        if (rc == 0) return true;
    }
    return false;
}

}  // namespace

void Console_InstallBuiltins() {
    Builtins_InstallStandard();
    Net_InstallBuiltins();
    Archive_InstallBuiltins();
    Crypt_InstallBuiltins();
    Image_InstallBuiltins();
}

int Console_Main(int argc, char** argv) {
    // Ignoring SIGPIPE makes a write to a closed pipe fail with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    Runtime_InitEnvironment();
    Console_InstallBuiltins();

    const char* program = argc > 0 && argv[0] ? argv[0] : "qvscript";
    g_programName = program;
    bool encrypt = false, enhancedMath = false;
    const char* configPath = nullptr;
    const char* internalName = nullptr;
    const char* displayName = nullptr;
    const char* outPath = nullptr;

    // Clears any group position left from an earlier parse.
    Opt_Reset();
    int index = 1;
    for (;;) {
        const char* value = nullptr;
        const int c = Opt_GetOpt(argc, argv, kOptionString, &index, &value);
        if (c == 0) break;
        switch (c) {
            // -v prints the version and ends at once with status 1, ignoring later options.
            case 'v': Console_PrintVersion(); return 1;
            case 'e': encrypt = true; break;
            case 'm': enhancedMath = true; break;
            case 'l': configPath = value; break;
            case 'c': internalName = value; break;
            case 'd': displayName = value; break;
            case 'o': outPath = value; break;
            default: Console_PrintUsage(program, false); return 1;
        }
    }
    // index is the first non-option word; without one, the no-script usage text is printed.
    if (index >= argc) {
        Console_PrintUsage(program, true);
        return 1;
    }
    const char* scriptArg = argv[index];
    // The full path serves the configuration default and the encrypted copy, while the run gets
    // scriptArg as given.
    const std::string fullPath = Console_FullPath(scriptArg);

    // Copy mode ends here, before any interpreter is built.
    if (encrypt) {
        if (!outPath) {
            std::fprintf(stderr, "Usage: %s -e -o out-filename filename\n", program);
            return 1;
        }
        return Console_CopyEncrypted(program, fullPath.c_str(), outPath);
    }

    // Run mode. Nothing set up here is ever freed: the process ends with
    // _exit once the run is over, so script threads that still run never
    // touch freed memory.
    Interpreter* ip = new Interpreter;
    Interpreter_Construct(ip);
    Interpreter_CreateHostSystem(ip);
    HostSystem* host = ip->host;

    // The default is locale.config beside the script: "/a/b/s.q" gives "/a/b/locale.config".
    std::string config = configPath ? std::string(configPath) : Console_DirectoryOf(fullPath) + "/locale.config";
    char configInternal[CHARSET_CONFIG_NAME_SIZE] = {};
    char configDisplay[CHARSET_CONFIG_NAME_SIZE] = {};
    std::string refusal;
    // Only a refusal is reported; a missing file stays silent.
    if (!Console_LoadCharsetConfig(host, config.c_str(), configInternal, configDisplay, &refusal) && !refusal.empty())
        std::fprintf(stderr, "%s: %s: character-set configuration %s; not read\n", program, config.c_str(),
                     refusal.c_str());
    // The -c option wins over the configuration, which wins over "EUC-KR"; -d works the same way
    // for the display set.
    const char* internal = internalName ? internalName : (configInternal[0] ? configInternal : "EUC-KR");
    const char* display = displayName ? displayName : (configDisplay[0] ? configDisplay : "UTF-8");
    Console_SelectCharsets(ip, internal, display);

    HostSystemCallbacks callbacks{};
    callbacks.context = ip;
    callbacks.outputChar = Console_OutputChar;
    HostSystem_SetCallbacks(host, &callbacks);
    Interpreter_SetNativeCallback(ip, NativeCall, 0);
    Interpreter_SetFailureHandler(OnRunFailure);
    if (enhancedMath) Interpreter_SetOptions(ip, OPT_ENHANCED_MATH);
    // Output is flushed per line only when standard output is a terminal.
    ConsoleOut_SetLineFlush(::isatty(1) == 1);

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s: Can not create thread.\n", program);
        return 1;
    }
    // Static storage keeps the record valid for the script thread outside this frame.
    static ConsoleRunRecord record;
    record.interpreter = ip;
    record.keyQueue = HostSystem_GetInputQueue(host);
    record.scriptPath = scriptArg;
    // The script's arguments start at its own name: "prog -m s.q a b" gives index 2 and argc 3,
    // namely "s.q", "a", "b".
    record.argc = argc - index;
    record.argv = argv + index;
    record.wakeFd = wake[1];

    pthread_t thread;
    if (!StartScriptThread(&thread, &record)) {
        std::fprintf(stderr, "%s: Can not create thread.\n", program);
        return 1;
    }
    // This thread runs the key loop on standard input until the run ends.
    Console_KeyLoop(0, record.keyQueue, &record.done, wake[0]);
    pthread_join(thread, nullptr);

    // The incomplete character is written first, then the console buffer, so both come before any
    // message below.
    Console_FlushPendingChar();
    ConsoleOut_Flush();
    if (record.result && !record.result->loaded) {
        std::fprintf(stderr, "%s: Cannot load script file %s\n", program, scriptArg);
        Runtime_Exit(1);
    }
    Runtime_Exit(0);
}
