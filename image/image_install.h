// Installs the handlers of the builtin rows of image tools (QVImageTools_*, RGB, RGBA*).
#pragma once

void Image_InstallBuiltins();
