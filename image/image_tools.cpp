/*
 * Implements the ImageTools methods that create, load, copy, save and pixel-fill the single
 * KitImage the object owns. Decoding runs either through a host Stream or through a private
 * stdio-backed KitFile, and each create or decode path ends in ResetTransparency, which copies the
 * object's script-side transparent colour into the kit settings. SaveToHost and SaveToPath write
 * to a temporary file beside the target and move it into place only after encoding worked, so an
 * existing file is left as it was. The remaining methods map file extensions to format ids, export
 * or import raw pixels, and store the JPEG quality as one byte.
 */
#include "image/image_tools.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/file_replace.h"
#include "host/strutil.h"
#include "image/image_stream.h"
#include "image/kit/kit_codec.h"
#include "image/kit/kit_ops.h"
#include "platform/fileio.h"

namespace {

// The kit's own file access for LoadFile and SaveToPath.
class StdioFile : public KitFile {
public:
    // Takes ownership of the FILE: Close and Finish both null f_, so the destructor's Close never
    // closes the same stream twice.
    explicit StdioFile(std::FILE* f) : f_(f) {}
    ~StdioFile() override { Close(); }
    bool Close() override {
        if (f_) std::fclose(f_);
        f_ = nullptr;
        return true;
    }
    // Closes a written file: false when a write or the final flush failed.
    bool Finish() {
        if (!f_) return false;
        // The error flag is read before fclose, because the stream may not be touched once it is
        // closed.
        const bool ok = !std::ferror(f_);
        const bool closed = std::fclose(f_) == 0;
        f_ = nullptr;
        return ok && closed;
    }
    int32_t Read(void* buffer, size_t size, size_t count) override {
        // Refuses totals above 0x7FFFFFFF so the count fits the int32_t result; the read uses an
        // item size of 1, so the result is bytes (size 4, count 3 reads at most 12 bytes).
        if (!f_ || size * count > 0x7FFFFFFF) return 0;
        return int32_t(std::fread(buffer, 1, size * count, f_));
    }
    int32_t Write(const void* buffer, size_t size, size_t count) override {
        if (!f_ || size * count > 0x7FFFFFFF) return -1;
        return int32_t(std::fwrite(buffer, 1, size * count, f_));
    }
    bool Seek(int32_t offset, int origin) override {
        // Origins 0, 1 and 2 map to SEEK_SET, SEEK_CUR and SEEK_END; the fseek result is not
        // checked, and any open file reports true.
        if (f_ && origin >= 0 && origin <= 2)
            std::fseek(f_, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
        return f_ != nullptr;
    }
    int32_t Tell() override { return f_ ? int32_t(std::ftell(f_)) : 0; }
    int32_t Size() override {
        if (!f_) return 0;
        // Measures the end, then seeks back to the saved position, so the caller's read position
        // is kept.
        const long at = std::ftell(f_);
        std::fseek(f_, 0, SEEK_END);
        const long end = std::ftell(f_);
        std::fseek(f_, at, SEEK_SET);
        return int32_t(end);
    }
    bool Flush() override { return f_ && std::fflush(f_) == 0; }
    // Compares the position with the size, so each call does the seeks in Size.
    bool Eof() override { return !f_ || Tell() >= Size(); }
    bool Error() override { return !f_ || std::ferror(f_); }
    bool PutByte(int byte) override { return f_ && std::fputc(byte, f_) != EOF; }
    int32_t GetByte() override {
        if (!f_) return -1;
        const int c = std::fgetc(f_);
        // End of file reads as byte 0; -1 comes only when no file is open.
        return c == EOF ? 0 : c;
    }
    char* GetLine(char* buffer, int32_t n) override { return f_ ? std::fgets(buffer, n, f_) : nullptr; }
    int32_t Scan(const char*, void*) override { return 0; }

private:
    std::FILE* f_;
};

// Host open mode of a save: created or truncated, read and write.
constexpr uint32_t kHostCreate = HOST_OPEN_CREATE;

struct Extension {
    const char* text;
    int32_t id;
};

// Several extensions share one id (jpg and jpeg, tif and tiff, wmf and emf, three for PNM);
// FormatFromExtension takes the first entry that matches.
const Extension kExtensions[] = {
    {"bmp", IMAGE_FORMAT_BMP}, {"gif", IMAGE_FORMAT_GIF}, {"jpg", IMAGE_FORMAT_JPEG},  {"jpeg", IMAGE_FORMAT_JPEG},
    {"png", IMAGE_FORMAT_PNG}, {"ico", IMAGE_FORMAT_ICO}, {"tif", IMAGE_FORMAT_TIFF},  {"tiff", IMAGE_FORMAT_TIFF},
    {"tga", IMAGE_FORMAT_TGA}, {"pcx", IMAGE_FORMAT_PCX}, {"wbmp", IMAGE_FORMAT_WBMP}, {"wmf", IMAGE_FORMAT_WMF},
    {"emf", IMAGE_FORMAT_WMF}, {"j2c", IMAGE_FORMAT_JPC}, {"jpc", IMAGE_FORMAT_JPC},   {"pgx", IMAGE_FORMAT_PGX},
    {"pnm", IMAGE_FORMAT_PNM}, {"pgm", IMAGE_FORMAT_PNM}, {"ppm", IMAGE_FORMAT_PNM},   {"ras", IMAGE_FORMAT_RAS},
    {"mng", IMAGE_FORMAT_MNG}, {"jng", IMAGE_FORMAT_MNG},
};

}  // namespace

// transColour_ is a script colour word, so SwapRB turns it into kit order: the default 0xFFFFFF
// stays the same, while script red 0x0000FF becomes 0xFF0000.
void ImageTools::ResetTransparency() {
    image_.Settings().transIndex = -1;
    image_.Settings().transColor = SwapRB(transColour_);
}

void ImageTools::Create(int32_t width, int32_t height, int32_t bpp) {
    // Both sides are taken as unsigned numbers: a negative one is far too large.
    image_.Create(uint32_t(width), uint32_t(height), bpp, IMAGE_FORMAT_UNKNOWN);
    // The settings' format id is set to unknown here, whatever Create left in it.
    image_.Settings().formatId = IMAGE_FORMAT_UNKNOWN;
    ResetTransparency();
}

bool ImageTools::CreateFromFile(Stream* stream, int32_t formatId) {
    const bool ok = ImageHostFile_DecodeStream(&image_, stream, formatId);
    // Runs even when decoding failed, so the transparency settings never keep values from a
    // decoded file.
    ResetTransparency();
    return ok;
}

bool ImageTools::LoadFile(const char* path, int32_t formatId) {
    // A null path is handled like a file that cannot be opened: the image gets an error text.
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        image_.SetError("cannot open the file");
        return false;
    }
    StdioFile file(f);
    bool ok = false;
    if (formatId != IMAGE_FORMAT_UNKNOWN && Kit_FindCodec(formatId)) {
        ok = Kit_Decode(&image_, &file, formatId);
        // Rewinds to the start so the decode by content reads the file from its first byte, not
        // from where the failed codec stopped.
        if (!ok) file.Seek(0, 0);
    }
    if (!ok) ok = Kit_Decode(&image_, &file, IMAGE_FORMAT_UNKNOWN);
    ResetTransparency();
    return ok;
}

void ImageTools::CopyFrom(const ImageTools& source) { image_.CopyFrom(source.image_); }

void ImageTools::CopyTo(KitImage* destination) const { destination->CopyFrom(image_); }

void ImageTools::AssignImage(const KitImage& source) {
    image_.CopyFrom(source);
    // Every assigned image ends up with at least 24 bits per pixel.
    Kit_IncreaseBpp(&image_, 24);
}

bool ImageTools::Save(Stream* stream, int32_t formatId) { return ImageHostFile_EncodeStream(image_, stream, formatId); }

bool ImageTools::SaveToHost(HostSystem* host, const char* path, int32_t formatId) {
    // A null host, null path or empty path fails before any host call.
    if (!host || !path || !*path) return false;
    DirEntryRecord info{};
    const bool exists = HostSystem_Stat(host, &info, path);
    if (exists && info.type == DIRENTRY_DIRECTORY) return false;
    ImageHostStream stream;
    stream.SetHost(host);
    if (exists && info.type != DIRENTRY_FILE) {
        // A device or a pipe cannot be replaced: its reader gets the bytes.
        if (!stream.Open(path, kHostCreate)) return false;
        const bool ok = Save(&stream, formatId);
        stream.Close();
        return ok;
    }
    // The file a symbolic link names is replaced, not the link.
    std::unique_ptr<char, decltype(&std::free)> real(nullptr, &std::free);
    // Platform_IsSymlink and Platform_RealPath work on the platform file system, so they are used
    // only when the host opens files with its default callback.
    if (exists && host->callbacks.open == HostSystem_DefaultOpen && Platform_IsSymlink(path)) {
        real.reset(Platform_RealPath(path));
        // `real` owns the resolved path, and path points into it until the function returns.
        if (!real) return false;
        path = real.get();
    }
    if (exists) {
        // Only a file that could be written in place may be replaced.
        const int32_t probe = HostSystem_OpenFile(host, path, HOST_OPEN_READWRITE);
        if (HostSystem_IsFileFailed(host, probe)) return false;
        HostSystem_CloseFile(host, probe);
    }
    // The temporary name is malloc'd and is freed by the unique_ptr on every return.
    std::unique_ptr<char, decltype(&std::free)> temp(HostFile_TempName(path), &std::free);
    if (!temp || !stream.Open(temp.get(), kHostCreate)) {
        // No file can be made beside a file that may be written (a folder
        // closed to new files): the picture is encoded in memory first, so
        // only a failed write can still cost the old bytes.
        if (!exists) return false;
        KitMemoryFile encoded;
        if (!Kit_Encode(image_, &encoded, formatId) || !stream.Open(path, kHostCreate)) return false;
        const std::vector<uint8_t>& bytes = encoded.Written();
        ImageHostFile file(&stream);
        // The size cap keeps the count within the int32_t that Write returns; an empty encoding
        // writes nothing and still counts as success.
        const bool ok = bytes.size() <= 0x7FFFFFFF &&
                        (bytes.empty() || file.Write(bytes.data(), 1, bytes.size()) == int32_t(bytes.size()));
        stream.Close();
        return ok;
    }
    if (exists) {
        // The replacement keeps the old file's permission bits (the default
        // host's mode callback changes nothing: its files are descriptors).
        const uint32_t bits = info.mode & 07777;
        if (host->callbacks.open == HostSystem_DefaultOpen) {
            Platform_SetFileMode(stream.File(), bits);
        } else {
            HostSystem_SetFileMode(host, stream.File(), int64_t(bits));
        }
    }
    // The stream is closed before HostFile_PlaceTemp moves the temporary file over path.
    bool ok = Save(&stream, formatId);
    stream.Close();
    ok = ok && HostFile_PlaceTemp(host, temp.get(), path);
    // A failed encode or a failed placement removes the temporary file, so only the old file
    // remains.
    if (!ok) HostSystem_Unlink(host, temp.get());
    return ok;
}

bool ImageTools::SaveToPath(const char* path, int32_t formatId) {
    // -1 asks for the id by extension, and an unknown extension gives IMAGE_FORMAT_UNKNOWN.
    if (formatId == -1) formatId = FormatFromExtension(path);
    std::unique_ptr<char, decltype(&std::free)> temp(path ? HostFile_TempName(path) : nullptr, &std::free);
    std::FILE* f = temp ? std::fopen(temp.get(), "wb") : nullptr;
    if (!f) return false;
    StdioFile file(f);
    bool ok = Kit_Encode(image_, &file, formatId);
    // Finish comes first in the expression, so it runs and closes the file even when encoding
    // failed.
    ok = file.Finish() && ok;
    ok = ok && Platform_Rename(temp.get(), path);
    if (!ok) Platform_Unlink(temp.get());
    return ok;
}

int32_t ImageTools::FormatFromExtension(const char* path) {
    if (!path) return IMAGE_FORMAT_UNKNOWN;
    char ext[STRUTIL_PATH_PART_SIZE] = "";
    StrUtil_SplitPath(path, nullptr, nullptr, ext);
    // Table entries have no dot and the comparison ignores case, so TIFF and tiff give the same
    // id.
    for (const Extension& e : kExtensions)
        if (strcasecmp(ext, e.text) == 0) return e.id;
    return IMAGE_FORMAT_UNKNOWN;
}

bool ImageTools::GetImageData(uint8_t** buffer, size_t* count) const {
    // A non-null *buffer is refused, so a buffer the caller already holds is never overwritten.
    if (*buffer) return false;
    return Kit_ExportRgba(image_, buffer, count);
}

int32_t ImageTools::JpgQuality() const {
    // Rounded, then cut to its low byte: a stored 75.5 reads 76, and 300 reads 44.
    return int32_t(uint8_t(int64_t(std::llround(image_.Settings().jpegQuality))));
}

// Only the low byte is kept: 300 stores 44 and -1 stores 255.
void ImageTools::SetJpgQuality(int32_t quality) { image_.Settings().jpegQuality = double(uint8_t(quality)); }

void ImageTools::Resize(int32_t width, int32_t height, int32_t method, int32_t border) {
    Kit_Resize(&image_, width, height, method, border);
}

void ImageTools::ConvertThumbnail(int32_t width, int32_t height) {
    // The fill colour is white with alpha 0.
    Kit_Thumbnail(&image_, width, height, KitRgb{255, 255, 255, 0});
}

void ImageTools::SetGrayScale() { Kit_GrayScale(&image_); }
void ImageTools::SetMirror() { Kit_Mirror(&image_); }
void ImageTools::SetFlip() { Kit_Flip(&image_); }
void ImageTools::SetNegative() { Kit_Negative(&image_); }
void ImageTools::BppIncrease(int32_t bpp) { Kit_IncreaseBpp(&image_, bpp); }

void ImageTools::LoadFromBytes(const uint8_t* bytes, size_t length, int bytesPerPixel) {
    if (!bytes || !image_.IsValid()) return;
    const int32_t w = image_.Width(), h = image_.Height();
    // The product is taken in 64 bits so it cannot overflow: 100 x 50 pixels at 3 bytes need 15000
    // bytes of input.
    if (uint64_t(w) * uint64_t(h) * uint64_t(bytesPerPixel) > length) return;
    const uint8_t* p = bytes;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x, p += bytesPerPixel) {
            // KitRgb lists blue first, so p[0] becomes red and p[2] becomes blue; with 3 bytes per
            // pixel, alpha is 255.
            const uint8_t alpha = bytesPerPixel == 4 ? p[3] : 255;
            image_.SetPixelColor(x, y, KitRgb{p[2], p[1], p[0], alpha}, true);
        }
    }
    image_.Settings().formatId = IMAGE_FORMAT_UNKNOWN;
}
