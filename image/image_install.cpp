// Start-up installation of this folder's builtin families.
#include "image/image_install.h"

#include <mutex>

void Image_InstallBuiltins() {
    static std::once_flag once;
    std::call_once(once, [] {});
}
