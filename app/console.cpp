/*
 * Holds the console program's helpers. The character-set configuration is loaded by copying a
 * bounded regular file into a memory file, and options are parsed one letter per call with a
 * process-wide position inside a letter group. Paths are made absolute, and a script can be copied
 * into a layered file. Console output runs through one mutex that guards a shared charset
 * selection and converter, so Console_SelectCharsets must run before Console_OutputChar, and
 * Console_FlushPendingChar runs last. The key loop feeds standard input into the key queue until
 * the script thread sets done or writes to the wake pipe.
 */
#include "app/console.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "builtins/console_input.h"
#include "builtins/runtime_lib.h"
#include "host/charset.h"
#include "host/keyqueue.h"
#include "host/layered_file.h"
#include "interp/interpreter.h"

// ---- the character-set configuration ----

namespace {

// Reads or writes n bytes at p (again after a short transfer or a signal);
// returns how many were moved before the end of the file or a failure.
size_t MoveAll(int fd, char* p, size_t n, bool writing) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = writing ? ::write(fd, p + done, n - done) : ::read(fd, p + done, n - done);
        // EINTR retries at the same offset. A zero-byte transfer or any other failure ends the
        // loop with the partial count, so callers detect a short transfer by comparing the result
        // with n.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}

}  // namespace

bool Console_LoadCharsetConfig(HostSystem* host, const char* path, char* internalName, char* displayName,
                               std::string* refusal) {
    // The refusal is cleared first, so a false return with an empty refusal means the file was
    // absent or could not be opened, which Console_Main does not report.
    refusal->clear();
    if (!path || !*path) return false;
    // Opening never waits (a FIFO without a writer), and only a regular file
    // is read; its bytes are copied once, at most the limit, into a memory
    // file that the reader then reads, so neither a device, a FIFO nor a file
    // that grows while it is read can hold the run up.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // fstat checks the descriptor that will be read, not the path again, so a file swapped after
    // open cannot slip past the type test.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *refusal = "is not a regular file";
        return false;
    }
    std::string bytes;
    // A negative size, or a size above the limit, is refused before any byte is read.
    bool tooLarge = st.st_size < 0 || uint64_t(st.st_size) > kCharsetConfigMaxBytes;
    if (!tooLarge) {
        // The buffer is one byte larger than the limit: a file that grew past the limit after
        // fstat fills it, so have is the limit plus 1 and the file is refused as too large.
        bytes.resize(kCharsetConfigMaxBytes + 1);
        const size_t have = MoveAll(fd, bytes.data(), bytes.size(), false);
        // A file that shrank since fstat just yields fewer bytes.
        bytes.resize(have);
        tooLarge = have > kCharsetConfigMaxBytes;
    }
    ::close(fd);
    if (tooLarge) {
        *refusal = "is larger than " + std::to_string(kCharsetConfigMaxBytes) + " bytes";
        return false;
    }
    // The memory file's content is fixed once written, so the configuration reader sees exactly
    // the bytes checked here.
    const int copy = ::memfd_create("locale.config", MFD_CLOEXEC);
    if (copy < 0) {
        *refusal = "cannot be read";
        return false;
    }
    bool read = false;
    // Only a complete write counts. The /proc/self/fd path lets HostSystem_LoadCharsetConfig open
    // the copy by name, and only its result 1 means the configuration was read.
    if (MoveAll(copy, bytes.data(), bytes.size(), true) == bytes.size()) {
        const std::string copyPath = "/proc/self/fd/" + std::to_string(copy);
        read = HostSystem_LoadCharsetConfig(host, copyPath.c_str(), internalName, displayName) == 1;
        if (!read) *refusal = "cannot be read";
    } else {
        *refusal = "cannot be read";
    }
    ::close(copy);
    return read;
}

// ---- options ----

namespace {
// Position inside a group of option letters: 0 when not inside a word.
int g_groupPos = 0;
}  // namespace

// Must be called before a new parse, because g_groupPos survives across calls.
void Opt_Reset() { g_groupPos = 0; }

int Opt_GetOpt(int argc, char* const* argv, const char* options, int* index, const char** value) {
    *value = nullptr;
    // Past the last word, the options end and the group position is cleared.
    if (*index >= argc) {
        g_groupPos = 0;
        return 0;
    }
    const char* word = argv[*index];
    if (g_groupPos == 0) {
        // At the start of a word, a word without a leading '-' or a lone "-" ends the options
        // without moving index, so index names the script.
        if (word[0] != '-' || word[1] == 0) return 0;  // the script file name
        if (std::strcmp(word, "--") == 0) {
            ++*index;
            return 0;
        }
        // Position 1 is the first letter after the '-'.
        g_groupPos = 1;
    }
    const char c = word[g_groupPos];
    auto leaveWord = [&] {
        g_groupPos = 0;
        ++*index;
    };
    // ':' and NUL are never looked up, since strchr would find the value markers or the terminator
    // of options.
    const char* known = (c == ':' || c == 0) ? nullptr : std::strchr(options, c);
    if (!known) {
        // An unknown letter moves to the next letter of the group, if any, else to the next word.
        // ':' always leaves the word, so "-:m" gives '?' and never reports 'm'.
        if (c != ':' && word[g_groupPos + 1] != 0) ++g_groupPos;
        else leaveWord();
        return '?';
    }
    // A letter with no ':' after it takes no value. For "-ml x", 'm' is returned with position 2,
    // then 'l' takes "x".
    if (known[1] != ':') {
        if (word[g_groupPos + 1] != 0) ++g_groupPos;
        else leaveWord();
        return c;
    }
    // A letter with a value takes the whole next word; the rest of its own
    // word is ignored.
    g_groupPos = 0;
    // A value letter in the last word moves index to argc and returns '?'; the next call then
    // returns 0.
    if (*index + 1 >= argc) {
        ++*index;
        return '?';
    }
    *value = argv[*index + 1];
    *index += 2;
    return c;
}

// Flushes the buffered console output first, so that output comes before the usage text.
void Console_PrintUsage(const char* program, bool noScript) {
    ConsoleOut_Flush();
    std::fprintf(stderr, "Usage %s [Option] filename args..\n", program);
    std::fprintf(stderr, " Option; -v: display version\n");
    std::fprintf(stderr, "         -e: encrypt execute file (-o required)\n");
    std::fprintf(stderr, "         -m: enhanced math library.\n");
    // noScript only changes the wording of the -l line.
    if (noScript) std::fprintf(stderr, "         -l charset_config_file : load charset config file\n");
    else std::fprintf(stderr, "         -l charset_config_file : load charset config\n");
    std::fprintf(stderr, "         -c charset : set multibyte charset for internal using.(default: EUC-KR)\n");
    std::fprintf(stderr, "         -d charset : set display charset encoding(default: UTF-8)\n");
    std::fprintf(stderr, "         -o out-file : filename for encrypted file.\n");
}

void Console_PrintVersion() {
    std::puts("QVScript version 20190621");
    std::puts("Written by the QVScript developers.");
    std::puts("Source and documentation: see README.md of the distribution.");
    std::fflush(stdout);
}

// ---- paths ----

std::string Console_FullPath(const char* path) {
    // A null path counts as empty, and an empty path resolves to the current directory.
    std::string p = path ? path : "";
    std::string joined;
    // A leading '/' or '\' is taken as absolute and no current directory is added.
    if (!p.empty() && (p[0] == '/' || p[0] == '\\')) {
        joined = p;
    } else {
        std::vector<char> cwd(4096);
        // When getcwd fails, for example on a directory path longer than the buffer, the path is
        // returned unresolved and may stay relative.
        if (!::getcwd(cwd.data(), cwd.size())) return p;
        joined = std::string(cwd.data()) + "/" + p;
    }
    // Resolve "." and ".." and repeated separators.
    std::vector<std::string> parts;
    size_t i = 0;
    // The `<=` lets the part after the last separator be taken too: find_first_of gives npos, and
    // j becomes the size.
    while (i <= joined.size()) {
        size_t j = joined.find_first_of("/\\", i);
        if (j == std::string::npos) j = joined.size();
        std::string part = joined.substr(i, j - i);
        // ".." drops the previous part but never climbs above the root. "/a/./b//../c" gives the
        // parts a and b, then pops b and adds c, for "/a/c".
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    // When every part is removed the result is "/". Backslashes come out as '/'.
    return out.empty() ? "/" : out;
}

std::string Console_DirectoryOf(const std::string& path) {
    // "/x/y/s.q" gives "/x/y", and "/s.q" gives "" (a separator at 0), as does a name without any
    // separator.
    const size_t sep = path.find_last_of("/\\");
    if (sep == std::string::npos) return "";
    return path.substr(0, sep);
}

// ---- the encrypted copy ----

int Console_CopyEncrypted(const char* program, const char* scriptFullPath, const char* outPath) {
    LayeredFile in;
    LayeredFile out;
    if (!in.Open(scriptFullPath, false, false, false)) {
        std::fprintf(stderr, "%s; Cannot open file %s\n", program, scriptFullPath);
        return 1;
    }
    // Writing onto the source itself would truncate it before it is read.
    struct stat src = {}, dst = {};
    // If the output does not exist yet, its stat fails and the check is skipped. Matching the
    // device and inode catches hard links and other spellings of the same file.
    if (::stat(scriptFullPath, &src) == 0 && ::stat(outPath, &dst) == 0 && src.st_dev == dst.st_dev &&
        src.st_ino == dst.st_ino) {
        std::fprintf(stderr, "%s: Cannot copy file %s onto itself\n", program, scriptFullPath);
        return 1;
    }
    if (!out.Open(outPath, true, true, true)) {
        std::fprintf(stderr, "%s; Cannot open file %s\n", program, outPath);
        return 1;
    }
    // The copy runs only while ok holds. A source whose plain size exceeds its data starts with ok
    // false, so nothing is copied and the status is 1.
    int64_t remaining = in.GetPlainSize();
    bool ok = !in.SizeExceedsData();
    char buffer[1024];
    while (ok && remaining > 0) {
        std::memset(buffer, 0, sizeof buffer);
        // want is the smaller of remaining and 1024: 2500 bytes are read as 1024, 1024, then 452.
        const int32_t want = remaining < int64_t(sizeof buffer) ? int32_t(remaining) : int32_t(sizeof buffer);
        const int32_t got = in.Read(buffer, want);
        // A zero read before remaining reaches zero is a failure, since the plain size promised
        // more bytes.
        if (got <= 0) {
            std::fprintf(stderr, "%s: Cannot read file %s\n", program, scriptFullPath);
            ok = false;
            break;
        }
        if (out.Write(buffer, got) != got) {
            std::fprintf(stderr, "%s: Cannot write file %s\n", program, outPath);
            ok = false;
            break;
        }
        remaining -= got;
    }
    // The check after the loop only prints a message; the status still follows ok.
    if (ok && in.SizeExceedsData()) {
        std::fprintf(stderr, "%s: Cannot read file %s\n", program, scriptFullPath);
    }
    in.Close();
    // A failed close after a good copy turns the status to 1. After an earlier error it is not
    // reported a second time.
    if (!out.Close() && ok) {
        std::fprintf(stderr, "%s: Cannot write file %s\n", program, outPath);
        ok = false;
    }
    return ok ? 0 : 1;
}

// ---- console output ----

namespace {

// Guards both g_selection and g_converter for every caller: selection, per-byte output and the
// final flush.
std::mutex g_outputLock;
// The lambdas initialize both objects during static initialization, before any console call.
CharsetSelection g_selection = [] {
    CharsetSelection s;
    CharsetSelection_Init(&s);
    return s;
}();
ConsoleConverter g_converter = [] {
    ConsoleConverter c;
    ConsoleConverter_Init(&c);
    return c;
}();

// Adapts ConsoleOut_Write to the converter's sink signature; the context is unused.
void WriteConsole(void*, const char* bytes, size_t length) { ConsoleOut_Write(bytes, length); }

}  // namespace

void Console_SelectCharsets(Interpreter* ip, const char* internalName, const char* displayName) {
    std::lock_guard<std::mutex> guard(g_outputLock);
    Charset_Select(ip->host, &g_selection, internalName, displayName);
    // The interpreter gets the selected internal set, which OpenText uses for script files. The
    // display name is copied, and snprintf cuts it to the buffer.
    ip->internalCharset = const_cast<CharsetRanges*>(g_selection.internalCharset);
    std::snprintf(ip->displayCharset, sizeof ip->displayCharset, "%s", g_selection.displayName);
}

bool Console_OutputChar(void* context, uint8_t byte) {
    // A null context drops the byte, but true is still returned.
    if (!context) return true;
    Interpreter* ip = static_cast<Interpreter*>(context);
    std::lock_guard<std::mutex> guard(g_outputLock);
    // Put may keep the byte in g_converter.pending until a whole character of the internal set is
    // collected.
    ConsoleConverter_Put(&g_converter, ip->host, &g_selection, byte, WriteConsole, nullptr);
    return true;
}

void Console_FlushPendingChar() {
    std::lock_guard<std::mutex> guard(g_outputLock);
    // Pending bytes of an incomplete character are written raw, without conversion, then count is
    // cleared.
    if (g_converter.count > 0)
        ConsoleOut_Write(reinterpret_cast<const char*>(g_converter.pending), size_t(g_converter.count));
    g_converter.count = 0;
}

// ---- the console thread's key loop ----

namespace {

// Pushes bytes into the key queue; a full queue makes the feeder wait (input
// is never dropped) until keys are taken or the run ends.
bool PushKeys(KeyInputQueue* queue, const unsigned char* bytes, size_t n, int wakeFd) {
    // i advances only on a successful push. When the queue is full, readers are woken and the wake
    // descriptor is polled for 20 ms. A readable wake ends the call with false, and the bytes not
    // yet pushed are discarded.
    size_t i = 0;
    while (i < n) {
        if (KeyInputQueue_Push(queue, bytes[i])) {
            ++i;
            continue;
        }
        ConsoleIn_NotifyKeys();
        pollfd pfd{wakeFd, POLLIN, 0};
        if (::poll(&pfd, 1, 20) > 0) return false;  // the run has ended
    }
    // Readers are woken once more after the last byte, so a waiting reader sees the final bytes.
    ConsoleIn_NotifyKeys();
    return true;
}

}  // namespace

void Console_KeyLoop(int inputFd, KeyInputQueue* queue, const std::atomic<uint8_t>* done, int wakeFd) {
    bool inputOpen = inputFd >= 0;
    // Without an input descriptor, readers learn at once that input has ended, and only the wake
    // descriptor is polled.
    if (!inputOpen) ConsoleIn_SetEnded(true);
    std::vector<unsigned char> buffer(4096);
    while (done->load(std::memory_order_acquire) == 0) {
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inputFd, POLLIN, 0}};
        // fds[1] is always filled in, but with nfds 1 poll ignores it.
        const int n = ::poll(fds, inputOpen ? 2 : 1, 100);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) {
            ConsoleOut_Flush();  // output that has waited a while leaves now
            continue;
        }
        // The wake descriptor is checked first: any event on it, whether data, hangup or error,
        // ends the loop even while input is pending.
        if (fds[0].revents) break;
        if (inputOpen && fds[1].revents) {
            // POLLNVAL skips the read and goes to the failure branch.
            const ssize_t got = (fds[1].revents & POLLNVAL) ? -1 : ::read(inputFd, buffer.data(), buffer.size());
            if (got > 0) {
                if (!PushKeys(queue, buffer.data(), size_t(got), wakeFd)) break;
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                inputOpen = false;
                ConsoleIn_SetEnded(true);
            }
        }
    }
}

// ---- native calls ----

int32_t NativeCall(uint32_t, char**, const char*, int32_t, const char**) { return 0; }
