// ImageTools: the object behind an image handle. It owns one KitImage (never
// absent once constructed) and the script-side transparent colour (a script
// colour word, white), and carries the operations of the image builtins.
//
// Colour words: the script's has red in bits 0-7 and alpha in 24-31; the
// kit's has blue in bits 0-7. SwapRB turns the first into the second.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/hostsystem.h"
#include "host/stream.h"
#include "image/kit/kit_image.h"

class ImageTools {
public:
    // A fresh image without pixels (format id 0, the defaults).
    ImageTools() = default;
    ImageTools(const ImageTools&) = delete;
    ImageTools& operator=(const ImageTools&) = delete;

    KitImage& Image() { return image_; }
    const KitImage& Image() const { return image_; }

    // ---- lifecycle ----
    // A blank image (depth rounded, zero pixels, no alpha) with format id 0;
    // then transparency off (index -1, colour white).
    void Create(int32_t width, int32_t height, int32_t bpp);
    // Decodes the stream (0: by content) through an ImageHostFile; then
    // transparency off whether or not decoding worked.
    bool CreateFromFile(Stream* stream, int32_t formatId);
    // Decodes a file the kit opens itself (platform file functions, not the
    // host): a known id first, then by content. No builtin calls it.
    bool LoadFile(const char* path, int32_t formatId);
    // A full copy of the source (pixels, palette, settings, selection, alpha).
    void CopyFrom(const ImageTools& source);
    void CopyTo(KitImage* destination) const;
    // A full copy of `source`, then raised to 24 bits.
    void AssignImage(const KitImage& source);
    // Encodes into the stream with the format id as given.
    bool Save(Stream* stream, int32_t formatId);
    // Saves to a path through the host's file callbacks. A regular file (or
    // a new path) is written to a temporary file beside it, which replaces it
    // only when the encoder succeeded: a refused or failed save leaves an
    // existing file as it was and creates nothing. A symbolic link is
    // followed (the file it names is replaced); a device or pipe is written
    // in place; a folder, or a file that may not be written, fails. A file
    // beside which no temporary file can be made is written in place once
    // the picture was encoded in memory.
    bool SaveToHost(HostSystem* host, const char* path, int32_t formatId);
    // Writes a file the kit opens itself; -1 takes the id from the path's
    // extension. No builtin calls it.
    bool SaveToPath(const char* path, int32_t formatId);
    // The format id of a path's extension (case ignored); 0 when unknown.
    static int32_t FormatFromExtension(const char* path);
    // Red, green, blue, alpha of each pixel, bottom row first, in a new
    // malloc'd buffer; *buffer must be null on entry.
    bool GetImageData(uint8_t** buffer, size_t* count) const;

    // ---- properties ----
    int32_t Width() const { return image_.Width(); }
    int32_t Height() const { return image_.Height(); }
    int32_t Bpp() const { return image_.Bpp(); }
    int32_t Type() const { return image_.Settings().formatId; }
    bool IsValid() const { return image_.IsValid(); }
    int32_t XDpi() const { return image_.Settings().xdpi; }
    int32_t YDpi() const { return image_.Settings().ydpi; }
    void SetXDpi(int32_t dpi) { image_.SetXDpi(dpi); }
    void SetYDpi(int32_t dpi) { image_.SetYDpi(dpi); }
    // The quality rounded, then its low byte.
    int32_t JpgQuality() const;
    // Stores the low byte of the argument.
    void SetJpgQuality(int32_t quality);

    // ---- whole-image operations ----
    void Resize(int32_t width, int32_t height, int32_t method, int32_t border);
    void ConvertThumbnail(int32_t width, int32_t height);
    void SetGrayScale();
    void SetMirror();
    void SetFlip();
    void SetNegative();
    void BppIncrease(int32_t bpp);

    // Fills every pixel from 3 (RGB) or 4 (RGBA) bytes each, bottom row
    // first, through the kit's colour write (alpha only into an existing
    // alpha plane); then format id 0. Nothing when the bytes do not cover
    // the image.
    void LoadFromBytes(const uint8_t* bytes, size_t length, int bytesPerPixel);

    // ---- further settings (no builtin reaches them) ----
    void SetAbortFlag(int32_t value) { image_.Settings().abortFlag = value; }
    const char* LastErrorText() const { return image_.Settings().lastError.c_str(); }
    int32_t FrameCount() const { return image_.Settings().frameCount; }
    void SetFrame(int32_t frame) { image_.Settings().frame = frame; }
    // An id outside the table reads (or sets) the image's own format's word.
    uint32_t CodecOption(int32_t formatId) const { return image_.Settings().codecOptions[OptionSlot(formatId)]; }
    void SetCodecOption(uint32_t option, int32_t formatId) {
        image_.Settings().codecOptions[OptionSlot(formatId)] = option;
    }
    // A new image, then LoadFile.
    bool CreateAndLoadFile(const char* path, int32_t formatId) {
        image_.Destroy();
        image_.Settings() = KitSettings();
        return LoadFile(path, formatId);
    }

    // The script colour word as a kit colour word (red and blue exchanged,
    // alpha cleared).
    static uint32_t SwapRB(uint32_t colour) {
        return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    }

private:
    size_t OptionSlot(int32_t formatId) const {
        if (formatId > 0 && formatId < kImageFormatCount) return size_t(formatId);
        const int32_t own = image_.Settings().formatId;
        return own > 0 && own < kImageFormatCount ? size_t(own) : 0;
    }
    // Transparency off: index -1, colour the object's own (white).
    void ResetTransparency();

    KitImage image_;
    uint32_t transColour_ = 0xFFFFFF;
};
