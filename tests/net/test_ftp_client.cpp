// The FTP client in this process against a scripted FTP peer (peers.py
// ftpfake) and vsftpd: hostile servers end within the time-out, the commands
// that go out (one login with DoLogin, the anonymous password setting, no
// command injection), cancelling a call from another thread, and the transfer
// records (growing buffer with its limit, downloads placed only when whole).
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/hostsystem.h"
#include "net/ftp_client.h"
#include "net/socket.h"
#include "net/transfer.h"
#include "tests/net/net_test_util.h"
#include "tests/peers/peer_process.h"

namespace {

using net_test::Clock;
using net_test::kAtOnce;
using net_test::kLongTimeOut;
using net_test::kSlack;
using net_test::Since;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return in ? s.str() : std::string("<missing>");
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// The command lines the fake peer received, one a line.
std::vector<std::string> Commands(const qv_peers::Peer& peer) {
    std::vector<std::string> lines;
    std::ifstream in(peer.Info("dir") + "/commands.log", std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& word) {
    int n = 0;
    for (const std::string& l : lines) n += l.rfind(word, 0) == 0;
    return n;
}

// Names in a folder that look like unfinished downloads.
int TempFiles(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) n += std::strstr(e->d_name, ".part") != nullptr;
        closedir(d);
    }
    return n;
}

std::string WorkDir(const std::string& name) {
    const std::string dir = std::string(QV_BINARY_DIR) + "/tests/net/work/ftp_" + name;
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    return dir;
}

// A client aimed at the peer, torn down with the object. Its waits last up
// to a minute unless the test is about time-outs: a slow peer on a loaded
// machine is no failure.
struct Client {
    FTPClient c;
    explicit Client(int port, int32_t timeout = kLongTimeOut) {
        FTPClient_Init(&c);
        FTPClient_SetServerAddr(&c, "127.0.0.1");
        FTPClient_SetServerPort(&c, port);
        FTPClient_SetTimeout(&c, timeout);
    }
    ~Client() { FTPClient_Destroy(&c); }
    FTPClient* operator->() { return &c; }
    FTPClient* get() { return &c; }
};

// ---- hostile and odd servers ----

struct ServerCase {
    const char* mode;
    const char* op;       // "login", "size", "get"
    int64_t expected;     // the operation's result
    const char* data;     // get: the bytes that must arrive (or null)
    double seconds;       // ends within this long plus kSlack
    int32_t timeout = 1;  // the client's time-out
};

class FakeServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(FakeServer, EndsWithItsCodeInTime) {
    const ServerCase& t = GetParam();
    qv_peers::Peer peer({"ftpfake", "--mode", t.mode});
    ASSERT_TRUE(peer.Ready());
    Client client(peer.Port(), t.timeout);
    const auto start = Clock::now();
    int64_t r;
    char* buffer = nullptr;
    uint64_t length = 0;
    if (std::strcmp(t.op, "login") == 0) r = FTPClient_DoLogin(client.get());
    else if (std::strcmp(t.op, "size") == 0) r = FTPClient_GetFileSize(client.get(), "f.txt");
    else r = FTPClient_GetFileToBuffer(client.get(), "f.txt", &buffer, &length);
    const double took = Since(start);
    EXPECT_EQ(r, t.expected);
    if (t.data) {
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(std::string(buffer, length), t.data);
    } else {
        EXPECT_EQ(buffer, nullptr);
    }
    std::free(buffer);
    EXPECT_LE(took, t.seconds + kSlack);
    // Every failure leaves the client able to start again.
    if (r < 0) {
        EXPECT_FALSE(FTPClient_IsConnected(client.get()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FakeServer,
    ::testing::Values(
        // Never answers: the welcome wait expires.
        ServerCase{"silent", "login", -1, nullptr, 2.5},
        // "220-" lines without end: the reply as a whole must come within
        // the time-out (or stay under its byte bound).
        ServerCase{"endless", "login", -1, nullptr, 3.5},
        // A welcome line of 1 MB is kept in part, the rest drained, and the
        // next replies read as usual.
        ServerCase{"longline", "size", 14, nullptr, 3}, ServerCase{"welcome120", "login", -1, nullptr, 2},
        ServerCase{"user230", "login", -4, nullptr, 2}, ServerCase{"refuse", "login", -4, nullptr, 2},
        // The passive reply names 127.9.8.7, where nothing listens; the data
        // connection goes to the control connection's peer all the same.
        ServerCase{"pasvother", "get", 14, "data of f.txt\n", 3},
        // Passive numbers above 255 or of four digits: no passive address.
        ServerCase{"pasvbig", "get", -5, nullptr, 2}, ServerCase{"pasvdigits", "get", -5, nullptr, 2},
        // The data connection never opens and RETR is never answered.
        ServerCase{"nodata", "get", kFtpNotWhole, nullptr, 3},
        // 550 for RETR while the data port listens: the transfer ends at the
        // reply, not at the time-out of a minute.
        ServerCase{"refuseretr", "get", kFtpNotWhole, nullptr, 10, kLongTimeOut},
        // Preliminary replies without end.
        ServerCase{"endless1xx", "get", kFtpNotWhole, nullptr, 4},
        // Part of the bytes, then the data closed and the transfer aborted
        // (426, 451), or neither an end nor a reply: no buffer.
        ServerCase{"abort426", "get", kFtpNotWhole, nullptr, 2},
        ServerCase{"abort451", "get", kFtpNotWhole, nullptr, 2},
        ServerCase{"stalldata", "get", kFtpNotWhole, nullptr, 2.5},
        // QUIT never answered: one wait, then the socket is closed.
        ServerCase{"noquit", "size", 14, nullptr, 2.5}),
    [](const ::testing::TestParamInfo<ServerCase>& i) { return std::string(i.param.mode) + "_" + i.param.op; });

// A small FTP server in this process for one behaviour that the scripted
// peer cannot show reliably: the data connection is reset the moment it is
// accepted (a thread waits in accept and closes with a zero linger time), and
// the server still claims success (226). Control connections are served one
// after another until `stop`.
class ResettingDataServer {
public:
    // Puts the calling thread on the first CPU that this process may use.
    static void SameCpu() {
        cpu_set_t allowed, one;
        CPU_ZERO(&one);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
        for (int i = 0; i < CPU_SETSIZE; ++i) {
            if (CPU_ISSET(i, &allowed)) {
                CPU_SET(i, &one);
                break;
            }
        }
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    }
    ResettingDataServer() {
        control_ = PlatformSock_OpenTcp4();
        PlatformSock_BindIPv4(control_, 2, Sock_InetAddr("127.0.0.1"), 0);
        PlatformSock_Listen(control_, 5);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ResettingDataServer() {
        stop_ = true;
        // Wakes the accept.
        PlatformSock_Close(Sock_ConnectPort("127.0.0.1", Port()));
        thread_.join();
        PlatformSock_Close(control_);
    }
    int Port() const { return Sock_GetLocalPort(control_); }

private:
    static void Reply(int32_t s, const std::string& line) {
        const std::string text = line + "\r\n";
        Sock_SendAll(s, text.data(), int32_t(text.size()));
    }
    void Serve() {
        while (!stop_) {
            const int32_t s = Sock_Accept(control_);
            if (s < 0 || stop_) {
                if (s >= 0) PlatformSock_Close(s);
                break;
            }
            Reply(s, "220 ready");
            int32_t data = -1;
            std::thread resetter;
            char line[1024] = {};
            while (Sock_ReadLine(s, line, sizeof line - 1, 60) >= 0) {
                const std::string command(line, 4);
                if (command == "USER") {
                    Reply(s, "331 password");
                } else if (command == "PASS") {
                    Reply(s, "230 in");
                } else if (command == "PASV") {
                    data = PlatformSock_OpenTcp4();
                    PlatformSock_BindIPv4(data, 2, Sock_InetAddr("127.0.0.1"), 0);
                    PlatformSock_Listen(data, 1);
                    const int port = Sock_GetLocalPort(data);
                    resetter = std::thread([data] {
                        SameCpu();
                        const int32_t a = Sock_Accept(data);
                        if (a < 0) return;
                        PlatformSock_SetLinger(a, 0);
                        PlatformSock_Close(a);
                    });
                    Reply(s, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port >> 8) + "," +
                                 std::to_string(port & 255) + ")");
                } else if (command == "RETR") {
                    Reply(s, "150 here it comes");
                    resetter.join();
                    PlatformSock_Close(data);
                    data = -1;
                    Reply(s, "226 done");
                } else if (command == "QUIT") {
                    Reply(s, "221 bye");
                    break;
                } else {
                    Reply(s, "200 ok");
                }
                std::memset(line, 0, sizeof line);
            }
            if (resetter.joinable()) {
                PlatformSock_Close(Sock_ConnectPort("127.0.0.1", Sock_GetLocalPort(data)));
                resetter.join();
            }
            if (data >= 0) PlatformSock_Close(data);
            PlatformSock_Close(s);
        }
    }

    int32_t control_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A data connection that the server resets as soon as it is made is a broken
// transfer (-8), never a connection that failed (-2): whether the reset
// arrives before the client has looked at its new connection or after.
// Rounds: the order of the two varies from run to run.
TEST(FtpDataConnection, AResetAtOnceIsABrokenTransfer) {
    ResettingDataServer server;
    std::map<int64_t, int> results;
    // The client runs on the resetting thread's CPU at the lowest priority:
    // the reset mostly gets there before the client looks.
    std::thread([&] {
        ResettingDataServer::SameCpu();
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19);
        for (int round = 0; round < 40; ++round) {
            Client client(server.Port());
            char* buffer = nullptr;
            uint64_t length = 0;
            ++results[FTPClient_GetFileToBuffer(client.get(), "f.txt", &buffer, &length)];
            EXPECT_EQ(buffer, nullptr);
            std::free(buffer);
        }
    }).join();
    EXPECT_EQ(results, (std::map<int64_t, int>{{kFtpNotWhole, 40}}));
}

// ---- what goes out ----

TEST(FtpCommands, DoLoginServesSeveralOperationsWithOneLogin) {
    qv_peers::Peer peer({"ftpfake"});
    ASSERT_TRUE(peer.Ready());
    {
        Client client(peer.Port());
        ASSERT_EQ(FTPClient_DoLogin(client.get()), 0);
        EXPECT_EQ(FTPClient_GetFileSize(client.get(), "a"), 10);
        EXPECT_EQ(FTPClient_GetFileSize(client.get(), "bb"), 11);
        char* buffer = nullptr;
        uint64_t length = 0;
        EXPECT_EQ(FTPClient_GetFileList(client.get(), "/", &buffer, &length), 10);
        EXPECT_EQ(std::string(buffer, length), "one\r\ntwo\r\n");
        std::free(buffer);
        EXPECT_TRUE(FTPClient_IsConnected(client.get()));
        const std::vector<std::string> sent = Commands(peer);
        EXPECT_EQ(Count(sent, "USER "), 1);
        EXPECT_EQ(Count(sent, "PASS "), 1);
        EXPECT_EQ(Count(sent, "QUIT"), 0);
        EXPECT_EQ(Count(sent, "PASV"), 1);
        // Commands end in LF alone; the default login is anonymous with the
        // built-in password (no setting in this process).
        for (const std::string& line : sent) EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        EXPECT_EQ(sent[0], "USER anonymous");
        EXPECT_EQ(sent[1], std::string("PASS ") + kFtpAnonPasswordDefault);
    }
    EXPECT_EQ(Count(Commands(peer), "QUIT"), 1);  // at the end, from Destroy
}

TEST(FtpCommands, AnOperationWithoutLoginConnectsLogsInAndQuits) {
    qv_peers::Peer peer({"ftpfake"});
    ASSERT_TRUE(peer.Ready());
    Client client(peer.Port());
    EXPECT_EQ(FTPClient_GetFileSize(client.get(), "a"), 10);
    EXPECT_EQ(FTPClient_GetFileSize(client.get(), "b"), 10);
    EXPECT_FALSE(FTPClient_IsConnected(client.get()));
    const std::vector<std::string> sent = Commands(peer);
    EXPECT_EQ(Count(sent, "USER "), 2);
    EXPECT_EQ(Count(sent, "QUIT"), 2);
}

TEST(FtpCommands, AnonymousPasswordSetting) {
    qv_peers::Peer peer({"ftpfake"});
    ASSERT_TRUE(peer.Ready());
    setenv(kFtpAnonPasswordVariable, "guest@example", 1);
    {
        Client client(peer.Port());
        EXPECT_EQ(FTPClient_DoLogin(client.get()), 0);
    }
    // A value that could not go into a command is not used.
    setenv(kFtpAnonPasswordVariable, "x\nDELE y", 1);
    {
        Client client(peer.Port());
        EXPECT_EQ(FTPClient_DoLogin(client.get()), 0);
    }
    unsetenv(kFtpAnonPasswordVariable);
    const std::vector<std::string> sent = Commands(peer);
    EXPECT_EQ(Count(sent, "PASS guest@example"), 1);
    EXPECT_EQ(Count(sent, std::string("PASS ") + kFtpAnonPasswordDefault), 1);
    EXPECT_EQ(Count(sent, "DELE"), 0);
}

TEST(FtpCommands, LineBreaksInTextsNeverReachTheServer) {
    qv_peers::Peer peer({"ftpfake"});
    ASSERT_TRUE(peer.Ready());
    Client client(peer.Port());
    // Paths: refused before anything is sent.
    EXPECT_EQ(FTPClient_GetFileSize(client.get(), "a\r\nDELE b"), -7);
    EXPECT_EQ(FTPClient_SetDir(client.get(), "a\nDELE b"), -7);
    EXPECT_EQ(FTPClient_GetFileToBuffer(client.get(), "a\rb", nullptr, nullptr), -7);
    EXPECT_EQ(FTPClient_GetFileSize(client.get(), std::string(kFtpPathLimit + 1, 'p').c_str()), -7);
    EXPECT_TRUE(Commands(peer).empty());
    // A user or password with a line break: the login fails unsent.
    FTPClient_SetUserID(client.get(), "bob\r\nDELE x");
    EXPECT_EQ(FTPClient_DoLogin(client.get()), -4);
    FTPClient_SetUserID(client.get(), "bob");
    FTPClient_SetPassword(client.get(), "pw\nDELE x");
    EXPECT_EQ(FTPClient_DoLogin(client.get()), -4);
    // Cleared texts are not sent either.
    FTPClient_SetPassword(client.get(), "");
    EXPECT_EQ(FTPClient_DoLogin(client.get()), -4);
    const std::vector<std::string> sent = Commands(peer);
    EXPECT_EQ(Count(sent, "USER"), 0);
    EXPECT_EQ(Count(sent, "DELE"), 0);
}

TEST(FtpCommands, CurrentDirectoryAndUploadFromBuffer) {
    qv_peers::Peer peer({"ftpfake"});
    ASSERT_TRUE(peer.Ready());
    Client client(peer.Port());
    char dir[kFtpReplyText];
    EXPECT_EQ(FTPClient_GetCurrentDir(client.get(), dir), 5);
    EXPECT_STREQ(dir, "/fake");
    const std::string data(200000, 'z');
    uint64_t length = data.size();
    EXPECT_EQ(FTPClient_PutFileFromBuffer(client.get(), "up.bin", data.data(), &length), 200000);
    EXPECT_EQ(Count(Commands(peer), "STOR up.bin"), 1);
}

// ---- cancelling ----

TEST(FtpCancel, ACallWithoutTimeLimitEndsWhenCancelled) {
    qv_peers::Peer peer({"ftpfake", "--mode", "nodata"});
    ASSERT_TRUE(peer.Ready());
    Client client(peer.Port(), 0);  // reply waits without limit
    // The data loop does not wait with a time-out of 0; the RETR reply would
    // be waited for without end, so the call must end by the cancel.
    ASSERT_EQ(FTPClient_DoLogin(client.get()), 0);
    FTPClient_SetTimeout(client.get(), 3600);
    const auto start = Clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        FTPClient_Cancel(client.get());
    });
    EXPECT_EQ(FTPClient_GetFileToBuffer(client.get(), "f", nullptr, nullptr), kFtpNotWhole);
    canceller.join();
    EXPECT_LT(Since(start), kAtOnce);
    EXPECT_FALSE(FTPClient_IsConnected(client.get()));
    // Later calls fail at once.
    EXPECT_EQ(FTPClient_DoLogin(client.get()), -1);
}

// ---- through the interpreter ----

std::string WriteScript(const std::string& name, const std::string& text) {
    const std::string path = WorkDir(name) + "/" + name + ".qvs";
    std::ofstream(path) << text;
    return path;
}

TEST(FtpScript, SilentServerGivesItsCodeWithinTheTimeOut) {
    qv_peers::Peer peer({"ftpfake", "--mode", "silent"});
    ASSERT_TRUE(peer.Ready());
    const std::string script = WriteScript("silent", R"(
main(string args[]) {
    handle f = QVNet_FTPClient_GetHandle();
    QVNet_FTPClient_SetServerAddr(f, "127.0.0.1");
    QVNet_FTPClient_SetServerPort(f, atoi(args[1]));
    QVNet_FTPClient_SetTimeout(f, 1);
    printf("%d %d
", QVNet_FTPClient_DoLogin(f), QVNet_FTPClient_GetFileSize(f, "x"));
    QVNet_FTPClient_CloseHandle(f);
}
)");
    const qv_peers::RunResult r = qv_peers::RunScript(script, {peer.PortText()}, 120);
    EXPECT_EQ(r.out, "-1 -1\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GE(r.seconds, 1.9);  // two welcome waits of a second
    EXPECT_LT(r.seconds, 2 + kSlack);
}

TEST(FtpScript, ClosingAHandleEndsAnotherThreadsCall) {
    qv_peers::Peer peer({"ftpfake", "--mode", "nodata"});
    ASSERT_TRUE(peer.Ready());
    const std::string script = WriteScript("close_busy", R"(
int done = 0;
int64 result = -100;
handle f;
void fetch() {
    string b = "";
    result = QVNet_FTPClient_GetFileToBuffer(f, "x", b);
    done = 1;
}
main(string args[]) {
    f = QVNet_FTPClient_GetHandle();
    QVNet_FTPClient_SetServerAddr(f, "127.0.0.1");
    QVNet_FTPClient_SetServerPort(f, atoi(args[1]));
    QVNet_FTPClient_SetTimeout(f, 120);
    handle t = thread_create(fetch);
    usleep(500);
    QVNet_FTPClient_CloseHandle(f);
    while (done == 0) usleep(5);
    thread_delete(t);
    printf("%d
", result);
}
)");
    const qv_peers::RunResult r = qv_peers::RunScript(script, {peer.PortText()}, 240);
    EXPECT_EQ(r.out, "-8\r\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(r.seconds, kAtOnce);  // the close, not the time-out of two minutes
}

// ---- downloads into files ----

TEST(FtpFiles, DefaultRecordPlacesOnlyWholeDownloads) {
    qv_peers::Peer ftp({"ftp"});
    ASSERT_TRUE(ftp.Ready());
    const std::string dir = WorkDir("default_record");
    Client client(ftp.Port());
    const std::string target = dir + "/lines.txt";
    uint64_t length = 0;
    EXPECT_EQ(FTPClient_GetFile(client.get(), "pub/lines.txt", target.c_str(), &length), 892);
    EXPECT_EQ(length, 892u);
    EXPECT_EQ(ReadFile(target), ReadFile(ftp.Info("root") + "/pub/lines.txt"));
    // A missing remote file leaves no file and keeps an existing one.
    const std::string missing = dir + "/missing.txt";
    EXPECT_EQ(FTPClient_GetFile(client.get(), "pub/none.txt", missing.c_str(), nullptr), kFtpNotWhole);
    EXPECT_FALSE(Exists(missing));
    EXPECT_EQ(FTPClient_GetFile(client.get(), "pub/none.txt", target.c_str(), nullptr), kFtpNotWhole);
    EXPECT_EQ(ReadFile(target).size(), 892u);
    EXPECT_EQ(TempFiles(dir), 0);
    // Uploading a local file that cannot be read sends no STOR (which would
    // leave an empty remote file).
    EXPECT_EQ(FTPClient_PutFile(client.get(), "upload/none.txt", (dir + "/absent").c_str(), nullptr), 0);
    EXPECT_FALSE(Exists(ftp.Info("root") + "/upload/none.txt"));
    EXPECT_EQ(FTPClient_PutFile(client.get(), "upload/lines.txt", target.c_str(), &length), 892);
    EXPECT_EQ(ReadFile(ftp.Info("root") + "/upload/lines.txt"), ReadFile(target));
}

// Downloads that do not end whole, on each way into a file: the older file
// stays as it was and no temporary file is left.
TEST(FtpFiles, UnfinishedDownloadsLeaveTheOlderFile) {
    const std::string dir = WorkDir("unfinished");
    const std::string target = dir + "/kept.bin";
    for (const char* mode : {"abort426", "abort451", "stalldata", "refuseretr"}) {
        SCOPED_TRACE(mode);
        qv_peers::Peer peer({"ftpfake", "--mode", mode});
        ASSERT_TRUE(peer.Ready());
        Client client(peer.Port(), 1);
        std::ofstream(target, std::ios::binary) << "older";
        uint64_t length = 77;
        EXPECT_EQ(FTPClient_GetFile(client.get(), "big.bin", target.c_str(), &length), kFtpNotWhole);
        EXPECT_EQ(length, 77u);
        EXPECT_EQ(ReadFile(target), "older");
        // The builtins' sink over the host.
        HostSystem host;
        HostFileTransfer record;
        HostFileTransfer_Init(&record, &host, target.c_str());
        FTPClient_SetCallbacks(client.get(), &record, HostFileTransfer_Write, nullptr);
        EXPECT_EQ(FTPClient_GetFile(client.get(), "big.bin", nullptr, nullptr), kFtpNotWhole);
        FTPClient_SetCallbacks(client.get(), nullptr, nullptr, nullptr);
        HostFileTransfer_Finish(&record);
        EXPECT_EQ(record.length, 0u);
        EXPECT_EQ(ReadFile(target), "older");
        EXPECT_EQ(TempFiles(dir), 0);
    }
}

// Uploads count only when the server's last reply takes them: vsftpd refuses
// STOR into its read-only root (553), the scripted peer breaks one off (426).
TEST(FtpFiles, RefusedAndBrokenUploadsGiveACode) {
    qv_peers::Peer ftp({"ftp"});
    qv_peers::Peer breaker({"ftpfake", "--mode", "breakstor"});
    ASSERT_TRUE(ftp.Ready() && breaker.Ready());
    const std::string dir = WorkDir("refused_upload");
    const std::string local = dir + "/up.bin";
    const std::string data(1000000, 'u');
    std::ofstream(local, std::ios::binary) << data;
    for (int port : {ftp.Port(), breaker.Port()}) {
        Client client(port);
        uint64_t length = data.size();
        EXPECT_EQ(FTPClient_PutFileFromBuffer(client.get(), "refused.bin", data.data(), &length), kFtpNotWhole);
        length = 3;
        EXPECT_EQ(FTPClient_PutFileFromBuffer(client.get(), "refused.bin", "abc", &length), kFtpNotWhole);
        EXPECT_EQ(FTPClient_PutFile(client.get(), "refused.bin", local.c_str(), nullptr), kFtpNotWhole);
    }
    EXPECT_FALSE(Exists(ftp.Info("root") + "/refused.bin"));
    // The same upload where the server takes it.
    Client client(ftp.Port());
    uint64_t length = 0;
    EXPECT_EQ(FTPClient_PutFile(client.get(), "upload/up.bin", local.c_str(), &length), 1000000);
    EXPECT_EQ(ReadFile(ftp.Info("root") + "/upload/up.bin"), data);
}

TEST(FtpFiles, BufferLimitGivesNoMemoryCode) {
    qv_peers::Peer ftp({"ftp"});
    ASSERT_TRUE(ftp.Ready());
    Client client(ftp.Port());
    char* buffer = nullptr;
    uint64_t length = 0;
    ASSERT_EQ(FTPClient_GetFileToBuffer(client.get(), "pub/binary.bin", &buffer, &length), 4096);
    EXPECT_EQ(length, 4096u);
    EXPECT_EQ(std::memcmp(buffer, ReadFile(ftp.Info("root") + "/pub/binary.bin").data(), 4096), 0);
    EXPECT_EQ(buffer[4096], 0);
    std::free(buffer);
    buffer = nullptr;
    client->record->limit = 1000;
    EXPECT_EQ(FTPClient_GetFileToBuffer(client.get(), "pub/binary.bin", &buffer, &length), -6);
    EXPECT_EQ(buffer, nullptr);
}

// ---- the transfer records without a network ----

TEST(TransferSink, AppendGrowsAndStopsAtItsLimit) {
    TransferSink s;
    TransferSink_Init(&s);
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string piece(size_t(i % 97 + 1), char('a' + i % 26));
        ASSERT_EQ(TransferSink_Append(&s, piece.data(), int32_t(piece.size())), int32_t(piece.size()));
        expected += piece;
    }
    EXPECT_EQ(std::string(s.buffer, s.length), expected);
    EXPECT_EQ(s.buffer[s.length], 0);
    EXPECT_LE(s.capacity, 2 * (s.length + 1) + 4096);
    EXPECT_EQ(TransferSink_Append(&s, "x", 0), 0);
    EXPECT_EQ(TransferSink_Append(&s, "x", -1), -1);
    EXPECT_FALSE(s.failed);
    s.limit = s.length + 2;
    EXPECT_EQ(TransferSink_Append(&s, "abc", 3), -1);
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.length, expected.size());
    char* taken = TransferSink_TakeBuffer(&s);
    EXPECT_EQ(s.buffer, nullptr);
    std::free(taken);
    TransferSink_Clear(&s, true);
}

// The host's open callback wrapped: the host's files are then not taken for
// plain files, and a finished download is copied in place through the host.
int32_t WrappedOpen(void* ctx, const char* path, uint32_t flags) { return HostSystem_DefaultOpen(ctx, path, flags); }

TEST(HostFileTransfer, DownloadsAppearOnlyWhenWhole) {
    const std::string dir = WorkDir("host_transfer");
    for (bool wrapped : {false, true}) {
        SCOPED_TRACE(wrapped ? "host copy" : "rename");
        HostSystem host;
        if (wrapped) {
            HostSystemCallbacks cb = HostSystem_DefaultCallbacks(&host);
            cb.open = WrappedOpen;
            HostSystem_SetCallbacks(&host, &cb);
        }
        const std::string target = dir + "/t.bin";
        std::ofstream(target, std::ios::binary) << "old";
        struct Case {
            int32_t endCall;  // 0 whole, -1 receive failed, 1 no end call
            const char* after;
        } cases[] = {{-1, "old"}, {1, "old"}, {0, "new bytes"}};
        for (const Case& c : cases) {
            HostFileTransfer r;
            HostFileTransfer_Init(&r, &host, target.c_str());
            EXPECT_EQ(HostFileTransfer_Write(&r, "new ", 4), 4);
            EXPECT_EQ(HostFileTransfer_Write(&r, "bytes", 5), 5);
            EXPECT_EQ(ReadFile(target), "old");  // nothing in place during the transfer
            if (c.endCall <= 0) {
                EXPECT_EQ(HostFileTransfer_Write(&r, nullptr, c.endCall), c.endCall);
            }
            HostFileTransfer_Finish(&r);
            EXPECT_EQ(ReadFile(target), c.after);
            EXPECT_EQ(r.length, c.endCall == 0 ? 9u : 0u);
            EXPECT_EQ(TempFiles(dir), 0);
        }
        // No data: no file at all.
        const std::string empty = dir + "/empty.bin";
        HostFileTransfer r;
        HostFileTransfer_Init(&r, &host, empty.c_str());
        EXPECT_EQ(HostFileTransfer_Write(&r, nullptr, 0), 0);
        HostFileTransfer_Finish(&r);
        EXPECT_FALSE(Exists(empty));
        // A target that cannot be made: -1 and nothing left behind.
        for (const std::string& bad : {dir + "/no/such/dir/x", dir + "/"}) {
            HostFileTransfer_Init(&r, &host, bad.c_str());
            EXPECT_EQ(HostFileTransfer_Write(&r, "x", 1), -1);
            HostFileTransfer_Finish(&r);
        }
        EXPECT_EQ(TempFiles(dir), 0);
    }
}

TEST(HostFileTransfer, ReadHandsOutTheFileInPieces) {
    const std::string dir = WorkDir("host_read");
    const std::string path = dir + "/src.bin";
    std::string content;
    for (int i = 0; i < 5000; ++i) content += char(i * 7);
    std::ofstream(path, std::ios::binary) << content;
    HostSystem host;
    HostFileTransfer r;
    HostFileTransfer_Init(&r, &host, path.c_str());
    std::string got;
    char piece[1024];
    int32_t n;
    while ((n = HostFileTransfer_Read(&r, piece, sizeof piece)) > 0) got.append(piece, size_t(n));
    EXPECT_EQ(got, content);
    EXPECT_EQ(r.position, 5000u);
    HostFileTransfer_Finish(&r);
    const std::string absent = dir + "/absent";
    HostFileTransfer_Init(&r, &host, absent.c_str());
    EXPECT_EQ(HostFileTransfer_Read(&r, piece, sizeof piece), -1);
    EXPECT_FALSE(HostFileTransfer_Open(&r));
}

}  // namespace
