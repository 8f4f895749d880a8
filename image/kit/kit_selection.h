// The selection of a KitImage: a mask of one byte per pixel (0 not
// selected, otherwise the selection level; row y at y * width) and its box
// in Settings().selectionBox (left and bottom inclusive, right and top
// exclusive). An image has no mask until the first shape is added.
//
// How an operation honours the selection: it visits the rows and columns of
// Kit_SelectionBounds() and changes a pixel only when img.IsSelected(x, y)
// (which is true everywhere without a mask). Any operation that changes
// the image's size drops the mask and resets the box (build the result in a
// fresh KitImage and SwapPixelsAndPlanes it in); the alpha plane is then
// either resampled with the pixels or dropped, never kept at the old size.
#pragma once

#include <cstdint>

#include "image/kit/kit_image.h"

// Adds the rectangle with corners (x1, y1) and (x2, y2), both inside it, in
// any order, with `level`; makes the mask first when there is none. The box
// grows to cover the rectangle, limited to the image; mask bytes outside the
// image are never touched. Nothing without pixels.
void Kit_SelectionAddRect(KitImage* img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t level = 255);
// Adds the polygon through `count` points (x, y pairs) with `level`: its
// interior (even-odd rule at pixel centres) and its outline; the box grows
// by the points' bounds, limited to the image. Nothing without pixels or
// with fewer than 3 points.
void Kit_SelectionAddPolygon(KitImage* img, const int32_t* points, int32_t count, uint8_t level = 255);
// Every mask byte 0 and the box reset; nothing without a mask.
void Kit_SelectionClear(KitImage* img);
// A mask exists and the box's left and right differ, and its top and bottom
// (the reset box of a cleared selection counts as valid).
bool Kit_SelectionIsValid(const KitImage& img);
// The part of the image an operation visits: the box limited to the image
// when there is a mask, else the whole image. May be empty.
KitBox Kit_SelectionBounds(const KitImage& img);

// The row rule of long operations: before row `index` of `rows` it stores
// index * 100 / rows as the progress and gives false when the abort flag is
// set (the operation then stops).
bool Kit_RowStep(KitImage* img, int64_t index, int64_t rows);
