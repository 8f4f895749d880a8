// Start-up installation of the builtin handlers: each family's library sets
// the handlers of its own rows of the builtin table.
#include <mutex>

#include "builtins/builtin_args.h"

void Builtins_InstallStandard() {
    static std::once_flag once;
    std::call_once(once, [] {
        Builtins_InstallConsole();
        Builtins_InstallRuntime();
        Builtins_InstallTimestamp();
        Builtins_InstallFiles();
        Builtins_InstallDirectories();
        Builtins_InstallPatterns();
        Builtins_InstallStrings();
        Builtins_InstallMemory();
        Builtins_InstallBitString();
        Builtins_InstallMath();
        Builtins_InstallMatrix();
        Builtins_InstallEquation();
        Builtins_InstallFinance();
        Builtins_InstallProcess();
    });
}
