// Installs the handlers of the builtin rows of the cipher framework (Crypt_*).
#pragma once
void Crypt_InstallBuiltins();

// The handlers themselves (crypt_builtins.cpp); Crypt_InstallBuiltins calls
// it once.
void Crypt_InstallHandlers();
