// The archive builtins: ArchiveManager_*, ArchiveFile_* and ArchiveEntry_*.
#pragma once

// Sets the handlers of the twenty-two archive rows of the builtin table.
void ArchiveBuiltins_Install();
