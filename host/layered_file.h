// The layered script file and the text file read through it.
//
// A layered file starts with a 24-byte header (little-endian):
//   0  4  magic "eivq"
//   4  4  flags: bit 0 the data is layered, bit 1 the second flag
//   8  8  plain size: the number of script bytes
//  16  4  random word (0..32767)
//  20  4  random word (0..32767)
// With bit 0 clear the script bytes follow the header. With bit 0 set every
// byte from offset 24 on is XORed with a repeating 28-byte key whose first
// byte applies at offset 24; under the XOR lie the 256-byte substitution table
// and then the substituted compressed blocks (host/stream.h). A file shorter
// than 24 bytes or without the magic is a plain file: all its bytes are the
// script.
//
// The layer key is a setting: the environment variable QVSCRIPT_LAYER_KEY
// holds it as 56 hexadecimal digits; without it the built-in key applies. A
// value of another form is refused (every open then fails).
#pragma once

#include <cstdint>
#include <string>

#include "host/file_stream.h"
#include "host/stream.h"

constexpr uint32_t kLayerKeyLength = 28;
constexpr const char* kLayerKeyVariable = "QVSCRIPT_LAYER_KEY";
constexpr uint32_t kLayeredHeaderSize = 24;

// Reads the layer key setting into `key` (28 bytes): the built-in key when the
// variable is not set, the parsed value when it holds exactly 56 hexadecimal
// digits. False (key untouched) for any other value.
bool LayeredFile_LoadKey(unsigned char key[kLayerKeyLength]);
// Parses 56 hexadecimal digits (nothing else) into 28 bytes.
bool LayeredFile_ParseKey(const char* text, unsigned char key[kLayerKeyLength]);

class LayeredFile {
public:
    LayeredFile();
    ~LayeredFile() { Close(); }
    LayeredFile(const LayeredFile&) = delete;
    LayeredFile& operator=(const LayeredFile&) = delete;

    // Read mode: opens plain and layered files alike. A layered file whose
    // substitution table is not a permutation (a damaged file, or one written
    // with another key) is refused. Write mode: creates or truncates the file
    // and writes a provisional header; `layered` selects the layers. False
    // when the key setting is invalid or the file cannot be opened or set up.
    bool Open(const char* path, bool write, bool secondFlag, bool layered);
    // Plain bytes read (0 or -1 at the end), -1 when no file is open.
    int32_t Read(void* buffer, int32_t count);
    // Plain bytes written, -1 on failure.
    int32_t Write(const void* buffer, int32_t count);
    // The script's size: the header's plain size, but never more than the
    // data present in the file can hold (see SizeExceedsData).
    int64_t GetPlainSize() const { return plainSize_; }
    // True when the header claims more script bytes than the file holds.
    bool SizeExceedsData() const { return sizeExceedsData_; }
    bool Layered() const { return layered_; }
    bool SecondFlag() const { return secondFlag_; }
    int64_t Position() const { return position_; }
    const std::string& Path() const { return path_; }

    // Finishes the layers; in write mode writes the final header (magic,
    // flags, plain size, two random words) at offset 0 through the open
    // handle. False when anything of a written file could not be written.
    bool Close();

private:
    FileStream file_;
    CompressedStream compressed_;
    SubstitutionStream substitution_;
    XorStream xor_;
    std::string path_;
    bool open_ = false;
    bool secondFlag_ = false;
    bool layered_ = false;
    bool writeMode_ = false;
    bool writeFailed_ = false;
    bool sizeExceedsData_ = false;
    int64_t plainSize_ = 0;
    int64_t position_ = -1;
    unsigned char key_[kLayerKeyLength] = {};
};

// A whole text file loaded through a LayeredFile, its encoding detected and
// converted into the target character set ("EUC-KR" unless set).
class TextFile {
public:
    TextFile();
    ~TextFile() { Close(); }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Sets the target set (at most 32 characters); null leaves it empty.
    void SetCharset(const char* name);
    const char* Charset() const { return charset_; }

    // Read mode: loads the whole text (a byte-order mark is dropped; UTF-8,
    // UTF-16 and UTF-32 texts are converted to the target set, other texts
    // are kept as they are) and closes the file. False when the file cannot
    // be opened, holds fewer bytes than its header claims, or the conversion
    // pair is unknown. Write mode: opens the layered file for writing.
    bool Open(const char* path, bool write, bool secondFlag, bool layered);
    // Copies at most `count` text bytes from the read position; 0 in write mode.
    uint32_t Read(void* buffer, uint32_t count);
    // One line (carriage returns dropped, a line feed ends it, not stored):
    // at most `maximum` bytes and a NUL; -1 at the end of the text; 0 in
    // write mode.
    int32_t ReadLine(char* buffer, int32_t maximum);
    int64_t GetLength() const { return length_; }
    // The loaded text (`GetLength()` bytes, NUL-terminated), or null.
    const char* Text() const { return text_.empty() ? nullptr : text_.data() + textStart_; }
    // The layered file (for writing in write mode).
    LayeredFile& File() { return file_; }

    // Frees the text and closes the layered file; false when a written file
    // could not be finished.
    bool Close();

private:
    LayeredFile file_;
    bool writeMode_ = false;
    int64_t readPosition_ = -1;
    int64_t length_ = -1;
    std::string text_;
    size_t textStart_ = 0;
    char charset_[33] = {};
};
