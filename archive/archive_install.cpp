// Start-up installation of this folder's builtin families.
#include "archive/archive_install.h"

#include <mutex>

#include "archive/archive_builtins.h"
#include "archive/comp_builtins.h"

void Archive_InstallBuiltins() {
    static std::once_flag once;
    std::call_once(once, [] {
        ArchiveBuiltins_Install();
        Comp_InstallBuiltins();
    });
}
