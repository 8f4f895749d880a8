// The keyboard queue of the host: the console thread pushes key bytes, the
// script threads pop them. Every change and every test of the count happens
// under the queue's mutex.
#pragma once

#include <cstdint>

#include "platform/sync.h"

constexpr int32_t KEY_QUEUE_CAPACITY = 4095;

class KeyInputQueue {
public:
    KeyInputQueue();
    virtual ~KeyInputQueue();
    KeyInputQueue(const KeyInputQueue&) = delete;
    KeyInputQueue& operator=(const KeyInputQueue&) = delete;

    unsigned char keys[KEY_QUEUE_CAPACITY + 2];  // pending keys from the oldest, then zero bytes
    int32_t count;                               // pending keys, at most KEY_QUEUE_CAPACITY
    PlatformMutex mutex;
};

// Appends one key; a key that finds the queue full is dropped. Returns 1 when
// the key was queued, 0 when it was dropped.
int32_t KeyInputQueue_Push(KeyInputQueue* queue, uint8_t key);
// The oldest key (0 to 255), or -1 when the queue is empty.
int32_t KeyInputQueue_Pop(KeyInputQueue* queue);
// The number of pending keys.
int32_t KeyInputQueue_Count(KeyInputQueue* queue);
