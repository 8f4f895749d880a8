// Start-up installation of this folder's builtin families.
#include "net/net_install.h"

#include <mutex>

#include "net/ftp_builtins.h"
#include "net/socket_builtins.h"

void Net_InstallBuiltins() {
    static std::once_flag once;
    std::call_once(once, [] {
        Net_InstallSockets();
        Net_InstallFTP();
    });
}
