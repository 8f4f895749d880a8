// Helpers shared by the three parts of the HTTP client (not for callers).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "net/http_client.h"

inline char HTTP_Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
// ASCII case-insensitive comparison.
bool HTTP_EqualsIgnoreCase(const std::string& a, const char* b);
// The text with ASCII letters in lower case.
std::string HTTP_Lowered(const std::string& s);
// Scheme, host and port of the client's URL, in lower case: the unit that a
// connection, and the headers and cookies the script set, belong to.
std::string HTTP_OriginOf(const HTTPClient* c);

// How a reply line ended.
enum class HTTPLineEnd {
    Feed,        // at its LF
    Limit,       // `most` bytes stored; the rest of the line is still to come
    Closed,      // the peer closed (the connection is closed)
    Failed,      // a receive failed (the connection is closed)
    TimedOut,    // nothing came within the time-out (the connection stays)
    OverBudget,  // the line would take more bytes than *budget allowed
};

// Reads one line from the connection's read-ahead: CR bytes dropped, LF ends
// the line and is not stored; at most `most` bytes are stored into `out`
// (most + 1 bytes, NUL-terminated). With `drain` the rest of a longer line is
// read and dropped; without, the line ends at the limit. At most *budget
// bytes are taken, and *budget is reduced by what was.
HTTPLineEnd HTTP_ReadLine(HTTPClient* c, char* out, int32_t most, bool drain, size_t* budget, int32_t* stored);
// Reads head lines up to the empty line within the head limits; each
// non-empty line goes to `line(context, text, length)`. HTTP_OK,
// HTTP_NOT_CONNECTED (closed, failed, timed out: the connection is closed)
// or HTTP_BODY_CUT (over the limits: the connection is closed).
int32_t HTTP_ReadHeadLines(HTTPClient* c, void (*line)(void*, const char*, int32_t), void* context);
