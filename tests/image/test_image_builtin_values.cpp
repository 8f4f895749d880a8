// The image rows called with values, without program text: an image made,
// read and split into output variables, and every row that takes an image
// given a handle of another kind (no value) and a freed one (its no-image
// result).
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "image/image_install.h"
#include "interp/builtin_table.h"
#include "interp/handles.h"
#include "tests/builtins/value_call_fixture.h"

namespace {

class ImageValues : public ValueCallTest {
protected:
    void SetUp() override {
        Image_InstallBuiltins();
        ValueCallTest::SetUp();
    }
    std::string Width(const ScriptValue* h) {
        return Result(Builtin_CallWithValues(&ip, "QVImageTools_GetImageWidth", {h}));
    }
};

TEST_F(ImageValues, AnImageIsMadeReadAndSplitIntoOutputVariables) {
    Owned w{Int(4)}, h{Int(3)}, bpp{Int(24)};
    Owned image{Builtin_CallWithValues(&ip, "QVImageTools_Create", {w.v, h.v, bpp.v})};
    ASSERT_NE(image.v, nullptr);
    EXPECT_EQ(Width(image.v), "4");
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "QVImageTools_GetImageHeight", {image.v})), "3");
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "QVImageTools_GetBPP", {image.v})), "24");

    // RGBA of every pixel into a string variable, its size into an int one.
    Declare("data", VT_STRING);
    Declare("size", VT_INT);
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "QVImageTools_GetImageData", {image.v}, {"data", "size"})), "none");
    EXPECT_EQ(Var("data")->length, 48);
    EXPECT_EQ(Value_ToInt64(Var("size")), 48);

    // One new image per channel, each in its variable.
    for (const char* name : {"r", "g", "b"}) Declare(name, VT_HANDLE);
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "QVImageTools_SplitRGB", {image.v}, {"r", "g", "b"})), "none");
    for (const char* name : {"r", "g", "b"}) {
        SCOPED_TRACE(name);
        Owned channel{Value_Copy(Var(name))};
        EXPECT_EQ(Width(channel.v), "4");
        EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "QVImageTools_Free", {channel.v})), "none");
        EXPECT_EQ(Width(channel.v), "0");  // freed: the no-image result
    }
    EXPECT_EQ(Result(Builtin_CallWithValues(&ip, "QVImageTools_Free", {image.v})), "none");
}

TEST_F(ImageValues, RowsTellAnotherKindOfHandleFromAFreedImage) {
    Owned w{Int(2)}, bpp{Int(24)};
    Owned freed{Builtin_CallWithValues(&ip, "QVImageTools_Create", {w.v, w.v, bpp.v})};
    ASSERT_EQ(Result(Builtin_CallWithValues(&ip, "QVImageTools_Free", {freed.v})), "none");
    Owned other{Value_NewHandle(VT_HANDLE, HandleRecord_New(HK_CRYPT_CONTEXT, nullptr))};
    Owned zero{Int(0)}, real{Value_NewFromText(&ip, VT_FLOAT64, "0.5", 3)};
    Owned path{Value_NewFromBuffer(&ip, VT_STRING, "x.bmp", 5)};
    for (const char* name : {"o1", "o2", "o3", "o4"}) Declare(name, VT_HANDLE);

    // What a freed image gives; every other row gives no value.
    const std::map<std::string, std::string> noImage = {
        {"QVImageTools_GetType", "-1"},
        {"QVImageTools_IsValid", "0"},
        {"QVImageTools_GetImageWidth", "0"},
        {"QVImageTools_GetImageHeight", "0"},
        {"QVImageTools_GetBPP", "0"},
        {"QVImageTools_GetXDPI", "0"},
        {"QVImageTools_GetYDPI", "0"},
        {"QVImageTools_GetJpgQuality", "0"},
        {"QVImageTools_GetBitsSize", "0"},
        {"QVImageTools_GetBits", "\"\""},
        {"QVImageTools_Save", "0"},
        {"QVImageTools_GetEnhancedRGBAvg", "0"},
        {"QVImageTools_IsInsidePixel", "0"},
        {"QVImageTools_GetPixelIndex", "0"},
        {"QVImageTools_GetColor", "0"},
        {"QVImageTools_CreateFromHandle", "handle"},
        {"QVImageTools_SelectionCopyImage", "handle"},
    };
    int rows = 0;
    for (int r = 0; r < Builtin_RowCount(); ++r) {
        const char* name = Builtin_Table()[r].name;
        const char* pattern = Builtin_Pattern(r);
        if (std::strncmp(name, "QVImageTools_", 13) != 0 || !pattern || pattern[0] != 'h') continue;
        SCOPED_TRACE(name);
        ++rows;
        // The row's handler with `image` for every handle and plain values
        // elsewhere, as Builtin_CallWithValues hands them over.
        auto call = [&](const ScriptValue* image) {
            BuiltinArgs args;
            args.ip = &ip;
            static const char* const kOutputs[] = {"o1", "o2", "o3", "o4"};
            if (!args.PrepareOutputs(4)) return std::string("(no room for the outputs)");
            for (const char* p = pattern; *p; ++p) {
                if (*p == 'v') {
                    std::strcpy(args.outName_[args.outputs], kOutputs[args.outputs]);
                    ++args.outputs;
                    continue;
                }
                const ScriptValue* v = *p == 'h' ? image : *p == 'i' ? zero.v : *p == 'r' ? real.v : path.v;
                args.value[args.count++] = const_cast<ScriptValue*>(v);
            }
            return Result(Builtin_Table()[r].values(&ip, args));
        };
        EXPECT_EQ(call(other.v), "none");
        const auto it = noImage.find(name);
        EXPECT_EQ(call(freed.v), it != noImage.end() ? it->second : "none");
        // (Nothing was written into an output variable.)
        for (const char* o : {"o1", "o2", "o3", "o4"}) EXPECT_EQ(Var(o)->handle, 0u) << o;
    }
    EXPECT_GT(rows, 60);
}

}  // namespace
