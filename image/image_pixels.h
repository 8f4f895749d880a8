// Pixel, selection and channel operations of the image tools. Coordinates
// count x from the left column and y from the bottom row; script colour
// words (red in bits 0-7) are turned into kit colour words before they
// reach the image. Every operation does nothing (or gives 0 / false) on an
// image without pixels.
#pragma once

#include <cstdint>

#include "image/image_tools.h"
#include "image/kit/kit_channels.h"

// ---- pixels ----
bool ImageTools_IsInsidePixel(const ImageTools& t, int32_t x, int32_t y);
// The palette index (0 at 24 bits; outside: the transparent index when set,
// else the first byte of the pixel data).
uint8_t ImageTools_GetPixelIndex(const ImageTools& t, int32_t x, int32_t y);
// The colour with alpha as a kit colour word (outside: the transparent
// entry or colour when transparency is on, else pixel (0, 0)).
uint32_t ImageTools_GetColor(const ImageTools& t, int32_t x, int32_t y);
// Transparency on: the image's transparent colour becomes the script colour
// (swapped, alpha 0), its transparent index 0, and its alpha plane, when it
// has one, all 0.
void ImageTools_SetTransColor(ImageTools& t, uint32_t colour);

// ---- selection ----
void ImageTools_SelectionClear(ImageTools& t);
void ImageTools_SelectionAddRect(ImageTools& t, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void ImageTools_SelectionAddPolygon(ImageTools& t, const int32_t* points, int32_t count);
void ImageTools_SelectionDelete(ImageTools& t);
bool ImageTools_SelectionIsValid(const ImageTools& t);
// The selection box of the source as a new 24-bit image in `destination`
// (selected pixels copied, the others `fill`, a script colour word). Without
// a mask the destination is left as it is; an empty box leaves it without
// pixels. False without an image.
bool ImageTools_SelectionCopyImage(ImageTools& source, ImageTools* destination, uint32_t fill);
// Every selected pixel becomes `fill` (a script colour word) with alpha 0.
void ImageTools_SelectionCutImage(ImageTools& t, uint32_t fill);
// Pastes a copy of `source` into the selection, its bottom-left corner at
// the box's; with `resize` scaled (nearest pixel) to the box first; with
// `useKey` a source pixel that shares any of red, green, blue with the key
// (a script colour word) is skipped.
void ImageTools_SelectionPasteImage(ImageTools& target, const ImageTools& source, bool useKey, uint32_t key,
                                    bool resize);

// ---- channels ----
// Splits into Kit_SplitChannels(kind) new 24-bit grey images, replacing the
// destinations' images (left without pixels when the source has none).
void ImageTools_Split(const ImageTools& source, KitSplit kind, ImageTools* const* destinations);

// ---- the loops behind copy, cut and paste, on kit images ----
bool ImageEffect_SelectionCopy(KitImage* source, KitImage* out, uint32_t fillKit);
void ImageEffect_SelectionCut(KitImage* img, uint32_t fillKit);
void ImageEffect_SelectionPaste(KitImage* target, const KitImage& source, bool useKey, uint32_t keyKit, bool resize);
