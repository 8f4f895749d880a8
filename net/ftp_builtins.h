// The FTP builtins' installer (Net_InstallBuiltins calls it).
#pragma once

void Net_InstallFTP();
