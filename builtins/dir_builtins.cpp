// Directory builtins: listing a directory (or a wildcard pattern) entry by
// entry, reading an entry's name, path, size, times and type, describing one
// path, and making, removing and changing directories and removing files.
// Every access goes through the interpreter's HostSystem. A listing is a
// handle of kind 5 (the host's directory handle, null when the open failed);
// an entry is a handle of kind 6 owning a DirEntryRecord of its own, valid
// until dentryclose whether or not its listing is still open.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "builtins/builtin_args.h"
#include "builtins/handle_args.h"
#include "host/hostsystem.h"
#include "interp/builtin_table.h"
#include "interp/variables.h"

namespace {

constexpr int32_t kErrBadArgument = 15;
constexpr int32_t kErrNoMemory = 17;

ScriptValue* Int64(int64_t n) { return Value_NewInt64(VT_INT64, n); }
ScriptValue* Byte(int32_t n) { return Value_NewUInt8(VT_BYTE, uint8_t(n & 0xFF)); }

// A handle argument of the kind; *object is its object (null for a closed
// handle). False: no value (another kind, or the empty handle).
bool HandleOf(const ScriptValue* v, int32_t kind, void** object, HandleRecord** record = nullptr) {
    HandleRecord* r = nullptr;
    if (Builtin_ResolveHandle(v, kind, &r) == HandleArg::Refused) return false;
    *object = r ? r->object : nullptr;
    if (record) *record = r;
    return true;
}

// The text of a path argument as a heap copy (null for the empty string).
char* PathText(Interpreter* ip, const ScriptValue* v) { return Value_ToCString(ip, v, nullptr); }

// Wraps a new entry record in a handle of kind 6 and assigns it to the
// variable. The record is released when that fails (nothing could free it).
void AssignEntry(Interpreter* ip, const char* name, DirEntryRecord* entry) {
    HandleRecord* record = HandleRecord_New(HK_DIR_ENTRY, entry);
    ScriptValue* v = record ? Value_NewHandle(VT_HANDLE, record) : nullptr;
    if (!v || !Interpreter_AssignVariable(ip, name, v)) {
        if (!v) Builtin_SetLastError(kErrNoMemory);
        HandleRecord_Free(record);
        std::free(entry);
    }
    Value_Free(v);
}

// ---- listings ----

// dopen(string path or wildcard pattern)
ScriptValue* H_dopen(Interpreter* ip, BuiltinArgs& a) {
    char* pattern = PathText(ip, a[0]);
    HostDir dir = nullptr;
    if (pattern) {
        dir = HostSystem_OpenDir(ip->host, pattern);
        std::free(pattern);
    } else {
        Builtin_SetLastError(kErrBadArgument);
    }
    return Builtin_NewHandle(HK_DIRECTORY, dir, [ip](HostDir d) {
        if (d) HostSystem_CloseDir(ip->host, d);
    });
}

// disfailed(directory)
ScriptValue* H_disfailed(Interpreter* ip, BuiltinArgs& a) {
    void* dir;
    if (!HandleOf(a[0], HK_DIRECTORY, &dir)) return nullptr;
    if (!dir) return Byte(1);
    return Byte(HostSystem_IsDirFailed(ip->host, dir) ? 1 : 0);
}

// dclose(directory): the record is freed first, so every copy is closed.
ScriptValue* H_dclose(Interpreter* ip, BuiltinArgs& a) {
    void* dir;
    HandleRecord* record;
    if (!HandleOf(a[0], HK_DIRECTORY, &dir, &record)) return nullptr;
    HandleRecord_Free(record);
    if (!dir) return Byte(1);
    return Byte(HostSystem_CloseDir(ip->host, dir));
}

// dnextentry(directory, var): every call assigns a new entry handle (all zero
// at the end of the listing) that the script frees with dentryclose.
ScriptValue* H_dnextentry(Interpreter* ip, BuiltinArgs& a) {
    void* dir;
    if (!HandleOf(a[0], HK_DIRECTORY, &dir)) return nullptr;
    if (!dir) {
        Builtin_SetLastError(kErrBadArgument);
        return Byte(0);
    }
    DirEntryRecord* entry = static_cast<DirEntryRecord*>(std::calloc(1, sizeof(DirEntryRecord)));
    if (!entry) {
        Builtin_SetLastError(kErrNoMemory);
        return Byte(0);
    }
    const bool more = HostSystem_NextDirEntry(ip->host, dir, entry);
    if (!more) std::memset(entry, 0, sizeof *entry);
    AssignEntry(ip, a.Output(0), entry);
    return Byte(more ? 1 : 0);
}

// stat(string path, var)
ScriptValue* H_stat(Interpreter* ip, BuiltinArgs& a) {
    char* path = PathText(ip, a[0]);
    if (!path) {
        Builtin_SetLastError(kErrBadArgument);
        return Byte(0);
    }
    DirEntryRecord* entry = static_cast<DirEntryRecord*>(std::calloc(1, sizeof(DirEntryRecord)));
    if (!entry) {
        std::free(path);
        Builtin_SetLastError(kErrNoMemory);
        return Byte(0);
    }
    const bool found = HostSystem_Stat(ip->host, entry, path);
    std::free(path);
    AssignEntry(ip, a.Output(0), entry);
    return Byte(found ? 1 : 0);
}

// ---- entries ----

// dentryclose(entry)
ScriptValue* H_dentryclose(Interpreter*, BuiltinArgs& a) {
    void* entry;
    HandleRecord* record;
    if (!HandleOf(a[0], HK_DIR_ENTRY, &entry, &record)) return nullptr;
    HandleRecord_Free(record);
    if (!entry) return Byte(0);
    std::free(entry);
    return Byte(1);
}

enum EntryField { kFullPath, kFileName, kSize, kCTime, kATime, kMTime, kType };

// The one-argument readers of an entry.
template <EntryField F> ScriptValue* H_EntryField(Interpreter* ip, BuiltinArgs& a) {
    void* object;
    if (!HandleOf(a[0], HK_DIR_ENTRY, &object)) return nullptr;
    const DirEntryRecord* e = static_cast<const DirEntryRecord*>(object);
    switch (F) {
        case kFullPath:
        case kFileName: {
            if (!e) return Value_NewEmptyString();
            const char* text = F == kFullPath ? e->fullPath : e->name;
            const size_t len = strnlen(text, F == kFullPath ? sizeof e->fullPath : sizeof e->name);
            if (len == 0) return Value_NewEmptyString();
            return Value_NewFromBuffer(ip, VT_STRING, text, int32_t(len));
        }
        case kSize: return Int64(e ? int64_t(e->size) : 0);
        case kCTime: return Int64(e ? int64_t(e->creationTime) : 0);
        case kATime: return Int64(e ? int64_t(e->accessTime) : 0);
        case kMTime: return Int64(e ? int64_t(e->modificationTime) : 0);
        case kType: return Value_NewUInt32(VT_UINT32, e ? e->type : uint32_t(-1));
    }
    return nullptr;
}

// ---- paths ----

using PathOp = int32_t (*)(HostSystem*, const char*);

// mkdir, rmdir, unlink, chdir: (string path) -> the low byte of the host's answer.
template <PathOp Op> ScriptValue* H_PathOp(Interpreter* ip, BuiltinArgs& a) {
    char* path = PathText(ip, a[0]);
    if (!path) {
        Builtin_SetLastError(kErrBadArgument);
        return Byte(0);
    }
    const int32_t r = Op(ip->host, path);
    std::free(path);
    return Byte(r);
}

// Builtin family: Files and directories
const BuiltinRow kRows[] = {
    {"dopen", H_dopen, "s"},
    {"disfailed", H_disfailed, "d"},
    {"dclose", H_dclose, "d"},
    {"dnextentry", H_dnextentry, "dv"},
    {"dentryclose", H_dentryclose, "e"},
    {"dentryfullpath", H_EntryField<kFullPath>, "e"},
    {"dentryfilename", H_EntryField<kFileName>, "e"},
    {"dentryfilesize", H_EntryField<kSize>, "e"},
    {"dentryfilectime", H_EntryField<kCTime>, "e"},
    {"dentryfileatime", H_EntryField<kATime>, "e"},
    {"dentryfilemtime", H_EntryField<kMTime>, "e"},
    {"dentryfiletype", H_EntryField<kType>, "e"},
    {"mkdir", H_PathOp<HostSystem_MakeDir>, "s"},
    {"rmdir", H_PathOp<HostSystem_RemoveDir>, "s"},
    {"unlink", H_PathOp<HostSystem_Unlink>, "s"},
    {"stat", H_stat, "sv"},
    {"chdir", H_PathOp<HostSystem_ChangeDir>, "s"},
};

}  // namespace

void Builtins_InstallDirectories() { Builtin_InstallRows(kRows); }
