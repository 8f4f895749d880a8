// Installers of the image builtin families, one per file; Image_InstallBuiltins
// (image_install.cpp) calls each once.
#pragma once

void ImageBuiltins_InstallLifecycle();    // create, copy, free, load, save, export, bits
void ImageBuiltins_InstallProperties();   // type, validity, size, depth, resolution, JPEG quality
void ImageBuiltins_InstallWholeImage();   // resize, thumbnail, grey, mirror, flip, negative, depth increase
void ImageBuiltins_InstallColourWords();  // RGB, RGBA, RGBA_R, RGBA_G, RGBA_B, RGBA_A
void ImageBuiltins_InstallTransforms();   // skew, circle transforms, rotations, 3-D rotation, crop, wave
void ImageBuiltins_InstallEffects();      // enhanced RGB, colour, tone and artistic effects, depth decrease
void ImageBuiltins_InstallPixels();       // pixel reads, transparency, selection, copy/cut/paste, channel splits
