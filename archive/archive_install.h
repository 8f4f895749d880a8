// Installs the handlers of the builtin rows of archives (ArchiveManager_*, ArchiveFile_*, ArchiveEntry_*) and buffer compression (QVComp_*).
#pragma once

void Archive_InstallBuiltins();
