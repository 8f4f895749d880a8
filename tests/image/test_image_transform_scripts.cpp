// Transform and effect builtins end to end through the qvscript binary:
// right-angle rotations against ImageMagick's -rotate, the light, contrast
// and gamma tables against a Python oracle on the raw pixel bytes (row
// padding included), and the lossless colour reduction of images with few
// colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image_test_util.h"

namespace {

using namespace image_test;

// Each picture is turned by 90, -90 and 180 degrees in three ways: TransRotateSimple, and
// TransRotate with two argument sets (tagged exact and bilinear). All nine outputs of each picture
// must match ImageMagick's -rotate pixel for pixel.
TEST(ImageTransformScripts, RightAngleRotationsMatchImageMagick) {
    ScratchDir dir;
    // A non-square picture of random colours at 24 bits, and a 16-colour
    // palette picture.
    int status = -1;
    // The two converts are joined by &&, so the second runs only if the first succeeded and the
    // one status covers both. The 7x5 and 9x4 sizes are not square, so a turn that fails to swap
    // width and height shows up in the comparison.
    Sh(std::string(kConvert) + " -size 7x5 xc: -fx 'rand()' -depth 8 PNG24:" + Quote(dir / "rgb.png") + " && " +
           kConvert + " -size 9x4 xc: -fx 'rand()' +dither -colors 16 -depth 8 PNG8:" + Quote(dir / "pal.png"),
       &status);
    ASSERT_EQ(status, 0);
    const std::string script = R"(
void turn(string name, float angle, string tag) {
  handle a = QVImageTools_CreateFromFile(name + ".png");
  QVImageTools_TransRotateSimple(a, angle);
  QVImageTools_Save(a, name + "_simple_" + tag + ".png", 4);
  handle b = QVImageTools_CreateFromFile(name + ".png");
  QVImageTools_TransRotate(b, angle, 1, 0, 0, 1, 0);
  QVImageTools_Save(b, name + "_exact_" + tag + ".png", 4);
  handle c = QVImageTools_CreateFromFile(name + ".png");
  QVImageTools_TransRotate(c, angle, 2, 5, 0, 0, 0);
  QVImageTools_Save(c, name + "_bilinear_" + tag + ".png", 4);
  printf("%s %s %d %d\n", name, tag, QVImageTools_GetBPP(a), QVImageTools_GetBPP(b));
}
int main(string args[]) {
  int i;
  for (i = 1; i < args.length; i++) {
    turn(args[i], 90.0, "90");
    turn(args[i], -90.0, "-90");
    turn(args[i], 180.0, "180");
  }
  return 0;
}
)";
    // The script prints name, tag and the depths of the simple and exact results for each turn,
    // but only the palette line for 90 degrees is checked.
    const std::string out = RunScript(dir, script, {"rgb", "pal"});
    // The palette picture keeps its depth (4 or 8 bits, as ImageMagick wrote it).
    EXPECT_TRUE(out.find("pal 90 8 8") != std::string::npos || out.find("pal 90 4 4") != std::string::npos) << out;
    for (const char* name : {"rgb", "pal"}) {
        for (const char* angle : {"90", "-90", "180"}) {
            // ImageMagick's reference for each picture and angle is made once and shared by all
            // three variants.
            const std::string magick = dir / (std::string(name) + "_magick_" + angle + ".png");
            Sh(std::string(kConvert) + " " + Quote(dir / (std::string(name) + ".png")) + " -rotate " + angle + " " +
               Quote(magick));
            for (const char* variant : {"simple", "exact", "bilinear"}) {
                const std::string ours = dir / (std::string(name) + "_" + variant + "_" + angle + ".png");
                EXPECT_EQ(DifferentPixels(ours, magick), "0") << name << " " << variant << " " << angle;
            }
        }
    }
}

// The oracle: each byte of the "before" file mapped through the table of the
// formula, compared with the "after" file (a float gamma as the script's
// single-precision value).
const char* kTableOracle = R"PY(
import struct, sys
def light(b, k):
    t = []
    for v in range(256):
        x = int(b + 128 + (v - 128) * (k + 100) / 100 + 0.5)
        t.append(max(0, min(255, x)))
    return t
def gamma(g):
    g = struct.unpack('f', struct.pack('f', g))[0]
    a = 1 / g
    s = 255 ** a / 255
    return [min(255, int(v ** a / s)) for v in range(256)]
bad = 0
for case in sys.argv[2:]:
    kind, value = case.split(':')
    t = light(int(value), 0) if kind == 'light' else light(0, int(value)) if kind == 'contrast' else gamma(float(value))
    before = open(sys.argv[1] + '/before.bits', 'rb').read()
    after = open(sys.argv[1] + '/' + kind + value + '.bits', 'rb').read()
    want = bytes(t[b] for b in before)
    if want != after:
        bad += 1
        print('mismatch', case, len(want), len(after))
print('checked', len(sys.argv) - 2, 'bad', bad)
)PY";

// Light and contrast run at six levels, including 300 and -100, whose tables clamp at 0 and 255.
// For example, contrast 300 maps byte 200 to 128 + 72 * 4 + 0.5 = 416, which is clamped to 255.
// Each effect works on its own CreateFromHandle copy, so every output starts from the same
// "before" bytes.
TEST(ImageTransformScripts, LookupTablesMatchThePythonOracle) {
    ScratchDir dir;
    int status = -1;
    // 5 pixels of 3 bytes: each row has one padding byte.
    Sh(std::string(kConvert) + " -size 5x3 xc: -fx 'rand()' -depth 8 PNG24:" + Quote(dir / "p.png"), &status);
    ASSERT_EQ(status, 0);
    // The names given to save must match what the oracle opens: kind plus the level word, as in
    // "light-50.bits" or "gamma2.0.bits". The words and names arrays must spell the same strings
    // as the cases built below.
    const std::string script = R"(
// The raw pixel bytes into <name>.bits.
void save(handle h, string name) {
  handle f = fopen(name + ".bits", 8);
  fwrite(f, QVImageTools_GetBits(h), QVImageTools_GetBitsSize(h));
  fclose(f);
}
int main(string args[]) {
  handle h = QVImageTools_CreateFromFile("p.png");
  save(h, "before");
  int levels[6]; levels[0] = 10; levels[1] = -50; levels[2] = 300; levels[3] = 100; levels[4] = -30; levels[5] = -100;
  string words[6]; words[0] = "10"; words[1] = "-50"; words[2] = "300"; words[3] = "100"; words[4] = "-30"; words[5] = "-100";
  int i;
  for (i = 0; i < 6; i++) {
    handle a = QVImageTools_CreateFromHandle(h);
    QVImageTools_EffectLight(a, levels[i]);
    save(a, "light" + words[i]);
    handle b = QVImageTools_CreateFromHandle(h);
    QVImageTools_EffectContrast(b, levels[i]);
    save(b, "contrast" + words[i]);
  }
  float gammas[3]; gammas[0] = 2.0; gammas[1] = 0.45; gammas[2] = 1.7;
  string names[3]; names[0] = "2.0"; names[1] = "0.45"; names[2] = "1.7";
  for (i = 0; i < 3; i++) {
    handle g = QVImageTools_CreateFromHandle(h);
    QVImageTools_EffectGamma(g, gammas[i]);
    save(g, "gamma" + names[i]);
  }
  printf("bits %u\n", QVImageTools_GetBitsSize(h));
  return 0;
}
)";
    // A 5-pixel row is 15 bytes and is padded to 16, so 3 rows give 48 bytes of bits.
    EXPECT_EQ(RunScript(dir, script, {}), "bits 48\n");
    std::string cases;
    // Six levels of two kinds plus three gammas make the 15 cases the oracle reports.
    for (const char* level : {"10", "-50", "300", "100", "-30", "-100"})
        cases += std::string(" light:") + level + " contrast:" + level;
    cases += " gamma:2.0 gamma:0.45 gamma:1.7";
    WriteFile(dir / "oracle.py", kTableOracle);
    // The oracle reads before.bits and each case's file from the scratch directory given as its
    // first argument.
    EXPECT_EQ(Sh(std::string(kPython) + " " + Quote(dir / "oracle.py") + " " + Quote(dir.Path()) + cases),
              "checked 15 bad 0\n");
}

// A 24-bit picture with at most 256 colours, reduced to 8 bits, must export the same pixel data as
// before. Its saved PNG must also have the same pixels as the source.
TEST(ImageTransformScripts, ReductionToEightBitsKeepsFewColours) {
    ScratchDir dir;
    int status = -1;
    Sh(std::string(kConvert) +
           " -size 40x30 xc: -fx 'rand()' +dither -colors 200 -depth 8 PNG24:" + Quote(dir / "few.png"),
       &status);
    ASSERT_EQ(status, 0);
    // Quantizing random pixels gives about 200 colours (at most 256), in a
    // 24-bit file.
    const int colours = std::atoi(Sh(std::string(kIdentify) + " -format %k " + Quote(dir / "few.png")).c_str());
    // The upper bound keeps a lossless 8-bit palette possible; the lower one keeps the reduction
    // from being trivial.
    ASSERT_GT(colours, 100);
    ASSERT_LE(colours, 256);
    const std::string script = R"(
int main(string args[]) {
  handle h = QVImageTools_CreateFromFile("few.png");
  string before; string after; int n;
  QVImageTools_GetImageData(h, before, n);
  QVImageTools_BPPDecrease(h, 8);
  QVImageTools_GetImageData(h, after, n);
  printf("bpp %d same %d\n", QVImageTools_GetBPP(h), before == after);
  QVImageTools_Save(h, "few8.png", 4);
  return 0;
}
)";
    // "same 1" comes from the script comparing the exported data strings before and after
    // BPPDecrease.
    EXPECT_EQ(RunScript(dir, script, {}), "bpp 8 same 1\n");
    EXPECT_EQ(DifferentPixels(dir / "few.png", dir / "few8.png"), "0");
}

// The example script runs directly in the scratch directory with in.png and the prefix "look". Its
// output files are then written there under names like look-turned.png.
TEST(ImageTransformScripts, Example) {
    ScratchDir dir;
    int status = -1;
    Sh(std::string(kConvert) + " -size 60x40 gradient:navy-orange -depth 8 PNG24:" + Quote(dir / "in.png"), &status);
    ASSERT_EQ(status, 0);
    const std::string out = Sh("cd " + Quote(dir.Path()) + " && " + Quote(QV_QVSCRIPT) + " " +
                               Quote(std::string(QV_SOURCE_DIR) + "/examples/image_effects.qvs") + " in.png look");
    // Only the turned and 256-colour outputs have their printed sizes and depths checked. The loop
    // below checks only that each output file is read as PNG.
    EXPECT_NE(out.find("look-turned.png: 72x65, 24 bits per pixel"), std::string::npos) << out;
    EXPECT_NE(out.find("look-256.png: 60x40, 8 bits per pixel"), std::string::npos) << out;
    for (const char* name : {"turned", "sharp", "paint", "relief", "256"}) {
        const std::string file = dir / (std::string("look-") + name + ".png");
        EXPECT_EQ(Sh(std::string(kIdentify) + " -format %m " + Quote(file)), "PNG") << name;
    }
}

}  // namespace
