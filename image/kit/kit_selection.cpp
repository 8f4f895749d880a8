/*
 * Edits the per-pixel selection mask and its box, both kept in the image's state. The add
 * functions make the mask if needed, grow the box through GrowBox, and then write mask bytes row
 * by row through MarkSpan. MarkSpan is the only place that clips to the image and writes bytes;
 * MarkLine and the polygon fill both reduce their shapes to such spans. Kit_SelectionBounds and
 * Kit_SelectionIsValid only read this state, and Kit_RowStep writes the progress and reads the
 * abort flag in the same settings.
 */
#include "image/kit/kit_selection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

int32_t Limit(int64_t v, int32_t hi) { return int32_t(std::clamp<int64_t>(v, 0, hi)); }

// Grows the box to cover columns left..right and rows bottom..top
// (inclusive), limited to the image.
void GrowBox(KitImage* img, int64_t left, int64_t bottom, int64_t right, int64_t top) {
    // Right and top are exclusive, so an inclusive edge adds one: a rectangle whose top row is 5
    // sets box.top to 6 when box.top was 5 or less. Each edge only moves outward, so the box
    // covers the union of everything added.
    KitBox& box = img->Settings().selectionBox;
    const int32_t w = img->Width(), h = img->Height();
    if (top >= box.top) box.top = Limit(top + 1, h);
    if (left < box.left) box.left = Limit(left, w);
    if (right >= box.right) box.right = Limit(right + 1, w);
    if (bottom < box.bottom) box.bottom = Limit(bottom, h);
}

// Marks columns x0..x1 of row y (inclusive), clipped to the image.
void MarkSpan(KitImage* img, int64_t y, int64_t x0, int64_t x1, uint8_t level) {
    const int64_t w = img->Width();
    if (y < 0 || y >= img->Height()) return;
    // Ends may come in either order; once clipped, a span lying wholly outside the row leaves x0
    // greater than x1, and the check below then writes nothing.
    if (x0 > x1) std::swap(x0, x1);
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, w - 1);
    if (x0 > x1) return;
    std::memset(img->Selection() + size_t(y) * size_t(w) + size_t(x0), level, size_t(x1 - x0 + 1));
}

// Marks the pixels of the segment from (x0, y0) to (x1, y1), stepping along
// its longer axis; only the rows inside the image are visited.
void MarkLine(KitImage* img, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t level) {
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // A zero-length segment would divide by zero below, so its single pixel is marked directly.
    if (ady == 0 && adx == 0) {
        MarkSpan(img, y0, x0, x0, level);
        return;
    }
    const int64_t lo = std::max<int64_t>(std::min(y0, y1), 0);
    const int64_t hi = std::min<int64_t>(std::max(y0, y1), img->Height() - 1);
    for (int64_t y = lo; y <= hi; ++y) {
        // Since ady >= adx and the segment is not a point, dy is never zero here; llround rounds
        // halves away from zero.
        if (ady >= adx) {  // one pixel per row
            const int64_t x = x0 + std::llround(double(dx) * double(y - y0) / double(dy));
            MarkSpan(img, y, x, x, level);
            continue;
        }
        // The columns where the line lies within half a row of y.
        const double t0 = dy == 0 ? 0.0 : (double(y - y0) - 0.5) / double(dy);
        const double t1 = dy == 0 ? 1.0 : (double(y - y0) + 0.5) / double(dy);
        const double a = std::clamp(std::min(t0, t1), 0.0, 1.0), b = std::clamp(std::max(t0, t1), 0.0, 1.0);
        MarkSpan(img, y, x0 + std::llround(double(dx) * a), x0 + std::llround(double(dx) * b), level);
    }
}

}  // namespace

void Kit_SelectionAddRect(KitImage* img, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint8_t level) {
    if (!img->IsValid()) return;
    if (!img->HasSelection() && !img->SelectionCreate()) return;
    const int64_t left = std::min(x1, x2), right = std::max(x1, x2);
    const int64_t bottom = std::min(y1, y2), top = std::max(y1, y2);
    GrowBox(img, left, bottom, right, top);
    // The box has already grown over the whole rectangle, but only rows inside the image are
    // written.
    const int64_t yLo = std::max<int64_t>(bottom, 0), yHi = std::min<int64_t>(top, img->Height() - 1);
    for (int64_t y = yLo; y <= yHi; ++y) MarkSpan(img, y, left, right, level);
}

void Kit_SelectionAddPolygon(KitImage* img, const int32_t* points, int32_t count, uint8_t level) {
    if (!img->IsValid() || !points || count < 3) return;
    if (!img->HasSelection() && !img->SelectionCreate()) return;
    // Points are x, y pairs, so point i sits at indices 2i and 2i+1.
    int64_t minX = points[0], maxX = points[0], minY = points[1], maxY = points[1];
    for (int32_t i = 1; i < count; ++i) {
        minX = std::min<int64_t>(minX, points[2 * i]), maxX = std::max<int64_t>(maxX, points[2 * i]);
        minY = std::min<int64_t>(minY, points[2 * i + 1]), maxY = std::max<int64_t>(maxY, points[2 * i + 1]);
    }
    GrowBox(img, minX, minY, maxX, maxY);
    // Interior: for each row inside the image, the crossings of the edges
    // with the row's centre line, filled pairwise.
    const int64_t yLo = std::max<int64_t>(minY, 0), yHi = std::min<int64_t>(maxY, img->Height() - 1);
    std::vector<double> crossings;
    for (int64_t y = yLo; y <= yHi; ++y) {
        crossings.clear();
        const double cy = double(y);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t j = (i + 1) % count;
            const double ax = points[2 * i], ay = points[2 * i + 1], bx = points[2 * j], by = points[2 * j + 1];
            // Exactly one end must have y <= cy, so horizontal edges never count and a vertex on
            // the line is counted once; this also keeps by - ay nonzero in the division.
            if ((ay <= cy) == (by <= cy)) continue;  // the edge does not cross this row (half-open rule)
            crossings.push_back(ax + (cy - ay) * (bx - ax) / (by - ay));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Only whole columns between a pair are filled. For the square
            // (0,0),(4,0),(4,4),(0,4), row 0 has crossings 0 and 4 and fills 0..4, while row 4 has
            // none and gets its pixels only from the outline. MarkSpan clips the bounded ends to
            // the image.
            const double a = std::ceil(crossings[k]), b = std::floor(crossings[k + 1]);
            if (a <= b) MarkSpan(img, y, int64_t(std::max(a, -1.0)), int64_t(std::min(b, double(img->Width()))), level);
        }
    }
    // Outline.
    for (int32_t i = 0; i < count; ++i) {
        // j wraps to 0, so the last edge closes the polygon.
        const int32_t j = (i + 1) % count;
        MarkLine(img, points[2 * i], points[2 * i + 1], points[2 * j], points[2 * j + 1], level);
    }
}

void Kit_SelectionClear(KitImage* img) {
    if (!img->HasSelection()) return;
    // Zeroes every one of width * height mask bytes, then resets the box.
    std::memset(img->Selection(), 0, size_t(img->Width()) * size_t(img->Height()));
    img->SelectionResetBox();
}

bool Kit_SelectionIsValid(const KitImage& img) {
    const KitBox& b = img.Settings().selectionBox;
    return img.HasSelection() && b.left != b.right && b.top != b.bottom;
}

KitBox Kit_SelectionBounds(const KitImage& img) {
    const int32_t w = img.Width(), h = img.Height();
    // With a mask, the stored box is clamped to 0..width and 0..height, so an operation never
    // visits rows or columns outside the image.
    if (!img.HasSelection()) return KitBox{0, 0, w, h};
    const KitBox& b = img.Settings().selectionBox;
    return KitBox{std::clamp(b.left, 0, w), std::clamp(b.bottom, 0, h), std::clamp(b.right, 0, w),
                  std::clamp(b.top, 0, h)};
}

bool Kit_RowStep(KitImage* img, int64_t index, int64_t rows) {
    KitSettings& s = img->Settings();
    // Row 50 of 200 stores 25; rows of 0 or less stores 0 instead of dividing. Any nonzero abort
    // flag gives false.
    s.progress = rows > 0 ? int32_t(index * 100 / rows) : 0;
    return s.abortFlag == 0;
}
