// Start-up installation of the builtin handlers: each family's library adds
// its own rows to the builtin table, from its row table, in this order.
#include <mutex>

#include "builtins/builtin_args.h"

void Builtins_InstallStandard() {
    static std::once_flag once;
    std::call_once(once, [] {
        Builtins_InstallMath();
        Builtins_InstallMatrix();
        Builtins_InstallEquation();
        Builtins_InstallFinance();
        Builtins_InstallConsole();
        Builtins_InstallRuntime();
        Builtins_InstallTimestamp();
        Builtins_InstallFiles();
        Builtins_InstallDirectories();
        Builtins_InstallStrings();
        Builtins_InstallPatterns();
        Builtins_InstallMemory();
        Builtins_InstallProcess();
        Builtins_InstallBitString();
    });
}
