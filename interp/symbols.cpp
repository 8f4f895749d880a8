/*
 * Implements the scope heads and the symbol lists declared in interp/symbols.h. A ScopeHead is a
 * chain of text pieces with a reference count, and freed heads go to a per-thread pool of spares.
 * A SymbolList keeps each node in two structures at once: a chain in a power-of-two bucket array,
 * indexed by hash & (bucketCount_ - 1), and a doubly linked list in insertion order. Every removal
 * goes through Unlink, which detaches the node from both, clears its kept number, releases its
 * payload and head, and pools or frees the node. Link, Unlink and Clear bump Generation(), but
 * only the whole-name entry points bump WholeNameGeneration().
 */
#include "interp/symbols.h"

#include <cstring>

#include "interp/name_hash.h"

namespace {

// Released nodes kept for reuse per list. Sanitizer builds keep none, so that
// a node used after its removal is still found.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSpareNodes = 0;
#else
constexpr size_t kSpareNodes = 32;
#endif

// Heads freed on this thread, kept (with their piece buffers) for the next
// ones: a call that declares locals makes one and frees it when it ends.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSpareHeads = 0;
#else
constexpr size_t kSpareHeads = 32;
#endif

struct ScopeHeadSpares {
    // The array has at least one element because C++ does not allow an array of length zero; when
    // kSpareHeads is 0, the guards in Make and Release never touch it.
    ScopeHead* heads[kSpareHeads > 0 ? kSpareHeads : 1];
    size_t count = 0;
    ~ScopeHeadSpares();
};
thread_local ScopeHeadSpares t_spareHeads;
// Set once the thread's spares are gone (a head released by a destructor that
// runs after them is freed at once).
thread_local bool t_spareHeadsGone = false;

ScopeHeadSpares::~ScopeHeadSpares() {
    // The flag is set before the heads are freed, so a Make or Release that runs from a later
    // thread-exit destructor bypasses the pool instead of using a destroyed one.
    t_spareHeadsGone = true;
    while (count > 0) delete heads[--count];
}

}  // namespace

// A reused head keeps the capacity of its old piece_, so assign often needs no allocation.
ScopeHead* ScopeHead::Make(ScopeHead* parent, std::string_view piece) {
    ScopeHead* h;
    if (kSpareHeads > 0 && !t_spareHeadsGone && t_spareHeads.count > 0) {
        h = t_spareHeads.heads[--t_spareHeads.count];
    } else {
        h = new ScopeHead;
    }
    h->piece_.assign(piece.data(), piece.size());
    // This is the new head's own reference to its parent. Release drops it when the head dies,
    // walking up the chain.
    Hold(parent);
    h->parent_ = parent;
    // The size is the parent's whole length plus this piece, so Size() never walks the chain: a
    // parent of 4 characters with a piece of 2 gives 6.
    h->size_ = (parent ? parent->size_ : 0) + piece.size();
    h->refs_ = 1;
    return h;
}

void ScopeHead::Release(ScopeHead* h) {
    // (A loop, not a recursion: a chain is as long as the deepest path.)
    while (h && --h->refs_ == 0) {
        ScopeHead* parent = h->parent_;
        // The link is cleared so that a pooled head points at no freed parent.
        h->parent_ = nullptr;
        if (kSpareHeads > 0 && !t_spareHeadsGone && t_spareHeads.count < kSpareHeads) {
            t_spareHeads.heads[t_spareHeads.count++] = h;
        } else {
            delete h;
        }
        h = parent;
    }
}

// The chain runs from the last piece back to the root, so the pieces are written from the end of
// the buffer. Example: a root "a" with a child piece "bc" has size 3; the child is written at 1
// and the root at 0, which gives "abc".
std::string ScopeHead::Text() const {
    std::string out(size_, '\0');
    size_t end = size_;
    for (const ScopeHead* h = this; h; h = h->parent_) {
        end -= h->piece_.size();
        if (!h->piece_.empty()) std::memcpy(&out[end], h->piece_.data(), h->piece_.size());
    }
    return out;
}

// The pieces are compared at the offsets where they sit in the whole text, without building it. A
// length mismatch fails before any piece is looked at.
bool ScopeHead::Equals(std::string_view s) const {
    if (s.size() != size_) return false;
    size_t end = size_;
    for (const ScopeHead* h = this; h; h = h->parent_) {
        end -= h->piece_.size();
        if (s.substr(end, h->piece_.size()) != h->piece_) return false;
    }
    return true;
}

std::string SymbolNode::Name() const {
    if (!scope) return text;
    std::string out = scope->Text();
    out.reserve(out.size() + 1 + text.size());
    out.push_back(sep);
    out.append(text);
    return out;
}

// The cheap tests come first (length, the separator at position h, the tail), and only then does
// the head chain get walked.
bool SymbolNode::NameIs(std::string_view s) const {
    if (!scope) return text == s;
    const size_t h = scope->Size();
    return s.size() == h + 1 + text.size() && s[h] == sep && s.substr(h + 1) == text && scope->Equals(s.substr(0, h));
}

SymbolList::SymbolList(Deleter deleter) : deleter_(deleter) {}

// Clear frees the live nodes but not the spare list, so the spares are freed here.
SymbolList::~SymbolList() {
    Clear();
    delete[] buckets_;
    while (spare_) {
        SymbolNode* n = spare_;
        spare_ = n->chain;
        delete n;
    }
}

// Spares are chained through chain, so the field is reset before the node is reused. A reused node
// keeps its text buffer's capacity.
SymbolNode* SymbolList::NewNode() {
    if (!spare_) return new SymbolNode;
    SymbolNode* n = spare_;
    spare_ = n->chain;
    --spareCount_;
    n->chain = nullptr;
    return n;
}

SymbolNode* SymbolList::Find(std::string_view name) const {
    // With no buckets yet, masking with bucketCount_ - 1 would index a null array, so an empty
    // list returns early.
    if (bucketCount_ == 0) return nullptr;
    uint64_t h = NameHash(name);
    for (SymbolNode* n = buckets_[h & (bucketCount_ - 1)]; n; n = n->chain)
        if (n->hash == h && n->NameIs(name)) return n;
    return nullptr;
}

void* SymbolList::Lookup(std::string_view name) const {
    SymbolNode* n = Find(name);
    return n ? n->payload : nullptr;
}

void SymbolList::Grow() {
    // The bucket array starts at 16 and doubles. Put grows it whenever the node count would exceed
    // the bucket count, so there is at most one node per bucket on average: the 17th node takes 16
    // buckets to 32.
    size_t count = bucketCount_ ? bucketCount_ * 2 : 16;
    SymbolNode** fresh = new SymbolNode*[count]();
    // The chains are rebuilt by walking the insertion-order list, which reaches every live node
    // exactly once.
    for (SymbolNode* n = head_; n; n = n->next) {
        size_t b = n->hash & (count - 1);
        n->chain = fresh[b];
        fresh[b] = n;
    }
    delete[] buckets_;
    buckets_ = fresh;
    bucketCount_ = count;
}

void SymbolList::Link(SymbolNode* node) {
    // Callers must have grown the table first, because this indexes buckets_ directly.
    size_t b = node->hash & (bucketCount_ - 1);
    node->chain = buckets_[b];
    buckets_[b] = node;
    node->prev = tail_;
    if (tail_) tail_->next = node;
    else head_ = node;
    tail_ = node;
    ++size_;
    Changed();
}

// Remove runs before the growth check, so replacing an existing name does not count the old node.
// WholeNameGeneration() is bumped here even when the name was absent.
void SymbolList::Put(std::string_view name, void* payload) {
    ++wholeNameGeneration_;
    Remove(name);
    if (size_ + 1 > bucketCount_) Grow();
    SymbolNode* node = NewNode();
    node->text.assign(name.data(), name.size());
    node->payload = payload;
    node->hash = NameHash(name);
    // Frame 0 never takes the frame shortcut of Find(SplitName), so nodes stored by whole name are
    // always compared by text.
    node->frame = 0;
    node->kept = -1;
    Link(node);
}

namespace {

// Whether the bytes at p are the name's (short names compared in place).
inline bool SameBytes(const char* p, std::string_view name) {
    // Callers have already checked the lengths, so p has name.size() readable bytes. Short names
    // are compared in a byte loop and longer ones with memcmp.
    if (name.size() > 16) return std::memcmp(p, name.data(), name.size()) == 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (p[i] != name[i]) return false;
    return true;
}

// Whether the node's name is the split name's.
bool SplitNameIs(const SymbolNode* n, const SplitName& name) {
    if (!n->scope) return name.Equals(n->text);
    // The node and the name may split the same text at different places: the head "a:b" with the
    // tail "c" equals the head "a" with the tail "b:c".
    if (n->sep != name.sep || n->text.size() != name.tail.size()) {
        // Cut elsewhere, the same text may still be meant.
        if (n->NameSize() != name.Size() || n->scope->Size() == name.head.size()) return false;
        return name.Equals(n->Name());
    }
    if (n->scope->Size() != name.head.size()) {
        // The separator and tail length match but the head lengths differ, so the totals differ
        // unless the whole text is compared.
        if (n->NameSize() != name.Size()) return false;
        return name.Equals(n->Name());
    }
    if (!SameBytes(n->text.data(), name.tail)) return false;
    // Pointer identity of the shared head settles the head without walking its pieces.
    return n->scope == name.scope || n->scope->Equals(name.head);
}

}  // namespace

SymbolNode* SymbolList::Find(const SplitName& name) const {
    if (bucketCount_ == 0) return nullptr;
    for (SymbolNode* n = buckets_[name.hash & (bucketCount_ - 1)]; n; n = n->chain)
        if (n->hash == name.hash) {
            // A shared frame id means a shared head, so only the tail is compared, by one of two
            // routes depending on how the node stored it.
            if (name.frame != 0 && n->frame == name.frame) {
                // Stored under the same frame: the same head.
                if (n->scope) {
                    if (n->text.size() == name.tail.size() && SameBytes(n->text.data(), name.tail)) return n;
                } else {
                    const std::string& s = n->text;
                    // Without a shared head the node holds the joined text, so its tail starts
                    // just past head.size() + 1.
                    if (s.size() == name.Size() && SameBytes(s.data() + name.head.size() + 1, name.tail)) return n;
                }
            } else if (SplitNameIs(n, name)) {
                return n;
            }
        }
    return nullptr;
}

bool SymbolList::Remove(const SplitName& name, int32_t* kept) {
    SymbolNode* n = Find(name);
    // The number is read before Unlink clears it, for a caller that reuses it with Keep.
    if (kept) *kept = n ? n->kept : -1;
    if (!n) return false;
    Unlink(n);
    return true;
}

void SymbolList::Put(const SplitName& name, void* payload) {
    Remove(name);
    PutAbsent(name, payload);
}

// No duplicate check is made: if the name were present it would be stored twice. That is why the
// caller must know it is absent.
SymbolNode* SymbolList::PutAbsent(const SplitName& name, void* payload) {
    if (size_ + 1 > bucketCount_) Grow();
    SymbolNode* node = NewNode();
    if (name.scope) {
        // The head is shared: the node keeps the tail alone.
        node->text.assign(name.tail.data(), name.tail.size());
        // The node takes its own reference to the head, which Unlink or Clear drops.
        ScopeHead::Hold(name.scope);
        node->scope = name.scope;
        node->sep = name.sep;
    } else {
        // Without a shared head the joined name is built into the node's reused buffer.
        node->text.clear();
        node->text.reserve(name.Size());
        node->text.append(name.head.data(), name.head.size());
        node->text.push_back(name.sep);
        node->text.append(name.tail.data(), name.tail.size());
    }
    node->payload = payload;
    node->hash = name.hash;
    node->frame = name.frame;
    node->kept = -1;
    Link(node);
    return node;
}

void SymbolList::Keep(SymbolNode* node, uint32_t k) {
    // A number at or past the end is replaced by the end itself: with 3 numbers in use, Keep(node,
    // 7) gives the node 3.
    if (k >= kept_.size()) {
        k = uint32_t(kept_.size());
        kept_.push_back(node);
    } else {
        kept_[k] = node;
    }
    node->kept = int32_t(k);
}

void SymbolList::DropKept(uint32_t k) {
    // The nodes lose their numbers before the vector is shortened, so no node keeps a number past
    // the end.
    for (size_t i = k; i < kept_.size(); ++i)
        if (kept_[i]) kept_[i]->kept = -1;
    if (k < kept_.size()) kept_.resize(k);
}

void SymbolList::Unlink(SymbolNode* node) {
    // This finds the link that points at the node in its bucket chain. The node must be in this
    // list, or the walk runs off the chain.
    SymbolNode** p = &buckets_[node->hash & (bucketCount_ - 1)];
    while (*p != node) p = &(*p)->chain;
    *p = node->chain;
    if (node->prev) node->prev->next = node->next;
    else head_ = node->next;
    if (node->next) node->next->prev = node->prev;
    else tail_ = node->prev;
    --size_;
    Changed();
    if (node->kept >= 0) {
        // The slot becomes null, so the number names no node, as the header promises.
        kept_[size_t(node->kept)] = nullptr;
        node->kept = -1;
    }
    if (deleter_ && node->payload) deleter_(node->payload);
    ScopeHead::Release(node->scope);
    node->scope = nullptr;
    // Up to kSpareNodes released nodes are pooled, and any beyond that are deleted.
    if (spareCount_ < kSpareNodes) {
        node->prev = node->next = nullptr;
        node->payload = nullptr;
        node->chain = spare_;
        spare_ = node;
        ++spareCount_;
    } else {
        delete node;
    }
}

bool SymbolList::Remove(std::string_view name) {
    SymbolNode* n = Find(name);
    if (!n) return false;
    // The whole-name generation moves only when a node was actually removed.
    ++wholeNameGeneration_;
    Unlink(n);
    return true;
}

void SymbolList::Clear() {
    SymbolNode* n = head_;
    while (n) {
        SymbolNode* next = n->next;
        if (deleter_ && n->payload) deleter_(n->payload);
        ScopeHead::Release(n->scope);
        // Clear deletes nodes instead of pooling them. It keeps the bucket array and its size, so
        // later insertions do not grow it again until it fills.
        delete n;
        n = next;
    }
    head_ = tail_ = nullptr;
    size_ = 0;
    kept_.clear();
    for (size_t i = 0; i < bucketCount_; ++i) buckets_[i] = nullptr;
    Changed();
    ++wholeNameGeneration_;
}

namespace {

bool StartsWith(const SymbolNode* n, std::string_view prefix) {
    // The whole name is built only when the node's length could hold the prefix.
    if (!n->scope) return std::string_view(n->text).substr(0, prefix.size()) == prefix;
    if (n->NameSize() < prefix.size()) return false;
    return std::string_view(n->Name()).substr(0, prefix.size()) == prefix;
}

// Whether the node's name begins with head and sep (scope: see
// RemoveTailWithPrefix). A node under another head is mostly told apart by
// the one character where its own head ends.
bool HasScopePrefix(const SymbolNode* n, std::string_view head, char sep, const ScopeHead* scope) {
    if (!n->scope) {
        const std::string& s = n->text;
        return s.size() > head.size() && s[head.size()] == sep && std::string_view(s).substr(0, head.size()) == head;
    }
    // A node stored with the given head has that head's text, so only its separator matters.
    if (scope && n->scope == scope) return n->sep == sep;
    const size_t h = n->scope->Size();
    if (h == head.size()) return n->sep == sep && n->scope->Equals(head);
    // When the node's head is shorter, the character at position h of its whole name is its
    // separator, so a mismatch there rules it out without building the name.
    if (h < head.size() && n->sep != head[h]) return false;
    const std::string s = n->Name();
    return s.size() > head.size() && s[head.size()] == sep && std::string_view(s).substr(0, head.size()) == head;
}

}  // namespace

size_t SymbolList::RemoveTailWithPrefix(std::string_view prefix) {
    ++wholeNameGeneration_;
    size_t removed = 0;
    // The walk stops at the first node from the tail that does not match, so earlier matches stay.
    // With the order "x:a", "y", "x:b", the prefix "x:" removes only "x:b".
    while (tail_ && StartsWith(tail_, prefix)) {
        Unlink(tail_);
        ++removed;
    }
    return removed;
}

size_t SymbolList::RemoveTailWithPrefix(std::string_view head, char sep, const ScopeHead* scope) {
    size_t removed = 0;
    while (tail_ && HasScopePrefix(tail_, head, sep, scope)) {
        Unlink(tail_);
        ++removed;
    }
    return removed;
}

size_t SymbolList::RemoveAllWithPrefix(std::string_view prefix) {
    ++wholeNameGeneration_;
    size_t removed = 0;
    SymbolNode* n = head_;
    while (n) {
        // The next node is saved first, because Unlink may free or recycle n.
        SymbolNode* next = n->next;
        if (StartsWith(n, prefix)) {
            Unlink(n);
            ++removed;
        }
        n = next;
    }
    return removed;
}
