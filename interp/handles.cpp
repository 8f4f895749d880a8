/*
 * Keeps one process-wide map from 32-bit ids to HandleRecord pointers, guarded by one mutex.
 * HandleRecord_New allocates a record and registers it under the next id. HandleRecord_Free
 * unregisters it and deletes it, and lookups read the same map.
 */
#include "interp/handles.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<uint32_t, HandleRecord*> records;
    // The last id issued. Ids start at 1, so 0 always stays the empty handle.
    uint32_t lastId = 0;
};

Registry& TheRegistry() {
    // Never destroyed: handles may still be looked up while static objects of
    // other translation units are torn down.
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

HandleRecord* HandleRecord_New(int32_t kind, void* object) {
    HandleRecord* record = new (std::nothrow) HandleRecord;
    if (!record) return nullptr;
    record->kind = kind;
    record->object = object;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The counter is never rewound, even after frees, so an id never names two records.
    if (r.lastId == UINT32_MAX) {  // every id has been issued once
        delete record;
        return nullptr;
    }
    record->id = ++r.lastId;
    r.records.emplace(record->id, record);
    return record;
}

void HandleRecord_Free(HandleRecord* record) {
    if (!record) return;
    if (record->id != 0) {
        Registry& r = TheRegistry();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.records.find(record->id);
        // The pointer check keeps a record carrying another record's id from erasing that other
        // entry.
        if (it != r.records.end() && it->second == record) r.records.erase(it);
    }
    delete record;
}

HandleRecord* Handle_Lookup(uint32_t id) {
    // 0 is never issued, so it is answered without taking the lock.
    if (id == 0) return nullptr;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.records.find(id);
    return it == r.records.end() ? nullptr : it->second;
}

uint32_t Handle_LiveCount() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return uint32_t(r.records.size());
}
