/*
 * Pixel reads, transparency, selection editing, selection copy, cut and paste, and channel
 * splitting for ImageTools images. Each ImageTools_ entry point passes its image to the kit, or to
 * the ImageEffect_ loops, after turning script colour words into kit words with SwapRB. Paste
 * copies its source first and can scale that copy with ResampleNearest to the raw selection box.
 * Split lets the kit produce grey channel images and widens each one into a destination.
 */
#include "image/image_pixels.h"

#include <cstring>

#include "image/kit/kit_selection.h"

namespace {

// `src` scaled to width x height by the nearest pixel (source position
// = target position * size ratio, truncated), palette and alpha plane
// included; false (nothing changed) for a side below 1 or without memory.
bool ResampleNearest(KitImage* img, int64_t width, int64_t height) {
    if (!img->IsValid() || width < 1 || height < 1) return false;
    if (width == img->Width() && height == img->Height()) return true;
    KitImage out;
    out.Settings() = img->Settings();
    if (!out.Create(uint64_t(width), uint64_t(height), img->Bpp(), img->Settings().formatId)) return false;
    if (img->PaletteCount()) std::memcpy(out.Palette(), img->Palette(), img->PaletteCount() * sizeof(KitRgb));
    // Returning false here leaves img unchanged, since only `out` has been touched.
    if (img->HasAlpha() && !out.AlphaCreate()) return false;
    const int64_t w = img->Width(), h = img->Height();
    for (int64_t y = 0; y < height; ++y) {
        // Shrinking width 4 to 2 reads source columns 0 and 2; growing 2 to 4 reads 0, 0, 1, 1.
        const int64_t sy = y * h / height;
        for (int64_t x = 0; x < width; ++x) {
            const int64_t sx = x * w / width;
            if (img->Bpp() == 24) {
                std::memcpy(out.Row(int32_t(y)) + 3 * x, img->Row(int32_t(sy)) + 3 * sx, 3);
            } else {
                out.SetPixelIndex(x, y, img->GetPixelIndex(sx, sy));
            }
            if (img->HasAlpha()) out.Alpha()[size_t(y * width + x)] = img->Alpha()[size_t(sy * w + sx)];
        }
    }
    img->SwapPixelsAndPlanes(out);  // the old size's planes go with `out`
    img->SelectionResetBox();
    return true;
}

}  // namespace

bool ImageTools_IsInsidePixel(const ImageTools& t, int32_t x, int32_t y) { return t.Image().IsInside(x, y); }

uint8_t ImageTools_GetPixelIndex(const ImageTools& t, int32_t x, int32_t y) { return t.Image().GetPixelIndex(x, y); }

uint32_t ImageTools_GetColor(const ImageTools& t, int32_t x, int32_t y) {
    if (!t.Image().IsValid()) return 0;
    return KitRgb_ToWord(t.Image().GetPixelColor(x, y));
}

void ImageTools_SetTransColor(ImageTools& t, uint32_t colour) {
    KitImage& img = t.Image();
    img.Settings().transColor = ImageTools::SwapRB(colour);
    img.Settings().transIndex = 0;
    // The plane holds one byte per pixel, width * height bytes.
    if (img.HasAlpha()) std::memset(img.Alpha(), 0, size_t(img.Width()) * size_t(img.Height()));
}

void ImageTools_SelectionClear(ImageTools& t) { Kit_SelectionClear(&t.Image()); }

void ImageTools_SelectionAddRect(ImageTools& t, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Kit_SelectionAddRect(&t.Image(), x1, y1, x2, y2, 255);
}

void ImageTools_SelectionAddPolygon(ImageTools& t, const int32_t* points, int32_t count) {
    Kit_SelectionAddPolygon(&t.Image(), points, count, 255);
}

void ImageTools_SelectionDelete(ImageTools& t) { t.Image().SelectionDelete(); }

bool ImageTools_SelectionIsValid(const ImageTools& t) { return Kit_SelectionIsValid(t.Image()); }

bool ImageEffect_SelectionCopy(KitImage* source, KitImage* out, uint32_t fillKit) {
    // With no selection, `out` stays as it was.
    if (!source->HasSelection()) return true;
    const KitBox box = source->Settings().selectionBox;
    KitImage copy;
    // An empty (or reversed) box cannot be made: the result has no pixels.
    if (box.right <= box.left || box.top <= box.bottom ||
        !copy.Create(uint64_t(box.right - box.left), uint64_t(box.top - box.bottom), 24, IMAGE_FORMAT_UNKNOWN)) {
        out->Destroy();
        return true;
    }
    const KitRgb fill = KitRgb_FromWord(fillKit);
    const int32_t rows = box.top - box.bottom;
    // With box left 2, right 5, bottom 1, top 3, the copy is 3 x 2, and source (2, 1) lands at (0,
    // 0). When Kit_RowStep returns false, the remaining rows are left as created.
    for (int32_t y = box.bottom; y < box.top; ++y) {
        if (!Kit_RowStep(source, y - box.bottom, rows)) break;
        for (int32_t x = box.left; x < box.right; ++x) {
            if (source->IsSelected(x, y)) {
                copy.SetPixelColor(x - box.left, y - box.bottom, source->GetPixelColor(x, y), true);
            } else {
                copy.SetPixelColor(x - box.left, y - box.bottom, fill, false);
            }
        }
    }
    out->Swap(copy);
    return true;
}

void ImageEffect_SelectionCut(KitImage* img, uint32_t fillKit) {
    if (!img->IsValid() || !img->HasSelection()) return;
    // The top byte of the kit word is cleared before the fill is made.
    const KitRgb fill = KitRgb_FromWord(fillKit & 0x00FFFFFFu);
    const KitBox b = Kit_SelectionBounds(*img);
    for (int32_t y = b.bottom; y < b.top; ++y) {
        if (!Kit_RowStep(img, y - b.bottom, b.top - b.bottom)) break;
        for (int32_t x = b.left; x < b.right; ++x)
            if (img->IsSelected(x, y)) img->SetPixelColor(x, y, fill, true);
    }
}

void ImageEffect_SelectionPaste(KitImage* target, const KitImage& source, bool useKey, uint32_t keyKit, bool resize) {
    KitImage temp;
    // Pasting an image without pixels changes nothing.
    if (!temp.CopyFrom(source) || !temp.IsValid()) return;
    if (!target->IsValid() || !target->HasSelection()) return;
    const KitRgb key = KitRgb_FromWord(keyKit);
    const KitBox box = Kit_SelectionBounds(*target);
    const KitBox& raw = target->Settings().selectionBox;
    // Scaling uses the raw box, while the loop runs over Kit_SelectionBounds. If scaling fails,
    // temp keeps its own size.
    if (resize) ResampleNearest(&temp, int64_t(raw.right) - raw.left, int64_t(raw.top) - raw.bottom);
    for (int32_t y = box.bottom; y < box.top; ++y) {
        if (!Kit_RowStep(target, y - box.bottom, box.top - box.bottom)) break;
        for (int32_t x = box.left; x < box.right; ++x) {
            if (!target->IsSelected(x, y)) continue;
            // Target (x, y) reads temp at its offset from the raw box's bottom-left corner.
            const KitRgb c = temp.GetPixelColor(int64_t(x) - raw.left, int64_t(y) - raw.bottom);
            // One matching channel is enough to skip: with a black key, the pixel (0, 200, 50) is
            // skipped.
            if (useKey && (c.blue == key.blue || c.green == key.green || c.red == key.red)) continue;
            target->SetPixelColor(x, y, c, true);
        }
    }
}

bool ImageTools_SelectionCopyImage(ImageTools& source, ImageTools* destination, uint32_t fill) {
    KitImage copy;
    copy.Settings().formatId = IMAGE_FORMAT_UNKNOWN;
    if (!source.Image().HasSelection()) return true;
    ImageEffect_SelectionCopy(&source.Image(), &copy, ImageTools::SwapRB(fill));
    destination->AssignImage(copy);
    return true;
}

void ImageTools_SelectionCutImage(ImageTools& t, uint32_t fill) {
    ImageEffect_SelectionCut(&t.Image(), ImageTools::SwapRB(fill));
}

void ImageTools_SelectionPasteImage(ImageTools& target, const ImageTools& source, bool useKey, uint32_t key,
                                    bool resize) {
    ImageEffect_SelectionPaste(&target.Image(), source.Image(), useKey, ImageTools::SwapRB(key), resize);
}

void ImageTools_Split(const ImageTools& source, KitSplit kind, ImageTools* const* destinations) {
    const int n = Kit_SplitChannels(kind);
    KitImage channels[4];
    KitImage* outs[4] = {&channels[0], &channels[1], &channels[2], &channels[3]};
    Kit_Split(source.Image(), kind, outs);
    // Each destination becomes its channel raised to 24 bits (a full copy of
    // the 8-bit grey image, then red = green = blue = the level), built here
    // in one pass.
    for (int c = 0; c < n; ++c) {
        KitImage& dst = destinations[c]->Image();
        // Settings are copied before Create, which takes the channel's format id from them.
        dst.Settings() = channels[c].Settings();
        if (!channels[c].IsValid() || !dst.Create(uint64_t(channels[c].Width()), uint64_t(channels[c].Height()), 24,
                                                  channels[c].Settings().formatId)) {
            dst.Destroy();
            continue;
        }
        const int32_t w = dst.Width();
        for (int32_t y = 0; y < dst.Height(); ++y) {
            const uint8_t* s = channels[c].Row(y);
            uint8_t* d = dst.Row(y);
            // A grey level of 128 becomes (128, 128, 128).
            for (int32_t x = 0; x < w; ++x, d += 3) d[0] = d[1] = d[2] = s[x];
        }
    }
}
