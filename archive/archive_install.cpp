// Start-up installation of this folder's builtin families.
#include "archive/archive_install.h"

#include <mutex>

void Archive_InstallBuiltins() {
    static std::once_flag once;
    std::call_once(once, [] {});
}
