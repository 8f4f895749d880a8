/*
 * Implements the key queue as a front-aligned array: Push appends at the count, Pop takes keys[0]
 * and shifts the rest down, and Count reads the count, each under the queue's mutex. A null queue
 * yields 0, -1 and 0.
 */
#include "host/keyqueue.h"

#include <cstring>
#include <mutex>

KeyInputQueue::KeyInputQueue() : count(0) { std::memset(keys, 0, sizeof(keys)); }

KeyInputQueue::~KeyInputQueue() = default;

int32_t KeyInputQueue_Push(KeyInputQueue* queue, uint8_t key) {
    if (queue == nullptr) return 0;
    std::lock_guard<PlatformMutex> lock(queue->mutex);
    if (queue->count >= KEY_QUEUE_CAPACITY) return 0;
    queue->keys[queue->count++] = key;
    return 1;
}

int32_t KeyInputQueue_Pop(KeyInputQueue* queue) {
    if (queue == nullptr) return -1;
    std::lock_guard<PlatformMutex> lock(queue->mutex);
    if (queue->count <= 0) return -1;
    const int32_t key = queue->keys[0];
    --queue->count;
    // With keys a, b, c pending, Pop returns a, count becomes 2, and the two remaining bytes move
    // to slots 0 and 1.
    std::memmove(queue->keys, queue->keys + 1, static_cast<size_t>(queue->count));
    // Zeroing the freed slot keeps every byte past the pending keys zero.
    queue->keys[queue->count] = 0;
    return key;
}

int32_t KeyInputQueue_Count(KeyInputQueue* queue) {
    if (queue == nullptr) return 0;
    std::lock_guard<PlatformMutex> lock(queue->mutex);
    return queue->count;
}
