// Name lists of the interpreter (globals, locals, functions, source files,
// include directories): unique names kept in insertion order, each owning a
// payload, with hashed lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interp/program_changes.h"

// The text of a scope path shared by the names stored under it: the text of
// a parent head followed by a piece of its own. A path one piece longer than
// another costs that piece, and a name stored under a head keeps a reference
// to it instead of a copy of its text, so that neither grows with the length
// of the path. The whole text is built only when it is asked for. Counted
// references (one thread: the heads of an interpreter's locals).
class ScopeHead {
public:
    // A new head with one reference (the caller's): the parent's text (none:
    // empty) followed by the piece. The head holds a reference to its parent.
    static ScopeHead* Make(ScopeHead* parent, std::string_view piece);
    static void Hold(ScopeHead* h) {
        if (h) ++h->refs_;
    }
    // Drops a reference (null: none); the last one frees the head.
    static void Release(ScopeHead* h);

    size_t Size() const { return size_; }
    std::string Text() const;
    // Whether the whole text is s.
    bool Equals(std::string_view s) const;

private:
    ScopeHead() = default;
    ScopeHead* parent_ = nullptr;
    std::string piece_;
    size_t size_ = 0;  // of the whole text
    uint32_t refs_ = 0;
};

// A name given in two pieces joined by a separator (a local's scope path, ":"
// and its name), with the hash of the joined name, so that it can be looked up
// without being built.
struct SplitName {
    std::string_view head;
    char sep = ':';
    std::string_view tail;
    uint64_t hash = 0;  // NameHash of head + sep + tail
    // Non-zero: an id that stands for head (the scope frame it names). A node
    // stored with the same id has this head, so only the tail is compared.
    uint64_t frame = 0;
    // Set: a shared head whose text is head. A node stored with it keeps the
    // reference and only its tail.
    ScopeHead* scope = nullptr;

    size_t Size() const { return head.size() + 1 + tail.size(); }
    bool Equals(std::string_view s) const {
        return s.size() == Size() && s[head.size()] == sep && s.substr(head.size() + 1) == tail &&
               s.substr(0, head.size()) == head;
    }
};

struct SymbolNode {
    SymbolNode* prev = nullptr;  // previous node in insertion order
    SymbolNode* next = nullptr;  // next node in insertion order
    // The name: text alone, or, with a shared head, the head's text, sep and
    // text (then only the tail).
    std::string text;
    ScopeHead* scope = nullptr;  // a reference held by the node
    char sep = ':';
    void* payload = nullptr;      // owned; released with the list's deleter
    SymbolNode* chain = nullptr;  // next node of the same hash bucket
    uint64_t hash = 0;
    uint64_t frame = 0;  // SplitName::frame it was stored with (0: none)
    int32_t kept = -1;   // its number among the kept nodes (-1: none)

    // The whole name (built when the node keeps a shared head).
    std::string Name() const;
    size_t NameSize() const { return scope ? scope->Size() + 1 + text.size() : text.size(); }
    // Whether the whole name is s.
    bool NameIs(std::string_view s) const;
};

// Whether the node's name is a head of that many characters, one separator
// and the tail given (a node stored under a frame's id, whose head is known).
inline bool SymbolNode_TailIs(const SymbolNode* n, size_t head, std::string_view tail) {
    const char* p;
    if (n->scope) {
        if (n->scope->Size() != head || n->text.size() != tail.size()) return false;
        p = n->text.data();
    } else {
        if (n->text.size() != head + 1 + tail.size()) return false;
        p = n->text.data() + head + 1;
    }
    for (size_t i = 0; i < tail.size(); ++i)
        if (p[i] != tail[i]) return false;
    return true;
}

class SymbolList {
public:
    using Deleter = void (*)(void*);

    explicit SymbolList(Deleter deleter = nullptr);
    ~SymbolList();
    SymbolList(const SymbolList&) = delete;
    SymbolList& operator=(const SymbolList&) = delete;

    // Stores the payload under the name: an existing node of that name is
    // removed first (its payload released), the new node goes to the tail.
    void Put(std::string_view name, void* payload);
    // Unlinks the node of that name and releases its payload. False when absent.
    bool Remove(std::string_view name);
    // Payload stored under the name, or null.
    void* Lookup(std::string_view name) const;
    SymbolNode* Find(std::string_view name) const;
    // The same for a name given in pieces. These change Generation() but not
    // WholeNameGeneration().
    void Put(const SplitName& name, void* payload);
    // Put for a name known not to be in the list (just removed); gives the new node.
    SymbolNode* PutAbsent(const SplitName& name, void* payload);
    // (*kept, when given: the removed node's number among the kept nodes, or -1.)
    bool Remove(const SplitName& name, int32_t* kept = nullptr);
    SymbolNode* Find(const SplitName& name) const;
    bool Contains(std::string_view name) const { return Find(name) != nullptr; }
    // Releases every node and payload.
    void Clear();
    // Removes the nodes at the tail whose names begin with the prefix, walking
    // back from the tail until a node does not match. Returns how many went.
    size_t RemoveTailWithPrefix(std::string_view prefix);
    // The same for the prefix head + sep (does not change WholeNameGeneration()).
    // scope, when given, is a shared head whose text is head: a node stored
    // with it matches without its name being compared.
    size_t RemoveTailWithPrefix(std::string_view head, char sep, const ScopeHead* scope = nullptr);
    // Removes every node whose name begins with the prefix (a full walk).
    size_t RemoveAllWithPrefix(std::string_view prefix);

    // Nodes kept by number, for a caller that finds a node again by its place
    // (the locals of the innermost scope frame, interp/variables.cpp). A
    // number names a live node or none: a node unlinked loses its number.
    uint32_t KeptCount() const { return uint32_t(kept_.size()); }
    SymbolNode* Kept(uint32_t k) const { return k < kept_.size() ? kept_[k] : nullptr; }
    // Gives a node of this list that has no number the number k: a free one
    // below KeptCount(), or KeptCount() itself.
    void Keep(SymbolNode* node, uint32_t k);
    // Takes the numbers from k on off their nodes.
    void DropKept(uint32_t k);

    // The set of names a payload stands for changed without a node being
    // stored or removed (array blocks, interp/array_store.h).
    void Touch() { Changed(); }

    // Every change of the list also bumps the program's change counter
    // (Program_Changes): the functions and the global variables.
    void WatchChanges() { watched_ = true; }

    SymbolNode* Head() const { return head_; }
    SymbolNode* Tail() const { return tail_; }
    size_t Size() const { return size_; }
    bool Empty() const { return size_ == 0; }
    // Bumped on every change of the set of names (caches compare it).
    uint64_t Generation() const { return generation_; }
    // Bumped by the changes made through whole names (Put, Remove, Clear and
    // the prefix removals by a whole prefix), not by those through pieces.
    uint64_t WholeNameGeneration() const { return wholeNameGeneration_; }

private:
    void Changed() {
        ++generation_;
        if (watched_) Program_Changed();
    }
    void Unlink(SymbolNode* node);
    void Link(SymbolNode* node);
    SymbolNode* NewNode();

    // Nodes released by Unlink, kept (with their name buffers) for the next
    // insertions: a script call stores and removes its locals on every call.
    SymbolNode* spare_ = nullptr;  // chained through chain
    size_t spareCount_ = 0;
    void Grow();

    std::vector<SymbolNode*> kept_;

    SymbolNode* head_ = nullptr;
    SymbolNode* tail_ = nullptr;
    SymbolNode** buckets_ = nullptr;
    size_t bucketCount_ = 0;  // power of two, or 0 before the first insertion
    size_t size_ = 0;
    uint64_t generation_ = 0;
    uint64_t wholeNameGeneration_ = 0;
    bool watched_ = false;
    Deleter deleter_;
};
