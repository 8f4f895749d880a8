// Handles: the objects (files, images, clients, ...) that scripts hold as values
// of type handle. A script value never holds an address: it holds the 32-bit id
// of a HandleRecord in the process-wide registry. Ids are handed out in
// increasing order and never reused while the process lives; 0 is the empty
// handle. An id that names no live record reads as the empty handle.
#pragma once

#include <cstdint>

struct HandleRecord {
    int32_t kind = 0;        // HandleKind
    void* object = nullptr;  // the object, or the creator's failure value
    uint32_t id = 0;         // registry id (0 while unregistered)
};

// Makes a record for the object and registers it. Returns null when memory or
// the id space is exhausted.
HandleRecord* HandleRecord_New(int32_t kind, void* object);
// Unregisters the record and releases it (not its object). Null is allowed.
void HandleRecord_Free(HandleRecord* record);

// The live record of an id, or null (0, never issued, or already freed).
HandleRecord* Handle_Lookup(uint32_t id);
// Number of live records (for tests and diagnostics).
uint32_t Handle_LiveCount();
