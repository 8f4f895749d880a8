// The one-shot buffer compression builtins QVComp_GZIP_*, QVComp_ZIP_* and
// QVComp_BZ2_* (zlib format, raw deflate, bzip2).
#pragma once

void Comp_InstallBuiltins();
