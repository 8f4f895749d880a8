// The socket builtins' installer (Net_InstallBuiltins calls it).
#pragma once

// NetConnectHost ... NetWriteTimeout, socket, bind, listen, accept,
// closesocket, FD_ZERO, FD_SET, FD_ISSET, FD_CLOSE, select.
void Net_InstallSockets();
