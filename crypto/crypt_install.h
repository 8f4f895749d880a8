// Installs the handlers of the builtin rows of the cipher framework (Crypt_*).
#pragma once

void Crypt_InstallBuiltins();
