// The Interpreter object: program text, symbol lists, scope path, return
// stack and argument queue, radix, options, native-call hook, stop flag and
// host. The lexer, the evaluator, the statements and every builtin handler are
// its operations (free functions taking the Interpreter first).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interp/symbols.h"
#include "interp/types.h"

struct ScriptValue;
class HostSystem;
struct CharsetRanges;
struct TokenCache;
struct BuiltinReplay;
struct FuncUnit;

// A script function: its return type (0 for "void") and where its parameter
// list begins in the program text.
struct FunctionEntry {
    uint8_t returnType = 0;
    const char* position = nullptr;
    // The compiled form takes it only as a function with a body: its form
    // of "if" and "return" only gave a call up (func_plan.h).
    mutable bool bodyOnly = false;
};

// A script function's parameter list as read from the program text, kept per
// interpreter beside its token cache (script_calls.cpp) so that a call binds its
// parameters without reading the list again.
struct CallPlan {
    struct Param {
        uint8_t tag;            // the parameter's type
        std::string_view name;  // in the program text
        int32_t rank = 0;       // an array "name[]...": its open dimensions (0: a value)
        bool view = false;      // an array the body only reads as "name[index]" and that calls nothing
    };
    const char* position = nullptr;  // the "(" of the function's parameter list
    uint64_t stamp = 0;              // the token cache's stamp it was read under
    bool generic = false;            // bound token by token (array parameters with indices)
    bool arrays = false;             // some parameter is an array (rank > 0)
    bool endsEarly = false;          // the list ends the call before the body
    const char* body = nullptr;      // where the body is read from
    std::vector<Param> params;
    // The function compiled with the functions it calls (func_plan.h), made
    // at its first call through a plan: 0 not tried, 1 made, -1 not made or
    // abandoned once.
    std::shared_ptr<FuncUnit> fastUnit;
    int8_t fastState = 0;
};

// Where a part of the program text came from: the joined text holds each
// loaded file from offset on (Interpreter_LoadSources), so that a position can
// be named by its file and line.
struct SourceSpan {
    size_t offset = 0;
    std::string name;  // the file's name as it was listed
};

// Why a run was ended before its end (Interpreter_FailRun).
enum RunFailure : int32_t {
    RUN_FAILURE_NONE = 0,
    RUN_FAILURE_CALL_DEPTH,  // script calls nested kMaxCallDepth deep
    RUN_FAILURE_NESTING,     // statements and expressions nested kMaxEvalDepth deep in one call
    RUN_FAILURE_STACK,       // the thread's native stack nearly used up
    RUN_FAILURE_MEMORY,      // memory could not be had
};

// The host's native-call function: user data, result-text out pointer, function
// name, argument count, argument texts; returns the result's byte length.
using NativeCallHook = int32_t (*)(uint32_t userData, char** resultText, const char* name, int32_t argCount,
                                   const char** argTexts);

constexpr int kValueStoreSlots = 10000;                  // slots of each value store
constexpr int kValueStoreUsable = kValueStoreSlots - 1;  // 9,999 usable entries
constexpr int kReservedWordCount = 26;

// The reserved words in their order, followed by a null entry.
extern const char* const kReservedWords[kReservedWordCount + 1];

// Option bits of Interpreter_SetOptions.
enum InterpreterOption : uint32_t {
    OPT_BIGFLOAT_LITERALS = 1,  // numeric literals are bigfloat; bitwise ops take reals
    OPT_REAL_BITWISE = 2,       // bitwise ops take real operands
    OPT_LOWER_DIGITS = 4,       // digit letters of number text in lower case
    OPT_ENHANCED_MATH = 8,      // series kernels on BigFloat
};

struct Interpreter {
    char* programText = nullptr;  // NUL-terminated; allocated with malloc when owned
    uint8_t ownsText = 0;
    SymbolList* globals = nullptr;    // payload ScriptValue*
    SymbolList* functions = nullptr;  // payload FunctionEntry*
    SymbolList* locals = nullptr;     // payload ScriptValue*, named "scopePath:name"
    std::string scopePath;
    bool hasScopePath = false;  // false: no path set yet
    const char* const* reservedWords = kReservedWords;
    int32_t returnCount = 0;
    int32_t argCount = 0;
    ScriptValue** returnStack = nullptr;  // kValueStoreSlots slots
    ScriptValue** argQueue = nullptr;     // ring of kValueStoreSlots slots
    int32_t argHead = 0;                  // ring index of the first queued argument
    SymbolList* sourceFiles = nullptr;
    SymbolList* includeDirs = nullptr;
    int32_t radix = 10;
    uint8_t bigfloatLiterals = 0;
    uint8_t realBitwise = 0;
    uint32_t options = 0;
    NativeCallHook nativeHook = nullptr;
    uint32_t nativeUserData = 0;
    int32_t* stopFlag = nullptr;  // read atomically; its owner writes it atomically
    HostSystem* host = nullptr;
    int32_t ownsHost = 0;
    CharsetRanges* internalCharset = nullptr;
    char displayCharset[33] = {};

    // Bookkeeping beyond the fields above.
    bool ownsLists = false;            // the symbol lists were made by this interpreter
    bool sharesParentLists = false;    // globals and functions belong to the parent
    std::string nameScratch;           // scratch for building "scopePath:name"
    uint64_t radixGeneration = 0;      // bumped by every radix change (token caches)
    TokenCache* tokenCache = nullptr;  // this interpreter's token and literal cache
    uint64_t scopeGeneration = 0;      // bumped by every change of the scope path
    std::vector<CallPlan> callPlans;   // parameter lists read before, by position
    // The frames of the scope path (interpreter.cpp), kept beside it: a
    // running hash of the path, so that a local is hashed as "scopePath:name"
    // without building that text; for the innermost frame an instance id (new
    // for every call; a local stored under it carries it, so that its name's
    // path need not be compared again) and a version (new whenever the set of
    // the frame's locals may have changed; variable sites compare it). A pop
    // restores the enclosing frame's values.
    struct ScopeFrames {
        size_t length = 0;  // length of the path the fields describe
        bool hashValid = false;
        uint64_t hashGeneration = 0;  // scopeGeneration the hash was checked at
        uint64_t hash = 0;            // NameHashStep state of the path
        uint64_t instance = 0;
        uint64_t version = 0;
        uint64_t counter = 0;  // source of new ids
        // The value parameters a script call bound from its parameter list
        // read before (CallPlan) are kept beside the locals list, in
        // paramSlots from slotBase on, and count as the frame's locals:
        // slotFunction is the called function's position (null: none).
        const char* slotFunction = nullptr;
        uint32_t slotBase = 0;
        uint32_t slotCount = 0;
        // The frame's locals are numbered among the locals list's kept nodes
        // from keptBase on (SymbolList::Keep), in the order their names were
        // first declared, so that a variable site can find the local of the
        // same name in the next frame of the same function by its number.
        uint32_t keptBase = 0;
        // The path as a shared head (SymbolList's ScopeHead), under which the
        // frame's locals are stored: made when the first one is, from the
        // enclosing frames' heads (made then as well when they have none),
        // so that no local copies the path. A reference; null: none yet.
        ScopeHead* head = nullptr;
        struct Outer {
            size_t length;
            bool hashValid;
            uint64_t hash;
            uint64_t instance;
            uint64_t version;
            const char* slotFunction;
            uint32_t slotBase;
            uint32_t slotCount;
            uint32_t keptBase;
            ScopeHead* head;
        };
        std::vector<Outer> outer;  // the enclosing frames, innermost last
    } scopeFrames;
    // A parameter kept in a frame's slots: its name (in the program text) and
    // its value (null once removed by a declaration of the same name).
    struct ParamSlot {
        std::string_view name;
        ScriptValue* value;
    };
    std::vector<ParamSlot> paramSlots;  // of every frame, innermost last

    // Run state of the statements and the evaluator.
    int32_t callDepth = 0;                   // active script calls on this interpreter
    int32_t evalDepth = 0;                   // nested statements and expression evaluations in the current call
    BuiltinReplay* builtinReplay = nullptr;  // the calls a statement handed over has made already (builtin_table.h)
    // The locals of a compiled call (slots, in no scope a name finds) named
    // as outputs of the builtin call it is making: while its handler runs,
    // names[j] finds records[j], as the call's scope would find its local.
    struct OutputRecords {
        const std::string_view* names;
        ScriptValue* const* records;
        int count;
    };
    const OutputRecords* outputRecords = nullptr;
    bool returning = false;                  // a "return" is ending the current call
    uint8_t calledReturnType = 0;            // return type of the script call that ended last
    // A prefix "++" or "--" before an array element: the element read at
    // prefixElementAt gives its full name here, which the operator assigns.
    const char* prefixElementAt = nullptr;
    std::string* prefixElementName = nullptr;

    // A run ended early (Interpreter_FailRun): why, and where in the text.
    RunFailure failure = RUN_FAILURE_NONE;
    const char* failureAt = nullptr;
    int32_t haltWord = 0;             // the stop flag a failure raises when no other is set
    std::vector<SourceSpan> sources;  // the files of the program text, in text order
};

// Construction and destruction. Construct resets the process-wide switches to
// their defaults (upper-case digits, no enhanced math); a child interpreter
// (parent given) keeps them as they are.
void Interpreter_Construct(Interpreter* ip, const Interpreter* parent = nullptr);
void Interpreter_Destroy(Interpreter* ip);

// Options, radix, hook, stop flag.
void Interpreter_SetOptions(Interpreter* ip, uint32_t word);
uint32_t Interpreter_GetOptions(const Interpreter* ip);
void Interpreter_SetRadix(Interpreter* ip, int32_t radix);
int32_t Interpreter_GetRadix(const Interpreter* ip);
void Interpreter_SetNativeCallback(Interpreter* ip, NativeCallHook hook, uint32_t userData);
void Interpreter_SetStopFlag(Interpreter* ip, int32_t* flag);
inline bool Interpreter_StopRequested(const Interpreter* ip) {
    return ip->stopFlag && __atomic_load_n(ip->stopFlag, __ATOMIC_ACQUIRE) == 1;
}

// Makes a new host with the default callbacks (destroying an owned one first),
// hands it the stop flag and owns it. Returns 1.
int Interpreter_CreateHostSystem(Interpreter* ip);

// Process-wide switches set by the options.
bool Interpreter_UpperCaseDigits();
bool Interpreter_EnhancedMath();

// Scope path.
void Interpreter_ResetScopePath(Interpreter* ip);
void Interpreter_PushScope(Interpreter* ip, const char* name);
void Interpreter_PopScope(Interpreter* ip, const char* name);
// The same with the name's length given (a name without NUL, or null).
void Interpreter_PushScope(Interpreter* ip, std::string_view name);
void Interpreter_PopScope(Interpreter* ip, std::string_view name);
// Unfinished name hash (NameHashStep state) of the scope path.
uint64_t Interpreter_ScopePathHash(Interpreter* ip);
// The scope path as a shared head (ScopeFrames::head), made when asked first.
ScopeHead* Interpreter_ScopeHead(Interpreter* ip);
// Instance id and version of the innermost frame (see ScopeFrames).
uint64_t Interpreter_FrameInstanceSlow(Interpreter* ip);
uint64_t Interpreter_FrameVersionSlow(Interpreter* ip);
inline uint64_t Interpreter_FrameInstance(Interpreter* ip) {
    const Interpreter::ScopeFrames& f = ip->scopeFrames;
    return f.length == ip->scopePath.size() && f.instance != 0 ? f.instance : Interpreter_FrameInstanceSlow(ip);
}
inline uint64_t Interpreter_FrameVersion(Interpreter* ip) {
    const Interpreter::ScopeFrames& f = ip->scopeFrames;
    return f.length == ip->scopePath.size() && f.instance != 0 ? f.version : Interpreter_FrameVersionSlow(ip);
}
// A local of the innermost frame was stored or removed: a new version.
void Interpreter_FrameLocalsChanged(Interpreter* ip);
// Whether the scope frames describe the scope path as it is (they are brought
// in line by the frame operations otherwise).
inline bool Interpreter_FramesInSync(const Interpreter* ip) {
    const Interpreter::ScopeFrames& f = ip->scopeFrames;
    return f.length == ip->scopePath.size() && f.instance != 0;
}
// Frees the values of the parameter slots from the index on.
void Interpreter_FreeParamSlots(Interpreter* ip, size_t from);

// Return stack (9,999 usable entries; a push onto a full stack is dropped and
// the value freed).
void Interpreter_PushReturnValue(Interpreter* ip, ScriptValue* value);
ScriptValue* Interpreter_PopReturnValue(Interpreter* ip);
// Frees the values above the given height: what a call or a builtin left on
// the stack once its caller has taken what it needs, so that no value of one
// call is ever taken as the result of another.
void Interpreter_DropReturnValuesSlow(Interpreter* ip, int32_t height);
inline void Interpreter_DropReturnValues(Interpreter* ip, int32_t height) {
    if (ip->returnCount > height) Interpreter_DropReturnValuesSlow(ip, height);
}

// Argument queue (first in, first out; 9,999 usable entries; a push onto a
// full queue is dropped and the value freed). target null: this interpreter.
void Interpreter_PushArgument(Interpreter* ip, ScriptValue* value, Interpreter* target = nullptr);
ScriptValue* Interpreter_TakeFirstArgument(Interpreter* ip);
void Interpreter_ClearArguments(Interpreter* ip);

// The arguments of one script call: while a call in an argument of another
// call (f(1, g(2))) queues and binds its own arguments, the values already
// queued for the enclosing call are set aside, and they are put back at the
// front of the queue when the inner call is over. So every call binds exactly
// the arguments written in its own parentheses. Opened where a call's
// argument list begins; anything the inner call left queued is freed.
class ArgumentFrame {
public:
    explicit ArgumentFrame(Interpreter* ip) : ip_(ip) {
        if (ip->argCount > 0) SetAside();
    }
    ~ArgumentFrame() {
        if (count_ > 0 || ip_->argCount > 0) PutBack();
    }
    ArgumentFrame(const ArgumentFrame&) = delete;
    ArgumentFrame& operator=(const ArgumentFrame&) = delete;

private:
    void SetAside();
    void PutBack();

    Interpreter* ip_;
    int32_t count_ = 0;
    ScriptValue** more_ = nullptr;  // when more than 8 are set aside
    ScriptValue* inline_[8];
};

// Ends the run: reaching a limit of the interpreter (at names the place in
// the program text, or null) or running out of memory. The first failure of
// an interpreter is kept. When a failure handler is installed it is called
// with the failure's one-line message (the console's handler writes it to
// standard error and ends the process with status 1); otherwise, and when the
// handler returns, the interpreter's stop flag is raised (its own halt word
// when it has none), so that every statement, call and expression of the run
// ends at once, and the caller reads the failure from the interpreter.
void Interpreter_FailRun(Interpreter* ip, RunFailure why, const char* at);
// The failure's one-line message without a line feed, such as
// "x.qvs, line 3: call depth limit of 10000 calls reached" or
// "out of memory", written into out (cut to size - 1 bytes and NUL-ended).
// Returns the length written; 0 when the run has not failed.
size_t Interpreter_FailureMessage(const Interpreter* ip, char* out, size_t size);
// Where a position of the program text lies: "<file>, line <n>" (or
// "line <n>" outside the loaded files); empty for a position not in it.
std::string Interpreter_Place(const Interpreter* ip, const char* at);
// Forgets a failure before a new run (and lowers the halt word it raised).
void Interpreter_ClearFailure(Interpreter* ip);
// The process-wide failure handler (null: none). ip is the failing
// interpreter, or null for memory that could not be had outside a run's reach.
using RunFailureHandler = void (*)(const Interpreter* ip, const char* message);
void Interpreter_SetFailureHandler(RunFailureHandler handler);
// Memory could not be had: with a failure handler the run ends through it
// ("out of memory"); otherwise std::bad_alloc is thrown, which the run entries
// (and each script thread) catch and turn into Interpreter_FailRun.
[[noreturn]] __attribute__((cold)) void Interp_OutOfMemory();

// Reserved words (a null name counts as reserved).
bool Interpreter_IsReservedWord(const char* name);
bool Interpreter_IsReservedWord(std::string_view name);

// Function table (the last registration of a name wins).
void Interpreter_RegisterFunction(Interpreter* ip, uint8_t returnType, std::string_view name, const char* position);
bool Interpreter_FunctionExists(const Interpreter* ip, std::string_view name);
const char* Interpreter_GetFunctionPosition(const Interpreter* ip, std::string_view name);
uint8_t Interpreter_GetFunctionReturnType(const Interpreter* ip, std::string_view name);

// Makes the child share the parent's text, globals, functions and host.
void Interpreter_ShareParent(Interpreter* child, Interpreter* parent);
