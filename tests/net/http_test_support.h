// Helpers of the HTTP client tests: a client that cleans up after itself, a
// sink that records what it was given, and a reply fed from memory.
#pragma once

#include <cstring>
#include <string>

#include "net/http_client.h"
#include "platform/socket.h"
#include "tests/net/net_test_util.h"

namespace qv_http_test {

// Its waits last up to a minute unless a test sets its own time-out: a slow
// peer on a loaded machine is no failure of a test about something else.
struct Client {
    HTTPClient c;
    Client() {
        HTTPClient_Init(&c);
        HTTPClient_SetTimeout(&c, net_test::kLongTimeOut);
    }
    ~Client() { HTTPClient_Destroy(&c); }
    HTTPClient* operator->() { return &c; }
    HTTPClient* get() { return &c; }
};

// Records the pieces a sink is given and the end signals.
struct RecordingSink {
    std::string body;
    int ends = 0;
    int32_t refuseAfter = -1;  // refuse every piece once body holds this many bytes
    static int32_t Write(void* context, const char* bytes, int32_t n) {
        RecordingSink* s = static_cast<RecordingSink*>(context);
        if (n <= 0) {
            ++s->ends;
            return n;
        }
        if (s->refuseAfter >= 0 && int32_t(s->body.size()) >= s->refuseAfter) return 0;
        s->body.append(bytes, size_t(n));
        return n;
    }
    void Install(HTTPClient* c) { HTTPClient_SetSink(c, this, Write); }
};

// A reply from memory, handed over in pieces of at most `piece` bytes; the
// end of the text reads as the peer's close. The client counts as connected
// (on a socket of its own that its disconnect closes).
struct MemoryReply {
    std::string data;
    size_t piece = 65536;
    size_t at = 0;
    static int32_t Read(void* context, char* buffer, int32_t n) {
        MemoryReply* m = static_cast<MemoryReply*>(context);
        size_t take = m->data.size() - m->at;
        if (take > m->piece) take = m->piece;
        if (take > size_t(n)) take = size_t(n);
        std::memcpy(buffer, m->data.data() + m->at, take);
        m->at += take;
        return int32_t(take);
    }
    void Attach(HTTPClient* c) {
        c->readSource = Read;
        c->readContext = this;
        c->socket = PlatformSock_OpenTcp4();
    }
};

// The value of a pair, or "<none>".
inline std::string ValueOf(const NameValueNode* first, const char* name) {
    const NameValueNode* n = NameValueList_Find(first, name);
    return n ? n->value : std::string("<none>");
}

}  // namespace qv_http_test
