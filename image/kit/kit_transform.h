// Geometric transforms of the kit: skew, the circle transforms, rotation by
// any angle, the simple (nearest-pixel) rotation and the exact quarter and
// half turns. Each gives false and leaves the image as it was when it has no
// pixels or when its working copy or result cannot be made.
//
// Skew and the circle transforms write into a working copy (a full copy)
// while they read the unchanged image, only at the selected pixels of the
// loop area (kit_area.h), and keep the selection mask and the alpha plane.
// Rotations turn the alpha plane with the pixels and leave no selection mask.
// Positive angles turn the picture clockwise as it is shown (row 0 at the
// bottom).
#pragma once

#include <cstdint>

#include "image/kit/kit_image.h"

// Pixel (x, y) takes the colour at (x + gx (y - py), y + gy (x - px)):
// bilinear with the background border mode when `interpolate`, else the
// pixel (palette index) at the truncated position. Non-finite gains: false.
bool Kit_Skew(KitImage* img, float gx, float gy, int32_t px, int32_t py, bool interpolate);

// Circle transforms about the image's centre: 0 pinch, 1 punch, 2 twirl (by
// r / factor radians), 3 cylinder, 4 bathroom. Radius 0: half the diagonal of
// the loop area's corner to the centre. Pixels at the radius or beyond read
// the outside position (-1, -1).
bool Kit_CircleTransform(KitImage* img, int type, int32_t radius, double factor);

// Rotation by any angle in degrees, sampling each output pixel at its
// position turned back into the source with the interpolation method and the
// border mode of Kit_InterpolatedPixel (`fill` is the replacement colour).
// The result has the bounding box of the turned image, or the image's own
// size with `keepSize`. Angles that are multiples of 180 but not of 360 make
// the exact half turn; with `optimise` angles that land a corner within 0.25
// pixel of an exact quarter turn, half turn or no turn make that one.
// Palette images keep their depth and palette (nearest entry).
bool Kit_Rotate(KitImage* img, float angle, int method, int border, KitRgb fill, bool optimise, bool keepSize);

// The nearest-pixel rotation: the exact half turn for multiples of 180 (not
// of 360), exact quarter turns for odd multiples of 90, otherwise every output
// pixel of the turned corners' bounding box takes the source pixel at its
// position turned back and rounded.
bool Kit_RotateSimple(KitImage* img, float angle);

// Exact turns: a quarter turn clockwise (or counter-clockwise) and the half
// turn. Depth, palette and settings are kept.
bool Kit_RotateQuarter(KitImage* img, bool clockwise);
bool Kit_RotateHalf(KitImage* img);
