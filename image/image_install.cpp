// Start-up installation of this folder's builtin families.
#include "image/image_install.h"

#include <mutex>

#include "image/image_builtins.h"

// call_once installs each family once; a concurrent caller waits until the first has finished.
void Image_InstallBuiltins() {
    static std::once_flag once;
    std::call_once(once, [] {
        ImageBuiltins_InstallLifecycle();
        ImageBuiltins_InstallProperties();
        ImageBuiltins_InstallWholeImage();
        ImageBuiltins_InstallColourWords();
        ImageBuiltins_InstallTransforms();
        ImageBuiltins_InstallEffects();
    });
}
