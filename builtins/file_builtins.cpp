// File builtins: open, read, write, position and close host files, formatted
// output into them, and copying and filling byte ranges. Every access goes
// through the interpreter's HostSystem; open files reach the script as handles
// of kind 4 whose object is the host's 32-bit file handle (-1 when the open
// failed, 0 when nothing was opened).
//
// Opening, reading, writing and closing may wait (FIFOs, pipes, terminals):
// those host calls run with the interpreter lock released, on arguments read
// before and with results stored after it is taken back.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "builtins/alloc_guard.h"
#include "builtins/builtin_args.h"
#include "builtins/format.h"
#include "builtins/format_script.h"
#include "builtins/handle_args.h"
#include "builtins/transfer_guard.h"
#include "host/console.h"
#include "host/filesys.h"
#include "host/hostsystem.h"
#include "interp/builtin_table.h"
#include "interp/handles.h"
#include "interp/script_lock.h"
#include "interp/variables.h"
#include "platform/fileio.h"
#include "platform/memory.h"

namespace {

constexpr int32_t kChunk = 4096;

constexpr int32_t kErrBadArgument = 15;
constexpr int32_t kErrNoMemory = 17;

ScriptValue* Int(int32_t n) { return Value_NewInt32(VT_INT, n); }
ScriptValue* Int64(int64_t n) { return Value_NewInt64(VT_INT64, n); }
ScriptValue* Byte(int32_t n) { return Value_NewUInt8(VT_BYTE, uint8_t(n & 0xFF)); }

void* FileObject(int32_t file) { return reinterpret_cast<void*>(intptr_t(file)); }
// The host file handle of a record; 0 (no file) for a closed handle.
int32_t FileOf(const HandleRecord* record) { return record ? int32_t(intptr_t(record->object)) : 0; }

// A file-handle argument: its host file (0 for a closed handle) and record.
// False: no value (a handle of another kind, or the empty handle).
bool FileArg(const ScriptValue* v, int32_t* file, HandleRecord** record = nullptr) {
    HandleRecord* r = nullptr;
    if (Builtin_ResolveHandle(v, HK_FILE, &r) == HandleArg::Refused) return false;
    *file = FileOf(r);
    if (record) *record = r;
    return true;
}

// Assigns a string of `length` bytes (empty for 0 or less) to the variable.
void AssignBytes(Interpreter* ip, const char* name, const char* bytes, int32_t length) {
    if (!Builtin_StoreBytes(ip, name, bytes, length > 0 ? size_t(length) : 0)) Builtin_SetLastError(kErrNoMemory);
}

// Writes all `count` bytes, continuing after short writes. The bytes written,
// or -1 when a write moved nothing before all of them were written.
int32_t WriteAll(HostSystem* host, int32_t file, const char* bytes, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const int32_t r = HostSystem_WriteFile(host, file, bytes + done, count - done);
        if (r <= 0 || r > count - done) return -1;
        done += r;
    }
    return done;
}

// With the default read callback a read never returns more than the bytes
// left after the position of a regular file, and nothing at all from a
// handle that names no open file. A count beyond that is cut (to at least
// 1), so a large count does not allocate more than the file could give; the
// read's result stays the same.
bool IsDefaultRead(HostSystem* host) { return host && host->callbacks.read == HostSystem_DefaultCallbacks(host).read; }
int32_t ReadableCount(HostSystem* host, int32_t file, int32_t count) {
    constexpr int32_t kSmall = 64 * 1024;
    if (count <= kSmall || !IsDefaultRead(host)) return count;
    PlatformStat st{};
    if (!Platform_FStat(file, &st)) return 1;
    if (!st.isRegular) return count;
    const int64_t position = File_Seek(file, 0, 1);
    if (position < 0) return count;
    const int64_t left = int64_t(st.size) - position;
    if (left >= count) return count;
    return left < 1 ? 1 : int32_t(left);
}

// ---- bytes read ahead ----
//
// A line read through a read callback takes a block at a time; the bytes after
// the line wait here, under the handle's registry id (never reused), for the
// next read of that handle. Every builtin that reads, writes or positions the
// file takes them into account, so the script sees the file as if the line
// had been read one byte at a time. Entries are touched only briefly under
// their own mutex, never across a blocking call.
class ReadAhead {
public:
    // Moves up to `size` bytes kept for the id into `out`; the count moved.
    int32_t Take(uint32_t id, char* out, int32_t size) {
        if (!Any() || id == 0 || size <= 0) return 0;
        std::lock_guard<std::mutex> guard(lock_);
        auto it = bytes_.find(id);
        if (it == bytes_.end()) return 0;
        const int32_t n = int32_t(std::min<size_t>(it->second.size(), size_t(size)));
        std::memcpy(out, it->second.data(), size_t(n));
        it->second.erase(0, size_t(n));
        if (it->second.empty()) EraseLocked(it);
        return n;
    }
    // Removes and returns every byte kept for the id.
    std::string TakeAll(uint32_t id) {
        std::string all;
        if (!Any() || id == 0) return all;
        std::lock_guard<std::mutex> guard(lock_);
        auto it = bytes_.find(id);
        if (it == bytes_.end()) return all;
        all.swap(it->second);
        EraseLocked(it);
        return all;
    }
    // Keeps bytes in front of any kept since they were taken.
    void PutBack(uint32_t id, std::string bytes) {
        if (id == 0 || bytes.empty()) return;
        std::lock_guard<std::mutex> guard(lock_);
        auto [it, added] = bytes_.try_emplace(id);
        if (added) count_.fetch_add(1, std::memory_order_relaxed);
        it->second.insert(0, bytes);
    }
    int64_t Size(uint32_t id) {
        if (!Any() || id == 0) return 0;
        std::lock_guard<std::mutex> guard(lock_);
        auto it = bytes_.find(id);
        return it == bytes_.end() ? 0 : int64_t(it->second.size());
    }
    void Drop(uint32_t id) { (void)TakeAll(id); }

private:
    bool Any() const { return count_.load(std::memory_order_relaxed) != 0; }
    void EraseLocked(std::unordered_map<uint32_t, std::string>::iterator it) {
        bytes_.erase(it);
        count_.fetch_sub(1, std::memory_order_relaxed);
    }

    std::mutex lock_;
    std::unordered_map<uint32_t, std::string> bytes_;
    std::atomic<size_t> count_{0};
};

ReadAhead& Ahead() {
    static ReadAhead* ahead = new ReadAhead;  // never destroyed: script threads may outlive static destruction
    return *ahead;
}

uint32_t IdOf(const HandleRecord* record) { return record ? record->id : 0; }

// Transfers on a host file are counted so that fclose waits for them.
TransferKey FileKey(HostSystem* host, int32_t file) { return TransferKey{host, intptr_t(file)}; }

// Before a write: the position goes back over the bytes read ahead (when the
// file can seek), so the write lands where the script's position is.
void SettleForWrite(HostSystem* host, uint32_t id, int32_t file) {
    const int64_t ahead = Ahead().Size(id);
    if (ahead > 0 && HostSystem_SeekFile(host, file, -ahead, 1) >= 0) Ahead().Drop(id);
}

// Reads up to `count` bytes: first those read ahead, then (when none were
// kept) from the host. With `fill` set and a file that reports a position
// (not a pipe), bytes missing after the kept ones come from the host too, as
// one read of a regular file would give them. The host read runs with the
// interpreter lock released.
int32_t ReadBytes(HostSystem* host, uint32_t id, int32_t file, char* buffer, int32_t count, bool fill) {
    const int32_t kept = Ahead().Take(id, buffer, count);
    if (kept == count || (kept > 0 && !(fill && HostSystem_TellFile(host, file) >= 0))) return kept;
    int32_t got;
    {
        TransferUse use(FileKey(host, file));
        ScriptLockUnlocked unlocked;
        got = HostSystem_ReadFile(host, file, buffer + kept, count - kept);
    }
    if (got > count - kept) got = count - kept;  // a host callback cannot make us read past the buffer
    if (got < 0) return kept > 0 ? kept : got;
    return kept + got;
}

// One line read in blocks through the read callback, with the rules of the
// byte-wise host line reader: carriage returns dropped, a line feed ends the
// line (not stored), at most `max` bytes (what follows stays unread), the
// stop flag ends the line early; 0 at the end of the file, -1 when the read
// slot is empty. The bytes after the line are kept for the next read.
int32_t ReadLineInBlocks(HostSystem* host, uint32_t id, int32_t file, int32_t max, std::string* line) {
    std::string block = Ahead().TakeAll(id);
    if (block.empty() && !host->callbacks.read) return -1;
    TransferUse use(FileKey(host, file));
    size_t at = 0;
    bool ended = false;
    while (!ended && int64_t(line->size()) < max) {
        if (HostSystem_StopRequested(host)) break;
        if (at == block.size()) {
            block.resize(size_t(kChunk));
            int32_t got;
            {
                ScriptLockUnlocked unlocked;
                got = HostSystem_ReadFile(host, file, block.data(), kChunk);
            }
            if (got <= 0) {
                block.clear();
                at = 0;
                break;
            }
            block.resize(size_t(std::min(got, kChunk)));
            at = 0;
        }
        while (at < block.size() && int64_t(line->size()) < max) {
            const char c = block[at++];
            if (c == '\n') {
                ended = true;
                break;
            }
            if (c != '\r') line->push_back(c);
        }
    }
    Ahead().PutBack(id, block.substr(at));
    return int32_t(line->size());
}

// Whether the file-system helper reads the file's lines: the default read
// callback, nothing read ahead, and a file that can seek. The last handle
// found seekable is remembered per thread (ids are never reused), which saves
// a system call per line in the usual loop.
bool FileSystemReadsLines(HostSystem* host, uint32_t id, int32_t file) {
    if (!IsDefaultRead(host) || Ahead().Size(id) != 0) return false;
    thread_local uint32_t t_seekable = 0;
    if (id != 0 && id == t_seekable) return true;
    if (File_Seek(file, 0, 1) < 0) return false;
    t_seekable = id;
    return true;
}

// One line of the file into `line`. With the default read callback a file
// that can seek is read by the file-system helper, which reads ahead in
// blocks and leaves the position just after the line; anything else (other
// read callbacks, pipes and FIFOs) is read in blocks here.
int32_t ReadLine(HostSystem* host, uint32_t id, int32_t file, int32_t max, std::string* line) {
    if (FileSystemReadsLines(host, id, file)) {
        if (HostSystem_StopRequested(host)) return 0;
        // A line stores no more bytes than the file has left. The buffer's
        // pages are only touched as far as the line goes.
        max = ReadableCount(host, file, max);
        char* buffer = static_cast<char*>(std::calloc(size_t(max) + 1, 1));
        if (!buffer) {
            Builtin_SetLastError(kErrNoMemory);
            return 0;
        }
        int32_t c;
        {
            TransferUse use(FileKey(host, file));
            ScriptLockUnlocked unlocked;
            c = File_ReadLine(buffer, max, file);
        }
        if (c > 0) line->assign(buffer, size_t(c));
        std::free(buffer);
        return c < 0 ? 0 : c;
    }
    return ReadLineInBlocks(host, id, file, max, line);
}

// ---- open and close ----

// fopen(string path, integer flags)
ScriptValue* H_fopen(Interpreter* ip, BuiltinArgs& a) {
    const ScriptValue *path = a[0], *flags = a[1];

    int32_t file = 0;
    char* text = Value_ToCString(ip, path, nullptr);
    if (text) {
        const uint32_t how = Value_ToUInt32(flags);
        HostSystem* host = ip->host;
        {
            ScriptLockUnlocked unlocked;  // opening a FIFO waits for its other end
            file = HostSystem_OpenFile(host, text, how);
        }
        std::free(text);
    } else {
        Builtin_SetLastError(kErrBadArgument);
    }
    // Without a value nobody could ever close the file: it is given back.
    return Builtin_NewHandle(HK_FILE, FileObject(file), [ip, file](void*) {
        if (file != 0 && !HostSystem_IsFileFailed(ip->host, file)) HostSystem_CloseFile(ip->host, file);
    });
}

// fisfailed(file)
ScriptValue* H_fisfailed(Interpreter* ip, BuiltinArgs& a) {
    int32_t file;
    if (!FileArg(a[0], &file)) return nullptr;
    if (file == 0) return Byte(1);
    return Byte(HostSystem_IsFileFailed(ip->host, file) ? 1 : 0);
}

// fclose(file): the record is freed first, so every copy of the handle is
// closed at once.
ScriptValue* H_fclose(Interpreter* ip, BuiltinArgs& a) {
    int32_t file;
    HandleRecord* record;
    if (!FileArg(a[0], &file, &record)) return nullptr;
    Ahead().Drop(IdOf(record));
    HandleRecord_Free(record);
    if (file == 0) {
        Builtin_SetLastError(kErrBadArgument);
        return Byte(0);
    }
    HostSystem* host = ip->host;
    int32_t r;
    {
        ScriptLockUnlocked unlocked;
        // Every failed open shares the invalid handle: nothing to wait for.
        if (file != HOST_INVALID_FILE) Transfer_WaitIdle(FileKey(host, file));
        r = HostSystem_CloseFile(host, file);
    }
    return Byte(r);
}

// ---- reading and writing ----

// fread(file, var, integer count)
ScriptValue* H_fread(Interpreter* ip, BuiltinArgs& a) {
    int32_t file;
    HandleRecord* record;
    if (!FileArg(a[0], &file, &record)) return nullptr;
    const char* name = a.Output(0);
    const int32_t count = a.Int(1);
    // Object 0 is no file: it must not read descriptor 0 (standard input).
    if (count <= 0 || file == 0) {
        if (file == 0) Builtin_SetLastError(kErrBadArgument);
        AssignBytes(ip, name, nullptr, 0);
        return Int(-1);
    }
    const int32_t want = ReadableCount(ip->host, file, count);
    char* buffer = static_cast<char*>(Platform_AllocLarge(size_t(want) + 1, true));
    if (!buffer) {
        Builtin_SetLastError(kErrNoMemory);
        AssignBytes(ip, name, nullptr, 0);
        return Int(-1);
    }
    const int32_t r = ReadBytes(ip->host, IdOf(record), file, buffer, want, true);
    const int32_t got = r > 0 ? r : 0;
    // A string variable takes the buffer itself; a short read of a large
    // request gives back what it does not use.
    if (got < want / 2 && want > 4096) {
        if (char* smaller = static_cast<char*>(std::realloc(buffer, size_t(got) + 1))) buffer = smaller;
    }
    if (!a.AdoptBytes(0, buffer, got)) {
        AssignBytes(ip, name, buffer, r);
        std::free(buffer);
    }
    return Int(r);
}

// fwrite(file, string data, integer count)
ScriptValue* H_fwrite(Interpreter* ip, BuiltinArgs& a) {
    int32_t file;
    HandleRecord* record;
    if (!FileArg(a[0], &file, &record)) return nullptr;
    // The data may be read in place (no script thread runs then).
    const ScriptValue* data = a[1];
    const int32_t count = std::min(a.Int(2), data->length);
    if (file == 0) Builtin_SetLastError(kErrBadArgument);
    if (count <= 0 || !data->text || file == 0) return Int(0);
    HostSystem* host = ip->host;
    SettleForWrite(host, IdOf(record), file);
    int32_t r;
    {
        TransferUse use(FileKey(host, file));
        ScriptLockUnlocked unlocked;
        r = HostSystem_WriteFile(host, file, data->text, count);
    }
    return Int(r);
}

// freadline(file, var, integer max)
ScriptValue* H_freadline(Interpreter* ip, BuiltinArgs& a) {
    int32_t file;
    HandleRecord* record;
    if (!FileArg(a[0], &file, &record)) return nullptr;
    const int32_t max = a.Int(1);
    if (file == 0 || max <= 0) {
        Builtin_SetLastError(kErrBadArgument);
        return Int(0);
    }
    std::string line;
    const int32_t c = ReadLine(ip->host, IdOf(record), file, max, &line);
    if (c > 0) AssignBytes(ip, a.Output(0), line.data(), c);
    return Int(c);
}

// ---- size and position ----

// flength(file)
ScriptValue* H_flength(Interpreter* ip, BuiltinArgs& a) {
    int32_t file;
    if (!FileArg(a[0], &file)) return nullptr;
    if (file == 0) return Int64(0);
    return Int64(HostSystem_FileLength(ip->host, file));
}

// fseek(file, integer offset, integer whence)
ScriptValue* H_fseek(Interpreter* ip, BuiltinArgs& a) {
    int32_t file;
    HandleRecord* record;
    if (!FileArg(a[0], &file, &record)) return nullptr;
    if (file == 0) return Int64(0);
    // Bytes read ahead lie between the script's position and the file's.
    const uint32_t id = IdOf(record);
    const int64_t ahead = Ahead().Size(id);
    int64_t distance = a.Int64(1);
    const int32_t from = a.Int(2);
    if (ahead > 0 && from == 1) distance = distance < INT64_MIN + ahead ? INT64_MIN : distance - ahead;
    const int64_t r = HostSystem_SeekFile(ip->host, file, distance, from);
    if (ahead > 0 && r >= 0) Ahead().Drop(id);
    return Int64(r);
}

// ftell(file)
ScriptValue* H_ftell(Interpreter* ip, BuiltinArgs& a) {
    int32_t file;
    HandleRecord* record;
    if (!FileArg(a[0], &file, &record)) return nullptr;
    if (file == 0) return Int64(0);
    const int64_t r = HostSystem_TellFile(ip->host, file);
    const int64_t ahead = Ahead().Size(IdOf(record));
    return Int64(r >= ahead ? r - ahead : r);
}

// ---- formatted output ----

// Collects the format engine's pieces and hands them to the file in large
// writes instead of one write per piece, with the result the file sink gives
// piece by piece. Each piece is first counted as fully written (its length);
// a write that takes every byte confirms that. When a write takes only part
// of the bytes, the pieces it took whole count in full, the piece it cut
// counts the bytes it took (as that piece's own write would have), and every
// later piece is written on its own, so each failed one counts -1 as it would
// without the buffer. The difference is kept as a correction.
class BufferedFileSink {
public:
    // `id`: the file handle's registry id, checked before every write.
    BufferedFileSink(FileSinkContext context, uint32_t id) : context_(context), id_(id) {}

    static int32_t Sink(void* self, const char* text, int32_t length) {
        return static_cast<BufferedFileSink*>(self)->Add(text, length);
    }

    // Writes what is pending and turns the engine's result (the sum of the
    // provisional counts, or 0 when it stopped at an unusable argument) into
    // the sum of the real results.
    int32_t Finish(int32_t engineResult) {
        Flush();
        if (engineResult == 0) return 0;
        return int32_t(int64_t(engineResult) + correction_);
    }

private:
    static constexpr size_t kLimit = 64 * 1024;

    int32_t Add(const char* text, int32_t length) {
        if (length <= 0) return Fprintf_FileSink(&context_, text, length);
        bytes_.insert(bytes_.end(), text, text + length);
        pieces_.push_back(length);
        if (bytes_.size() >= kLimit) Flush();
        return length;
    }

    void Flush() {
        if (pieces_.empty()) return;
        const int32_t size = int32_t(bytes_.size());
        if (!Handle_Lookup(id_)) {
            // The file was closed while the arguments were evaluated (its
            // descriptor may already serve another file): every piece fails.
            correction_ += -int64_t(pieces_.size()) - size;
            bytes_.clear();
            pieces_.clear();
            return;
        }
        // Only the host and this buffer are used below.
        TransferUse use(FileKey(context_.host, context_.file));
        ScriptLockUnlocked unlocked;
        const int32_t r = HostSystem_WriteFile(context_.host, context_.file, bytes_.data(), size);
        if (r != size) {
            const int32_t written = r > 0 && r < size ? r : 0;
            int64_t actual = written;
            int32_t at = 0;
            for (int32_t len : pieces_) {
                // Pieces that start at or after the first byte not written go
                // on their own.
                if (at >= written) actual += Fprintf_FileSink(&context_, bytes_.data() + at, len);
                at += len;
            }
            correction_ += actual - size;
        }
        bytes_.clear();
        pieces_.clear();
    }

    FileSinkContext context_;
    uint32_t id_;
    std::vector<char> bytes_;
    std::vector<int32_t> pieces_;
    int64_t correction_ = 0;
};

// fprintf(file, string format, arguments...): the handle's kind is checked
// after the format is read; the arguments are evaluated as the format asks.
ScriptValue* H_fprintf(Interpreter* ip, BuiltinArgs& a) {
    int32_t file;
    HandleRecord* record;
    if (!FileArg(a[0], &file, &record)) {
        a.Stop();
        return nullptr;
    }
    char* format = Value_ToCString(ip, a[1], nullptr);
    if (file == 0 || !format) {
        std::free(format);
        Builtin_SetLastError(kErrBadArgument);
        a.Abandon();
        return Int(0);
    }
    SettleForWrite(ip->host, IdOf(record), file);
    BufferedFileSink sink(FileSinkContext{file, ip->host}, IdOf(record));
    const int32_t r = Format_WriteTail(a, format, BufferedFileSink::Sink, &sink);
    std::free(format);
    return Int(sink.Finish(r));
}

// ---- copying and filling ----

// fcopy(source file, number offset, number length, target file)
ScriptValue* H_fcopy(Interpreter* ip, BuiltinArgs& a) {
    int32_t source, target;
    HandleRecord *sourceRecord, *targetRecord;
    if (!FileArg(a[0], &source, &sourceRecord) || !FileArg(a[3], &target, &targetRecord)) return nullptr;

    if (source == 0 || target == 0) {
        Builtin_SetLastError(kErrBadArgument);
        return Int64(0);
    }
    HostSystem* host = ip->host;
    const uint32_t sourceId = IdOf(sourceRecord);
    const int64_t offset = a.Int64(1);
    int64_t remaining = a.Int64(2);
    if (offset > 0 && HostSystem_SeekFile(host, source, offset, 0) >= 0) Ahead().Drop(sourceId);
    if (remaining <= 0) {
        const int64_t position = HostSystem_TellFile(host, source) - Ahead().Size(sourceId);
        remaining = HostSystem_FileLength(host, source) - position;
        if (remaining <= 0) return Int64(0);
    }
    SettleForWrite(host, IdOf(targetRecord), target);
    TransferUse readUse(FileKey(host, source)), writeUse(FileKey(host, target));
    char buffer[kChunk];
    int64_t total = 0;
    bool failed = false;
    while (remaining > 0) {
        std::memset(buffer, 0, sizeof buffer);
        const int32_t want = int32_t(std::min<int64_t>(remaining, kChunk));
        const int32_t got = ReadBytes(host, sourceId, source, buffer, want, false);
        if (got <= 0) break;
        // A copy whose write fails is a failed copy, not a success.
        int32_t put;
        {
            ScriptLockUnlocked unlocked;
            put = WriteAll(host, target, buffer, got);
        }
        if (put != got) {
            failed = true;
            break;
        }
        remaining -= got;
        total += got;
    }
    if (failed) {
        Builtin_SetLastError(kErrBadArgument);
        return Int64(-1);
    }
    return Int64(total);
}

// ffill(file, integer byte, integer count)
ScriptValue* H_ffill(Interpreter* ip, BuiltinArgs& a) {
    int32_t file;
    HandleRecord* record;
    if (!FileArg(a[0], &file, &record)) return nullptr;
    int64_t remaining = a.Int64(2);
    if (file == 0) {
        Builtin_SetLastError(kErrBadArgument);
        return Int64(0);
    }
    if (remaining <= 0) return Int64(0);
    SettleForWrite(ip->host, IdOf(record), file);
    char buffer[kChunk];
    std::memset(buffer, a.Int(1) & 0xFF, sizeof buffer);
    HostSystem* host = ip->host;
    int64_t total = 0;
    {
        TransferUse use(FileKey(host, file));
        ScriptLockUnlocked unlocked;  // only the host and the buffer in here
        while (remaining > 0) {
            const int32_t want = int32_t(std::min<int64_t>(remaining, kChunk));
            int32_t r = HostSystem_WriteFile(host, file, buffer, want);
            if (r < 1) break;
            if (r > want) r = want;
            remaining -= r;
            total += r;
        }
    }
    return Int64(total);
}

// Builtin family: Files and directories
const BuiltinRow kRows[] = {
    {"fopen", H_fopen, "si"},
    {"fisfailed", H_fisfailed, "f"},
    {"fclose", H_fclose, "f"},
    {"fread", H_fread, "fvi"},
    {"fwrite", H_fwrite, "fsi"},
    {"flength", H_flength, "f"},
    {"fseek", H_fseek, "fii"},
    {"ftell", H_ftell, "f"},
    {"fprintf", Builtin_GuardValues<H_fprintf>, "hs*"},
    {"freadline", Builtin_GuardValues<H_freadline>, "fvi"},
    {"fcopy", H_fcopy, "fnnf"},
    {"ffill", H_ffill, "fii"},
};

}  // namespace

void Builtins_InstallFiles() { Builtin_InstallRows(kRows); }
