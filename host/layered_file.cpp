#include "host/layered_file.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "host/filesys.h"
#include "host/text_encoding.h"

namespace {

// The built-in layer key, used when no key is configured.
constexpr unsigned char kBuiltinKey[kLayerKeyLength] = {0x5a, 0x3c, 0x96, 0xe1, 0xb4, 0x27, 0x7d, 0x0f, 0x8e, 0xc3,
                                                        0x51, 0x9a, 0x62, 0xf4, 0xd8, 0x0b, 0x3b, 0xa7, 0xe6, 0x5c,
                                                        0x1d, 0x72, 0x49, 0xf0, 0xa5, 0x8e, 0x13, 0xc6};

constexpr unsigned char kMagic[4] = {'e', 'i', 'v', 'q'};

void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutLe64(unsigned char* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void MakeHeader(unsigned char* h, bool secondFlag, bool layered, uint64_t plainSize, uint32_t r1, uint32_t r2) {
    std::memcpy(h, kMagic, 4);
    PutLe32(h + 4, (layered ? 1u : 0u) | (secondFlag ? 2u : 0u));
    PutLe64(h + 8, plainSize);
    PutLe32(h + 16, r1);
    PutLe32(h + 20, r2);
}

// The header's two random words come from a private generator, so writing a
// file never disturbs the script's rand() sequence.
uint32_t RandomWord() {
    static thread_local std::mt19937 gen{std::random_device{}()};
    return uint32_t(gen() & 0x7FFF);
}

}  // namespace

bool LayeredFile_ParseKey(const char* text, unsigned char key[kLayerKeyLength]) {
    if (!text || std::strlen(text) != 2 * kLayerKeyLength) return false;
    unsigned char parsed[kLayerKeyLength];
    for (uint32_t i = 0; i < kLayerKeyLength; ++i) {
        int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        parsed[i] = uint8_t(hi << 4 | lo);
    }
    std::memcpy(key, parsed, kLayerKeyLength);
    return true;
}

bool LayeredFile_LoadKey(unsigned char key[kLayerKeyLength]) {
    const char* setting = std::getenv(kLayerKeyVariable);
    if (!setting) {
        std::memcpy(key, kBuiltinKey, kLayerKeyLength);
        return true;
    }
    return LayeredFile_ParseKey(setting, key);
}

// ---------------------------------------------------------------- LayeredFile

LayeredFile::LayeredFile() : substitution_(0) {}

bool LayeredFile::Open(const char* path, bool write, bool secondFlag, bool layered) {
    Close();
    if (!LayeredFile_LoadKey(key_)) return false;
    try {
        path_ = path ? path : "";
    } catch (const std::bad_alloc&) {
        return false;
    }
    writeMode_ = write;
    writeFailed_ = false;
    sizeExceedsData_ = false;
    if (write) {
        plainSize_ = 0;
        secondFlag_ = secondFlag;
        layered_ = layered;
    }
    if (!file_.Open(path, write)) {
        Close();
        return false;
    }
    open_ = true;
    position_ = 0;

    if (write) {
        unsigned char header[kLayeredHeaderSize];
        MakeHeader(header, secondFlag_, layered_, 0, 0, 0);
        if (file_.Write(header, kLayeredHeaderSize) != int32_t(kLayeredHeaderSize)) {
            writeFailed_ = true;
            Close();
            return false;
        }
        if (!layered_) return true;
        substitution_.MakeTable(0);  // every written file gets its own table
        if (!xor_.Attach(&file_, key_, kLayerKeyLength, kLayeredHeaderSize) || !substitution_.Attach(&xor_) ||
            !compressed_.Attach(&substitution_, kCompressedBlockSize, 0)) {
            writeFailed_ = true;
            Close();
            return false;
        }
        return true;
    }

    int64_t fileSize = file_.Size();
    plainSize_ = fileSize;
    unsigned char header[kLayeredHeaderSize];
    int32_t got = fileSize >= int64_t(kLayeredHeaderSize) ? file_.Read(header, kLayeredHeaderSize, true) : 0;
    if (got != int32_t(kLayeredHeaderSize) || std::memcmp(header, kMagic, 4) != 0) {
        // A plain file: all its bytes are the script.
        secondFlag_ = layered_ = false;
        file_.Seek(0, 0);
        return true;
    }
    uint32_t flags = Le32(header + 4);
    uint64_t claimed = Le64(header + 8);
    layered_ = flags & 1;
    secondFlag_ = (flags & 2) != 0;
    int64_t capacity = fileSize - int64_t(kLayeredHeaderSize);
    if (layered_) {
        if (!xor_.Attach(&file_, key_, kLayerKeyLength, kLayeredHeaderSize) || !substitution_.Attach(&xor_)) {
            // No usable substitution table: damaged, or written with another key.
            Close();
            return false;
        }
        compressed_.Attach(&substitution_, kCompressedBlockSize, 0);
        capacity = compressed_.Size();
    }
    // The header's size is trusted only up to what the file can hold.
    if (claimed > uint64_t(capacity)) {
        sizeExceedsData_ = true;
        plainSize_ = capacity;
    } else {
        plainSize_ = int64_t(claimed);
    }
    return true;
}

int32_t LayeredFile::Read(void* buffer, int32_t count) {
    if (!open_ || writeMode_) return -1;
    int32_t n = layered_ ? compressed_.Read(buffer, count, true) : file_.Read(buffer, count, true);
    if (n > 0) position_ += n;
    return n;
}

int32_t LayeredFile::Write(const void* buffer, int32_t count) {
    if (!open_ || !writeMode_ || !buffer || count < 0) return -1;
    if (count == 0) return 0;
    int32_t n = layered_ ? compressed_.Write(buffer, count) : file_.Write(buffer, count);
    if (n > 0) {
        position_ += n;
        plainSize_ += n;
    }
    if (n < 0 || n < count) writeFailed_ = true;
    return n;
}

bool LayeredFile::Close() {
    bool ok = true;
    // The layers from the top: the compressed stream writes its last block,
    // the substitution stream closes the XOR stream under it.
    compressed_.Close();
    if (writeMode_ && open_ && layered_ && compressed_.Failed()) ok = false;
    substitution_.Close();
    xor_.Close();
    if (writeMode_ && open_) {
        if (writeFailed_) ok = false;
        // The final header, through the descriptor that wrote the data.
        unsigned char header[kLayeredHeaderSize];
        MakeHeader(header, secondFlag_, layered_, uint64_t(plainSize_), RandomWord(), RandomWord());
        int32_t h = file_.Handle();
        if (File_Seek(h, 0, 0) != 0 || File_Write(h, header, kLayeredHeaderSize) != int32_t(kLayeredHeaderSize))
            ok = false;
    }
    file_.Close();
    open_ = false;
    secondFlag_ = layered_ = writeMode_ = false;
    sizeExceedsData_ = false;
    writeFailed_ = false;
    plainSize_ = 0;
    position_ = -1;
    path_.clear();
    return ok;
}

// ---------------------------------------------------------------- TextFile

namespace {
// The bytes of the character at `p` in a source text of the detected
// encoding (at least 1, at most `left`): a malformed UTF-8 byte is one
// character, a UTF-16 surrogate pair one.
size_t SourceCharacterLength(const char* encoding, const char* p, size_t left) {
    size_t n = 1;
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    if (std::strcmp(encoding, "UTF-8") == 0) {
        const unsigned lead = b[0];
        const size_t want = lead >= 0xF5 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
        while (n < want && n < left && (b[n] & 0xC0) == 0x80) ++n;
        if (n < want && n < left) n = 1;  // a broken sequence: its lead byte alone
    } else if (std::strncmp(encoding, "UTF-16", 6) == 0) {
        n = 2;
        if (left >= 4) {
            const unsigned hi = std::strcmp(encoding, "UTF-16LE") == 0 ? b[1] : b[0];
            if (hi >= 0xD8 && hi <= 0xDB) n = 4;
        }
    } else if (std::strncmp(encoding, "UTF-32", 6) == 0) {
        n = 4;
    }
    return n < left ? n : left;
}
}  // namespace

TextFile::TextFile() { SetCharset("EUC-KR"); }

void TextFile::SetCharset(const char* name) {
    std::memset(charset_, 0, sizeof charset_);
    if (name) std::strncpy(charset_, name, sizeof charset_ - 1);
}

bool TextFile::Open(const char* path, bool write, bool secondFlag, bool layered) {
    text_.clear();
    text_.shrink_to_fit();
    textStart_ = 0;
    readPosition_ = -1;
    length_ = -1;
    if (!file_.Open(path, write, secondFlag, layered)) return false;
    readPosition_ = 0;
    length_ = 0;
    writeMode_ = write;
    if (write) return true;

    if (file_.SizeExceedsData()) {
        // The header claims more than the file holds: it cannot be read whole.
        file_.Close();
        length_ = -1;
        return false;
    }
    int64_t length = file_.GetPlainSize();
    if (length <= 0) {
        file_.Close();
        return true;
    }
    std::string raw;
    try {
        raw.assign(size_t(length), '\0');
    } catch (const std::bad_alloc&) {
        file_.Close();
        length_ = -1;
        return false;
    }
    // The whole text, in large pieces; a piece that comes back short means
    // the file holds less than its size.
    int64_t got = 0;
    while (got < length) {
        int32_t piece = int32_t(length - got > (1 << 20) ? (1 << 20) : length - got);
        if (file_.Read(raw.data() + got, piece) != piece) {
            file_.Close();
            length_ = -1;
            return false;
        }
        got += piece;
    }
    file_.Close();

    uint32_t detectLength = length > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(length);
    int32_t flags = Text_DetectEncoding(raw.data(), detectLength);
    size_t start = 0;
    if (flags & TEXT_ENC_BOM2) start = 2;
    else if (flags & TEXT_ENC_BOM3) start = 3;
    else if (flags & TEXT_ENC_BOM4) start = 4;
    if (start > size_t(length)) start = size_t(length);

    const char* source = nullptr;
    if (flags & TEXT_ENC_UTF8) source = "UTF-8";
    else if (flags & TEXT_ENC_UTF16LE) source = "UTF-16LE";
    else if (flags & TEXT_ENC_UTF16BE) source = "UTF-16BE";
    else if (flags & TEXT_ENC_UTF32LE) source = "UTF-32LE";
    else if (flags & TEXT_ENC_UTF32BE) source = "UTF-32BE";
    if (!source) {
        // Taken to be in the target set already.
        text_ = std::move(raw);
        textStart_ = start;
        length_ = length - int64_t(start);
        return true;
    }

    // Converted into a buffer sized for the worst case (4 bytes out for every
    // byte in); should a conversion still fill it, the buffer doubles, so a
    // text is never cut by the buffer's size. A character the target set
    // does not have, or a malformed sequence, becomes one "?" and the
    // conversion goes on after it: the rest of the script is not lost.
    const char* in = raw.data() + start;
    size_t inLeft = size_t(length) - start;
    size_t room = inLeft * 4 + 16;
    std::string out;
    try {
        out.assign(room + 1, '\0');
    } catch (const std::bad_alloc&) {
        length_ = -1;
        return false;
    }
    size_t used = 0;
    while (inLeft > 0) {
        if (room - used < 16) {
            if (room >= (size_t(1) << 40)) break;
            room *= 2;
            try {
                out.resize(room + 1, '\0');
            } catch (const std::bad_alloc&) {
                length_ = -1;
                return false;
            }
        }
        size_t outLeft = room - used;
        const size_t before = inLeft;
        if (!Text_ConvertEncoding(source, in, &inLeft, charset_, out.data() + used, &outLeft)) {
            length_ = -1;
            return false;
        }
        used = room - outLeft;
        in += before - inLeft;
        if (inLeft == 0 || outLeft < 16) continue;
        const size_t skip = SourceCharacterLength(source, in, inLeft);
        out[used++] = '?';
        in += skip;
        inLeft -= skip;
    }
    // The text is what was converted, up to its first NUL byte.
    size_t n = std::strlen(out.c_str());
    try {
        text_.assign(out.data(), n);
    } catch (const std::bad_alloc&) {
        length_ = -1;
        return false;
    }
    textStart_ = 0;
    length_ = int64_t(n);
    return true;
}

uint32_t TextFile::Read(void* buffer, uint32_t count) {
    if (writeMode_ || length_ <= 0 || readPosition_ < 0 || !buffer) return 0;
    int64_t left = length_ - readPosition_;
    if (left <= 0) return 0;
    uint32_t n = count < left ? count : uint32_t(left);
    std::memcpy(buffer, text_.data() + textStart_ + readPosition_, n);
    readPosition_ += n;
    return n;
}

int32_t TextFile::ReadLine(char* buffer, int32_t maximum) {
    if (writeMode_) return 0;
    if (!buffer || maximum < 0) return -1;
    const char* t = text_.data() + textStart_;
    int64_t p = readPosition_ < 0 ? 0 : readPosition_;
    int64_t end = length_ < 0 ? 0 : length_;
    int32_t stored = 0;
    while (stored < maximum) {
        if (p >= end) {
            if (stored == 0) {
                buffer[0] = 0;
                readPosition_ = p;
                return -1;
            }
            break;
        }
        char c = t[p++];
        if (c == '\r') continue;
        if (c == '\n') break;
        buffer[stored++] = c;
    }
    buffer[stored] = 0;
    readPosition_ = p;
    return stored;
}

bool TextFile::Close() {
    text_.clear();
    text_.shrink_to_fit();
    textStart_ = 0;
    readPosition_ = -1;
    length_ = -1;
    writeMode_ = false;
    return file_.Close();
}
