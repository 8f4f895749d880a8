// libFuzzer target over the layered-file reader: every input is written to a
// file and loaded as a script would be (LayeredFile, then TextFile with its
// encoding detection and conversion). The same bytes are also read as an
// unmasked chain of compressed blocks, which reaches the block index and the
// inflate path directly, and go through the text decoders. Nothing may crash, hang or read out of bounds; a
// load may fail.
//
// With QV_FUZZ_MAKE_SEEDS=<dir> in the environment the binary writes a few
// seed files (plain, unlayered and layered scripts) into <dir> and exits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/layered_file.h"
#include "host/stream.h"
#include "host/text_encoding.h"
#include "tests/fuzz_seeds.h"
#include "tests/host/memory_stream.h"

namespace {

std::string g_path;

void RemoveInputFile() {
    if (!g_path.empty()) std::remove(g_path.c_str());
}

void WriteLayeredSeed(const std::string& path, const std::string& text, bool layered) {
    LayeredFile f;
    if (!f.Open(path.c_str(), true, true, layered)) return;
    f.Write(text.data(), int32_t(text.size()));
    f.Close();
}

void MakeSeeds(const char* dir) {
    std::string d = dir;
    std::string script = "int main(string args) {\r\n  printf(\"%d\\n\", 1 + 2);\n  return 0;\n}\n";
    std::string big;
    while (big.size() < 9000) big += script;
    WriteLayeredSeed(d + "/layered_small", script, true);
    WriteLayeredSeed(d + "/layered_blocks", big, true);
    WriteLayeredSeed(d + "/layered_a", std::string(5000, 'A'), true);
    WriteLayeredSeed(d + "/unlayered", script, false);
    // clang-format off
    FuzzSeed_Write(d + "/plain_utf8bom", "\xEF\xBB\xBF" "AB\xEA\xB0\x80" "CD\n");
    FuzzSeed_Write(d + "/plain_utf16", std::string("\xFF\xFE" "A\0\x00\xAC\n\0", 8));
    // clang-format on
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSeed_MakeIfAsked(MakeSeeds);
    const char* tmp = std::getenv("TMPDIR");
    g_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_fuzz_layered_" + std::to_string(getpid());
    std::atexit(RemoveInputFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(g_path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    {
        LayeredFile lf;
        if (lf.Open(g_path.c_str(), false, false, false)) {
            unsigned char buf[700];
            int64_t total = 0;
            int32_t n;
            while ((n = lf.Read(buf, sizeof buf)) > 0) total += n;
            if (lf.Layered() && total > int64_t(size) * 1100) std::abort();  // beyond deflate's ratio
            lf.Close();
        }
    }
    {
        MemoryStream base(std::vector<unsigned char>(data, data + size));
        CompressedStream cs;
        cs.Attach(&base, 4096, 0);
        unsigned char buf[1000];
        int64_t total = 0;
        int32_t n;
        while ((n = cs.Read(buf, sizeof buf, true)) > 0) total += n;
        if (total > cs.Size()) std::abort();
        if (cs.Size() > 0) {
            cs.Seek(cs.Size() / 2, 0);
            cs.Read(buf, sizeof buf, false);
        }
    }
    {
        // The text decoders over exact-size copies (NUL-terminated where the
        // function takes a C string).
        std::vector<char> bytes(data, data + size);
        std::string text(bytes.begin(), bytes.end());
        uint32_t n = uint32_t(size);
        Text_DetectEncoding(bytes.data(), n);
        std::vector<uint16_t> units(size + 1);
        uint32_t len = n;
        int32_t u = Text_Utf8ToUtf16(bytes.data(), &len, units.data(), uint32_t(units.size() * 2));
        std::vector<char> utf8(size_t(Text_Utf16ToUtf8(units.data(), uint32_t(u), nullptr, 0)) + 1);
        Text_Utf16ToUtf8(units.data(), uint32_t(u), utf8.data(), uint32_t(utf8.size()));
        std::vector<unsigned char> out(size * 3 / 4 + 3);
        len = n;
        Text_UUDecode(bytes.data(), &len, out.data());
        Text_Base64Decode(text.c_str(), out.data(), &len);
        int32_t need = Text_URLDecode(text.c_str(), nullptr);
        if (need >= 0) {
            std::vector<char> url(size_t(need) + 1);
            if (Text_URLDecode(text.c_str(), url.data()) != need) std::abort();
        }
    }
    TextFile tf;
    if (size > 0 && (data[0] & 1)) tf.SetCharset("UTF-8");
    if (tf.Open(g_path.c_str(), false, false, false)) {
        char line[65];
        while (tf.ReadLine(line, 64) >= 0) {}
        tf.Close();
    }
    return 0;
}
