// Archive builtins: scripts open zip, tar and pack archives through an
// archive session (handle kind 14: a host file system under a split-volume
// file system under an archive manager), walk or look up entries (kind 15,
// entry references), read their attributes, and read their data like files
// (kind 16, file references).
//
// Handles: a value that is not a handle gives no value. A handle that holds
// no live record of the kind a builtin needs (the empty handle, one closed
// already, one of another kind, a number forged into a handle) gives the
// builtin's failure value.
//
// Lifetimes: entry and file references keep their session alive. Closing
// the session closes its archive and frees the manager and the file systems
// at once; the references then give their failure values and their closing
// only frees them. An entry reference remembers the manager's generation:
// once the archive it came from is closed or replaced by another open, it
// holds no entry.
//
// Threads: a session's work is serialised by its own lock (`busy`), which
// every builtin takes only after releasing the interpreter lock, so a thread
// waiting for a session (one whose open waits on a FIFO, say) never stops the
// other script threads. What a builtin needs of its handle's object is copied
// before the interpreter lock is released, except for file references: calls
// on one are counted, and closing it waits until those in progress have left
// (a read that starts after the close gives -1). A session closed meanwhile
// by another script thread waits until the work in hand is done.
#include "archive/archive_builtins.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "archive/archive_manager.h"
#include "archive/file_system.h"
#include "archive/split_volume.h"
#include "builtins/builtin_args.h"
#include "builtins/handle_args.h"
#include "builtins/transfer_guard.h"
#include "interp/builtin_table.h"
#include "interp/handles.h"
#include "interp/script_lock.h"
#include "interp/variables.h"

namespace {

constexpr int32_t kErrBadArgument = 15;
constexpr int32_t kErrNoMemory = 17;
// A read asks the archive for at most this much at a time, so a count far
// beyond the entry's data costs only what the data holds.
constexpr int32_t kReadPiece = 1 << 20;

struct ArchiveSession {
    std::mutex busy;
    // Null once the session is closed.
    std::unique_ptr<HostFileSystem> hostFs;
    std::unique_ptr<SplitVolumeFileSystem> split;
    std::unique_ptr<ArchiveManager> manager;
};
using SessionPtr = std::shared_ptr<ArchiveSession>;

struct SessionRef {
    SessionPtr session;
};

struct EntryRef {
    SessionPtr session;
    ArchiveEntry* entry = nullptr;  // in the tree of the manager's archive, or null
    uint64_t generation = 0;        // the manager's when the reference was made
};

struct FileRef {
    SessionPtr session;
    ArchiveReadHandle* handle = nullptr;  // owned; null when the entry could not be opened
};

// Runs `call` under the session's lock, without the interpreter lock: the
// call touches only the session and what the caller copied for it.
template <typename Call> auto OnSession(const SessionPtr& session, Call call) {
    ScriptLockUnlocked unlocked;
    std::lock_guard<std::mutex> hold(session->busy);
    return call();
}

// The key under which calls on a file reference are counted.
TransferKey FileKey(const FileRef* file) {
    static const char kFileCalls = 0;
    return TransferKey{&kFileCalls, intptr_t(file)};
}

ScriptValue* Int(int32_t n) { return Value_NewInt32(VT_INT, n); }
ScriptValue* Int64(int64_t n) { return Value_NewInt64(VT_INT64, n); }
ScriptValue* EmptyHandle() { return Value_NewHandle(VT_HANDLE, nullptr); }

// The live object of the kind behind the first argument (a handle), or null
// (the table's "wrong kind").
template <typename T> T* Target(const BuiltinArgs& a, int32_t kind) { return Builtin_LiveObject<T>(a[0], kind); }

// A handle that holds no object of its kind: error 15 and the builtin's
// failure value.
ScriptValue* BadHandle(ScriptValue* failure) {
    Builtin_SetLastError(kErrBadArgument);
    return failure;
}

// A new handle on the object (null: memory ran out); the empty handle (and
// error 17) when it cannot be made, after `release` has taken the object back.
template <typename T, typename Release> ScriptValue* NewHandle(int32_t kind, T* object, Release release) {
    ScriptValue* v = object != nullptr ? Builtin_NewHandle(kind, object, release) : nullptr;
    if (v == nullptr) {
        if (object == nullptr) Builtin_SetLastError(kErrNoMemory);
        return EmptyHandle();
    }
    return v;
}

ScriptValue* NewEntryRef(const SessionPtr& session, ArchiveEntry* entry, uint64_t generation) {
    auto* ref = new (std::nothrow) EntryRef{session, entry, generation};
    return NewHandle(HK_ARCHIVE_ENTRY, ref, Builtin_Delete<EntryRef>);
}

// The entry a reference (a copy of it: the reference may be closed while
// its user waits for the session) holds while its archive is still the one
// it came from; null otherwise. Call with the session's lock held.
ArchiveEntry* LiveEntry(const EntryRef& ref) {
    const ArchiveManager* m = ref.session->manager.get();
    if (m == nullptr || ArchiveManager_Generation(m) != ref.generation) return nullptr;
    return ref.entry;
}

// A text argument's bytes up to its first NUL ("" for none).
std::string TextOf(Interpreter* ip, const ScriptValue* v) {
    char* text = Value_ToCString(ip, v, nullptr);
    std::string out = text != nullptr ? text : "";
    std::free(text);
    return out;
}

// ---- sessions ----------------------------------------------------------------

// ArchiveManager_Create()
ScriptValue* H_Create(Interpreter* ip, BuiltinArgs&) {
    SessionPtr session(new (std::nothrow) ArchiveSession);
    if (session == nullptr) {
        Builtin_SetLastError(kErrNoMemory);
        return EmptyHandle();
    }
    session->hostFs.reset(new (std::nothrow) HostFileSystem);
    session->split.reset(new (std::nothrow) SplitVolumeFileSystem);
    session->manager.reset(new (std::nothrow) ArchiveManager);
    SessionRef* ref = nullptr;
    if (session->hostFs && session->split && session->manager) {
        HostFileSystem_Attach(session->hostFs.get(), ip->host);
        SplitVolume_Configure(session->split.get(), session->hostFs.get(), 0, nullptr, nullptr);
        ArchiveManager_AttachFileSystem(session->manager.get(), session->split.get());
        ref = new (std::nothrow) SessionRef{session};
    }
    return NewHandle(HK_ARCHIVE_SESSION, ref, Builtin_Delete<SessionRef>);
}

// ArchiveManager_SetPassword(session, password): no value.
ScriptValue* H_SetPassword(Interpreter* ip, BuiltinArgs& a) {
    SessionRef* ref = Target<SessionRef>(a, HK_ARCHIVE_SESSION);
    if (ref == nullptr) return BadHandle(nullptr);
    const std::string password = TextOf(ip, a[1]);
    SessionPtr session = ref->session;
    OnSession(session, [&] {
        if (session->manager && !password.empty())
            ArchiveManager_StorePassword(session->manager.get(), password.c_str());
    });
    return nullptr;
}

// ArchiveManager_Open(session, path, mode): int 1 opened, 0 not.
ScriptValue* H_Open(Interpreter* ip, BuiltinArgs& a) {
    SessionRef* ref = Target<SessionRef>(a, HK_ARCHIVE_SESSION);
    if (ref == nullptr) return BadHandle(Int(0));
    const std::string path = TextOf(ip, a[1]);
    const uint32_t mode = uint32_t(a.Int(2));
    SessionPtr session = ref->session;
    const bool opened = OnSession(session, [&] {
        return session->manager && !path.empty() &&
               ArchiveManager_OpenArchive(session->manager.get(), path.c_str(), mode, ARCHIVE_TYPE_NONE);
    });
    return Int(opened ? 1 : 0);
}

// ArchiveManager_Close(session): no value. Closes the archive and frees the
// session's objects; references made from it stay to be closed.
ScriptValue* H_Close(Interpreter*, BuiltinArgs& a) {
    SessionRef* ref = Builtin_TakeObject<SessionRef>(a[0], HK_ARCHIVE_SESSION);  // copies now read as closed
    if (ref == nullptr) return nullptr;
    SessionPtr session = ref->session;
    delete ref;
    OnSession(session, [&] {
        if (session->manager) ArchiveManager_CloseArchive(session->manager.get());
        session->manager.reset();
        session->split.reset();
        session->hostFs.reset();
    });
    return nullptr;
}

// ---- entries -----------------------------------------------------------------

// An entry handle on the entry `find` gives of the session's manager (looked
// up under the session's lock), holding none without a manager.
template <typename Find> ScriptValue* FoundEntryRef(SessionPtr session, Find find) {
    const auto [entry, generation] = OnSession(session, [&] {
        ArchiveManager* m = session->manager.get();
        return m != nullptr ? std::pair(find(m), ArchiveManager_Generation(m))
                            : std::pair<ArchiveEntry*, uint64_t>(nullptr, 0);
    });
    return NewEntryRef(session, entry, generation);
}

// ArchiveManager_GetFirstEntry(session): an entry handle on the root.
ScriptValue* H_GetFirstEntry(Interpreter*, BuiltinArgs& a) {
    SessionRef* ref = Target<SessionRef>(a, HK_ARCHIVE_SESSION);
    if (ref == nullptr) return nullptr;
    return FoundEntryRef(ref->session, ArchiveManager_FirstEntry);
}

// ArchiveManager_GetNextEntry(entry): a new entry handle on the next entry in
// creation order; the empty handle for a reference that holds no entry.
ScriptValue* H_GetNextEntry(Interpreter*, BuiltinArgs& a) {
    EntryRef* ref = Target<EntryRef>(a, HK_ARCHIVE_ENTRY);
    if (ref == nullptr) return nullptr;
    const EntryRef copy = *ref;
    const std::optional<ArchiveEntry*> next = OnSession(copy.session, [&]() -> std::optional<ArchiveEntry*> {
        ArchiveEntry* entry = LiveEntry(copy);
        if (entry == nullptr) return std::nullopt;
        return entry->next;
    });
    if (!next) return EmptyHandle();
    return NewEntryRef(copy.session, *next, copy.generation);
}

// ArchiveManager_GetEntry(session, path): an entry handle on the entry at
// the path (holding none when it is not there).
ScriptValue* H_GetEntry(Interpreter* ip, BuiltinArgs& a) {
    SessionRef* ref = Target<SessionRef>(a, HK_ARCHIVE_SESSION);
    if (ref == nullptr) return nullptr;
    const std::string path = TextOf(ip, a[1]);
    return FoundEntryRef(ref->session, [&](ArchiveManager* m) { return ArchiveManager_FindEntry(m, path.c_str()); });
}

// ArchiveManager_CloseEntry(entry): no value.
constexpr auto H_CloseEntry = Builtin_CloseValues<EntryRef, HK_ARCHIVE_ENTRY, Builtin_Delete<EntryRef>>;

// The nine attribute getters: one field of the referenced entry (copied
// under the session's lock, made a value after it), or the failure value.
template <typename Field, typename Make>
ScriptValue* EntryGetter(Interpreter* ip, const BuiltinArgs& a, ScriptValue* (*failure)(), Field field, Make make) {
    EntryRef* ref = Target<EntryRef>(a, HK_ARCHIVE_ENTRY);
    if (ref == nullptr) return BadHandle(failure());
    const EntryRef copy = *ref;
    using Value = decltype(field(static_cast<const ArchiveEntry*>(nullptr)));
    const std::optional<Value> value = OnSession(copy.session, [&]() -> std::optional<Value> {
        const ArchiveEntry* entry = LiveEntry(copy);
        if (entry == nullptr) return std::nullopt;
        return field(entry);
    });
    return value ? make(ip, *value) : failure();
}

ScriptValue* MakeInt64(Interpreter*, int64_t n) { return Int64(n); }

ScriptValue* MinusOne64() { return Int64(-1); }
ScriptValue* EmptyString() { return Value_NewEmptyString(); }
ScriptValue* TypeZero() { return Value_NewUInt8(VT_UINT8, 0); }

int64_t Clamp64(uint64_t v) { return int64_t(std::min<uint64_t>(v, uint64_t(std::numeric_limits<int64_t>::max()))); }

ScriptValue* H_GetSize(Interpreter* ip, BuiltinArgs& a) {
    return EntryGetter(
        ip, a, MinusOne64, [](const ArchiveEntry* e) { return Clamp64(e->size); }, MakeInt64);
}

ScriptValue* H_GetFilename(Interpreter* ip, BuiltinArgs& a) {
    return EntryGetter(
        ip, a, EmptyString, [](const ArchiveEntry* e) { return e->name; },
        [](Interpreter* in, const std::string& name) {
            if (name.empty()) return Value_NewEmptyString();
            return Value_NewFromBuffer(in, VT_STRING, name.data(),
                                       int32_t(std::min<size_t>(name.size(), INT32_MAX - 1)));
        });
}

template <Timestamp ArchiveEntry::*Time> ScriptValue* H_GetTime(Interpreter* ip, BuiltinArgs& a) {
    return EntryGetter(
        ip, a, MinusOne64, [](const ArchiveEntry* e) { return Clamp64(e->*Time); }, MakeInt64);
}

template <uint64_t ArchiveEntry::*Number> ScriptValue* H_GetNumber(Interpreter* ip, BuiltinArgs& a) {
    // As stored: a number of all bits set reads as -1.
    return EntryGetter(
        ip, a, MinusOne64, [](const ArchiveEntry* e) { return int64_t(e->*Number); }, MakeInt64);
}

ScriptValue* H_GetType(Interpreter* ip, BuiltinArgs& a) {
    return EntryGetter(
        ip, a, TypeZero, [](const ArchiveEntry* e) { return e->type; },
        [](Interpreter*, uint8_t type) { return Value_NewUInt8(VT_UINT8, type); });
}

// ---- entry data ----------------------------------------------------------------

// Closes a read handle of the session, whatever became of its archive.
void CloseReadHandle(const SessionPtr& session, ArchiveReadHandle* handle) {
    OnSession(session, [&] {
        if (session->manager) {
            ArchiveManager_CloseEntryFile(session->manager.get(), handle);
        } else {
            delete handle;  // its archive went with the session
        }
    });
}

// Frees a file reference whose handle record is gone, once the calls of
// other threads on it have left.
void FreeFileRef(FileRef* file) {
    {
        ScriptLockUnlocked unlocked;
        Transfer_WaitIdle(FileKey(file));
    }
    CloseReadHandle(file->session, file->handle);
    delete file;
}

// ArchiveFile_Open(entry): a file handle (holding no read handle when the
// entry cannot be opened).
ScriptValue* H_FileOpen(Interpreter*, BuiltinArgs& a) {
    EntryRef* ref = Target<EntryRef>(a, HK_ARCHIVE_ENTRY);
    if (ref == nullptr) return nullptr;
    const EntryRef copy = *ref;
    const SessionPtr& session = copy.session;
    ArchiveReadHandle* handle = OnSession(session, [&]() -> ArchiveReadHandle* {
        ArchiveEntry* entry = LiveEntry(copy);
        return entry != nullptr ? ArchiveManager_OpenEntryFile(session->manager.get(), entry) : nullptr;
    });
    auto* file = new (std::nothrow) FileRef{session, handle};
    if (file == nullptr) {
        CloseReadHandle(session, handle);
        Builtin_SetLastError(kErrNoMemory);
        return EmptyHandle();
    }
    return NewHandle(HK_ARCHIVE_FILE, file, FreeFileRef);
}

// ArchiveFile_Close(file): no value. Every copy of the handle is closed at
// once; a call of another thread on it is let finish first.
constexpr auto H_FileClose = Builtin_CloseValues<FileRef, HK_ARCHIVE_FILE, FreeFileRef>;

// Runs `call` (manager, read handle) on a file reference as a counted call
// under its session's lock; -1 when the session or the handle is gone.
template <typename Call> int64_t OnFile(FileRef* file, Call call) {
    TransferUse use(FileKey(file));
    ArchiveReadHandle* handle = file->handle;
    return OnSession(file->session, [&]() -> int64_t {
        ArchiveManager* m = file->session->manager.get();
        return m != nullptr && handle != nullptr ? call(m, handle) : -1;
    });
}

// ArchiveFile_Read(file, var, count): int bytes read (the variable gets
// them), 0 at the end, -1 when the entry cannot be read.
ScriptValue* H_FileRead(Interpreter*, BuiltinArgs& a) {
    FileRef* file = Target<FileRef>(a, HK_ARCHIVE_FILE);
    if (file == nullptr) return BadHandle(Int(-1));
    const int32_t count = a.Int(1);
    if (count <= 0) return Int(-1);
    std::string data;
    // Only the session and our own buffer in here.
    const int32_t result = int32_t(OnFile(file, [&](ArchiveManager* m, ArchiveReadHandle* handle) -> int64_t {
        int32_t got = 0;
        while (got < count) {
            const int32_t piece = std::min(count - got, kReadPiece);
            data.resize(size_t(got) + size_t(piece));
            const int32_t n = ArchiveManager_ReadEntryFile(m, handle, data.data() + got, piece);
            if (n < 0 || n > piece) return -1;
            got += n;
            if (n < piece) break;
        }
        return got;
    }));
    data.resize(result > 0 ? size_t(result) : 0);
    if (!a.StoreBytes(0, data.data(), data.size())) {
        Builtin_SetLastError(kErrNoMemory);
        return Int(-1);
    }
    return Int(result);
}

// ArchiveFile_Seek(file, offset, whence): int64 new position, -1 on failure.
ScriptValue* H_FileSeek(Interpreter*, BuiltinArgs& a) {
    FileRef* file = Target<FileRef>(a, HK_ARCHIVE_FILE);
    if (file == nullptr) return BadHandle(Int64(-1));
    const int64_t offset = a.Int64(1);
    const int32_t whence = a.Int(2);
    return Int64(OnFile(file, [&](ArchiveManager* m, ArchiveReadHandle* h) {
        return ArchiveManager_SeekEntryFile(m, h, offset, whence);
    }));
}

// ArchiveFile_Tell(file): int64 position, -1 on failure.
ScriptValue* H_FileTell(Interpreter*, BuiltinArgs& a) {
    FileRef* file = Target<FileRef>(a, HK_ARCHIVE_FILE);
    if (file == nullptr) return BadHandle(Int64(-1));
    return Int64(
        OnFile(file, [](ArchiveManager* m, ArchiveReadHandle* h) { return ArchiveManager_TellEntryFile(m, h); }));
}

// Builtin family: Archives and compression
const BuiltinRow kRows[] = {
    {"ArchiveManager_Create", H_Create, ""},
    {"ArchiveManager_SetPassword", H_SetPassword, "hs"},
    {"ArchiveManager_Open", H_Open, "hsi"},
    {"ArchiveManager_Close", H_Close, "h"},
    {"ArchiveManager_GetFirstEntry", H_GetFirstEntry, "h"},
    {"ArchiveManager_GetNextEntry", H_GetNextEntry, "h"},
    {"ArchiveManager_GetEntry", H_GetEntry, "hs"},
    {"ArchiveManager_CloseEntry", H_CloseEntry, "h"},
    {"ArchiveFile_Open", H_FileOpen, "h"},
    {"ArchiveFile_Read", H_FileRead, "hvi"},
    {"ArchiveFile_Close", H_FileClose, "h"},
    {"ArchiveFile_Seek", H_FileSeek, "hii"},
    {"ArchiveFile_Tell", H_FileTell, "h"},
    {"ArchiveEntry_GetSize", H_GetSize, "h"},
    {"ArchiveEntry_GetFilename", H_GetFilename, "h"},
    {"ArchiveEntry_GetTimeCreate", H_GetTime<&ArchiveEntry::createTime>, "h"},
    {"ArchiveEntry_GetTimeModify", H_GetTime<&ArchiveEntry::modifyTime>, "h"},
    {"ArchiveEntry_GetTimeAccess", H_GetTime<&ArchiveEntry::accessTime>, "h"},
    {"ArchiveEntry_GetOwner", H_GetNumber<&ArchiveEntry::owner>, "h"},
    {"ArchiveEntry_GetGroup", H_GetNumber<&ArchiveEntry::group>, "h"},
    {"ArchiveEntry_GetPermission", H_GetNumber<&ArchiveEntry::permission>, "h"},
    {"ArchiveEntry_GetType", H_GetType, "h"},
};

}  // namespace

void ArchiveBuiltins_Install() { Builtin_InstallRows(kRows); }
