// libFuzzer target over the FTP client's reply reading: every input (after a
// selector byte) is what a server sends on the control connection, written
// into one end of a local socket pair whose other end the client holds as its
// connection; the sending end is then shut, so no wait outlasts the input.
// The selector picks what the client does with it: read replies, log in, ask
// for the current directory or a size, list names, or run a data command (its
// passive reply is parsed; a socket pair has no IPv4 peer, so no data
// connection is ever attempted). Nothing may crash, hang or read out of
// bounds, and the reply text always stays terminated within its buffer.
//
// With QV_FUZZ_MAKE_SEEDS=<dir> in the environment the binary writes a few
// seed transcripts into <dir> and exits.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/ftp_client.h"
#include "tests/fuzz_seeds.h"

namespace {

void MakeSeeds(const char* dir) {
    const std::string d = dir;
    const std::string login = "220-hello\r\n220 ready\r\n331 pw\r\n230 in\r\n";
    FuzzSeed_Write(d + "/replies", std::string(1, '\0') + login + "200 ok\r\n500 no\r\n");
    FuzzSeed_Write(d + "/login", std::string(1, '\1') + login);
    FuzzSeed_Write(d + "/pwd", std::string(1, '\2') + "257 \"/pub\" is current\r\n221 bye\r\n");
    FuzzSeed_Write(d + "/size", std::string(1, '\3') + "200 type\r\n213 1048576\r\n");
    FuzzSeed_Write(d + "/pasv", std::string(1, '\4') + "200 type\r\n227 Entering Passive Mode (127,0,0,1,19,137).\r\n");
    FuzzSeed_Write(d + "/nlst",
                   std::string(1, '\5') + "250 cwd\r\n200 type\r\n227 (1,2,3,4,5,6)\r\n150 x\r\n226 y\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSeed_MakeIfAsked(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    const int bufferSize = 1 << 20;
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    size_t sent = 0;
    while (sent < size - 1) {
        const ssize_t n = send(pair[1], data + 1 + sent, size - 1 - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(pair[1], SHUT_WR);

    FTPClient c;
    FTPClient_Init(&c);
    FTPClient_SetTimeout(&c, 1);
    c.control = pair[0];
    char dir[kFtpReplyText];
    char* buffer = nullptr;
    switch (data[0] % 6) {
        case 0:
            for (int i = 0; i < 64 && FTPClient_ReadReply(&c, -1) == 0; ++i) {}
            break;
        case 1: FTPClient_Login(&c); break;
        case 2:
            if (FTPClient_GetCurrentDir(&c, dir) >= 0 && std::strlen(dir) >= sizeof dir) std::abort();
            break;
        case 3: FTPClient_GetFileSize(&c, "x"); break;
        case 4: FTPClient_RunDataCommand(&c, "RETR x", 0); break;
        default:
            FTPClient_GetFilenameList(&c, "d", &buffer, nullptr);
            std::free(buffer);
            break;
    }
    if (std::memchr(c.replyText, 0, sizeof c.replyText) == nullptr) std::abort();
    FTPClient_Destroy(&c);
    close(pair[1]);
    return 0;
}
