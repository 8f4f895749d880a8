// A connected TCP pair on 127.0.0.1 made with the socket helpers: `client`
// from Sock_Connect, `server` the end that the listener accepted. Every
// socket that is still open is closed at the end.
#pragma once

#include <string>

#include "net/socket.h"

namespace qv_peers {

struct LoopbackPair {
    int32_t listener = -1, client = -1, server = -1;
    LoopbackPair() {
        listener = PlatformSock_OpenTcp4();
        PlatformSock_BindIPv4(listener, 2 /* AF_INET */, Sock_InetAddr("127.0.0.1"), 0);
        PlatformSock_Listen(listener, 5);
        client = Sock_Connect("127.0.0.1", std::to_string(Sock_GetLocalPort(listener)).c_str(), 1);
        server = Sock_Accept(listener);
    }
    ~LoopbackPair() {
        for (int32_t s : {listener, client, server})
            if (s > 0) PlatformSock_Close(s);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;
    void CloseServer() {
        PlatformSock_Close(server);
        server = -1;
    }
};

}  // namespace qv_peers
