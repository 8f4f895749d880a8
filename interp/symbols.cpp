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

}  // namespace

SymbolList::SymbolList(Deleter deleter) : deleter_(deleter) {}

SymbolList::~SymbolList() {
    Clear();
    delete[] buckets_;
    while (spare_) {
        SymbolNode* n = spare_;
        spare_ = n->chain;
        delete n;
    }
}

SymbolNode* SymbolList::NewNode() {
    if (!spare_) return new SymbolNode;
    SymbolNode* n = spare_;
    spare_ = n->chain;
    --spareCount_;
    n->chain = nullptr;
    return n;
}

SymbolNode* SymbolList::Find(std::string_view name) const {
    if (bucketCount_ == 0) return nullptr;
    uint64_t h = NameHash(name);
    for (SymbolNode* n = buckets_[h & (bucketCount_ - 1)]; n; n = n->chain)
        if (n->hash == h && n->name == name) return n;
    return nullptr;
}

void* SymbolList::Lookup(std::string_view name) const {
    SymbolNode* n = Find(name);
    return n ? n->payload : nullptr;
}

void SymbolList::Grow() {
    size_t count = bucketCount_ ? bucketCount_ * 2 : 16;
    SymbolNode** fresh = new SymbolNode*[count]();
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
    size_t b = node->hash & (bucketCount_ - 1);
    node->chain = buckets_[b];
    buckets_[b] = node;
    node->prev = tail_;
    if (tail_) tail_->next = node; else head_ = node;
    tail_ = node;
    ++size_;
    Changed();
}

void SymbolList::Put(std::string_view name, void* payload) {
    ++wholeNameGeneration_;
    Remove(name);
    if (size_ + 1 > bucketCount_) Grow();
    SymbolNode* node = NewNode();
    node->name.assign(name.data(), name.size());
    node->payload = payload;
    node->hash = NameHash(name);
    node->frame = 0;
    node->kept = -1;
    Link(node);
}

namespace {

// Whether the bytes at p are the name's (short names compared in place).
inline bool SameBytes(const char* p, std::string_view name) {
    if (name.size() > 16) return std::memcmp(p, name.data(), name.size()) == 0;
    for (size_t i = 0; i < name.size(); ++i)
        if (p[i] != name[i]) return false;
    return true;
}

}  // namespace

SymbolNode* SymbolList::Find(const SplitName& name) const {
    if (bucketCount_ == 0) return nullptr;
    for (SymbolNode* n = buckets_[name.hash & (bucketCount_ - 1)]; n; n = n->chain)
        if (n->hash == name.hash) {
            if (name.frame != 0 && n->frame == name.frame) {
                // Stored under the same frame: the same head.
                const std::string& s = n->name;
                if (s.size() == name.Size() && SameBytes(s.data() + name.head.size() + 1, name.tail)) return n;
            } else if (name.Equals(n->name)) {
                return n;
            }
        }
    return nullptr;
}

bool SymbolList::Remove(const SplitName& name, int32_t* kept) {
    SymbolNode* n = Find(name);
    if (kept) *kept = n ? n->kept : -1;
    if (!n) return false;
    Unlink(n);
    return true;
}

void SymbolList::Put(const SplitName& name, void* payload) {
    Remove(name);
    PutAbsent(name, payload);
}

SymbolNode* SymbolList::PutAbsent(const SplitName& name, void* payload) {
    if (size_ + 1 > bucketCount_) Grow();
    SymbolNode* node = NewNode();
    node->name.clear();
    node->name.reserve(name.Size());
    node->name.append(name.head.data(), name.head.size());
    node->name.push_back(name.sep);
    node->name.append(name.tail.data(), name.tail.size());
    node->payload = payload;
    node->hash = name.hash;
    node->frame = name.frame;
    node->kept = -1;
    Link(node);
    return node;
}

void SymbolList::Keep(SymbolNode* node, uint32_t k) {
    if (k >= kept_.size()) {
        k = uint32_t(kept_.size());
        kept_.push_back(node);
    } else {
        kept_[k] = node;
    }
    node->kept = int32_t(k);
}

void SymbolList::DropKept(uint32_t k) {
    for (size_t i = k; i < kept_.size(); ++i)
        if (kept_[i]) kept_[i]->kept = -1;
    if (k < kept_.size()) kept_.resize(k);
}

void SymbolList::Unlink(SymbolNode* node) {
    SymbolNode** p = &buckets_[node->hash & (bucketCount_ - 1)];
    while (*p != node) p = &(*p)->chain;
    *p = node->chain;
    if (node->prev) node->prev->next = node->next; else head_ = node->next;
    if (node->next) node->next->prev = node->prev; else tail_ = node->prev;
    --size_;
    Changed();
    if (node->kept >= 0) {
        kept_[size_t(node->kept)] = nullptr;
        node->kept = -1;
    }
    if (deleter_ && node->payload) deleter_(node->payload);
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
    ++wholeNameGeneration_;
    Unlink(n);
    return true;
}

void SymbolList::Clear() {
    SymbolNode* n = head_;
    while (n) {
        SymbolNode* next = n->next;
        if (deleter_ && n->payload) deleter_(n->payload);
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

static bool StartsWith(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() && std::string_view(s).substr(0, prefix.size()) == prefix;
}

size_t SymbolList::RemoveTailWithPrefix(std::string_view prefix) {
    ++wholeNameGeneration_;
    size_t removed = 0;
    while (tail_ && StartsWith(tail_->name, prefix)) {
        Unlink(tail_);
        ++removed;
    }
    return removed;
}

size_t SymbolList::RemoveTailWithPrefix(std::string_view head, char sep) {
    size_t removed = 0;
    while (tail_) {
        const std::string& s = tail_->name;
        if (s.size() <= head.size() || s[head.size()] != sep || std::string_view(s).substr(0, head.size()) != head)
            break;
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
        SymbolNode* next = n->next;
        if (StartsWith(n->name, prefix)) {
            Unlink(n);
            ++removed;
        }
        n = next;
    }
    return removed;
}
