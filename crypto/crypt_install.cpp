// Start-up installation of the Crypt_* builtins.
#include "crypto/crypt_install.h"

#include <mutex>

void Crypt_InstallBuiltins() {
    static std::once_flag once;
    std::call_once(once, [] { Crypt_InstallHandlers(); });
}
