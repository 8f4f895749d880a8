// Installs the handlers of the builtin rows of sockets, FTP and HTTP clients (QVNet_*, Net*, FD_*, select, socket...).
#pragma once

void Net_InstallBuiltins();
