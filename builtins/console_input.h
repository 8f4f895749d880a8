// Keyboard input of the console builtins. Keys arrive in the host's key queue
// from the console thread, which also tells waiting readers when it pushed
// keys and when the input has ended (end of a pipe or file), so that a reader
// waits without polling and a read past the end of the input gives -1 instead
// of waiting for ever.
#pragma once

#include <cstdint>

class HostSystem;

// Called by the feeding thread after it pushed keys.
void ConsoleIn_NotifyKeys();
// Marks the input as ended (true) or open again (false).
void ConsoleIn_SetEnded(bool ended);
bool ConsoleIn_Ended();

// The next key (0 to 255). -1 when the host has no key queue, when the stop
// flag is set, or when the queue is empty and the input has ended. Pending
// console output is flushed before the wait.
int32_t ConsoleIn_ReadKey(HostSystem* host);
// One line of keys without its end (line feed or carriage return), at most
// size - 1 bytes and a NUL (further keys of the line are dropped). The line
// also ends when ConsoleIn_ReadKey gives -1. Returns the bytes stored.
int32_t ConsoleIn_ReadLine(HostSystem* host, char* buffer, int32_t size);
