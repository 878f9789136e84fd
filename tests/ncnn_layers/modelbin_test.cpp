// Weight arrays: the tag formats, padding, short data and huge declared sizes.
#include "datareader.h"
#include "modelbin.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

struct Bytes
{
    std::vector<unsigned char> v;

    void u32(unsigned int x)
    {
        // Bytes go out lowest first, so u32(0x0002C056) appends 56 C0 02 00. The same order the
        // loader reads them back.
        for (int i = 0; i < 4; i++)
            v.push_back((unsigned char)(x >> (8 * i)));
    }
    void u16(unsigned short x)
    {
        v.push_back((unsigned char)x);
        v.push_back((unsigned char)(x >> 8));
    }
    // Copies the float's bit pattern rather than converting its value, so f32(1.5f) writes the
    // four bytes of its IEEE single-precision form.
    void f32(float f)
    {
        unsigned int x;
        memcpy(&x, &f, 4);
        u32(x);
    }
    void u8(unsigned char x)
    {
        v.push_back(x);
    }
};

// Copies w*h*c floats starting at the Mat's data pointer, treating all channels as one run.
std::vector<float> values(const ncnn::Mat& m)
{
    const float* p = m;
    return std::vector<float>(p, p + m.w * m.h * m.c);
}

TEST(ModelBin, Float16IsConvertedIncludingSpecialValues)
{
    const unsigned short h[] = {0x3c00, 0xc000, 0x0001, 0x8000, 0x7c00, 0x3555, 0x7e00};
    Bytes b;
    b.u32(0x01306B47);
    for (unsigned short x : h)
        b.u16(x);
    // Seven halves take 14 bytes after the tag, and this extra zero half brings the payload to 16,
    // a multiple of 4.
    b.u16(0);
    const unsigned char* p = b.v.data();
    ncnn::DataReaderFromMemory dr(p, b.v.size());
    ncnn::ModelBinFromDataReader mb(dr);
    // Type 0 makes the reader take a tag from the data itself, and w = 7 asks for seven values.
    ncnn::Mat m = mb.load(7, 0);
    ASSERT_EQ(m.w, 7);
    const float* f = m;
    EXPECT_EQ(f[0], 1.f);
    EXPECT_EQ(f[1], -2.f);
    // 0x0001 must come back as 2^-24, so a subnormal half is scaled rather than flushed to zero.
    EXPECT_EQ(f[2], ldexpf(1.f, -24));
    EXPECT_TRUE(signbit(f[3]));
    EXPECT_TRUE(isinf(f[4]));
    // The expected value is the exact half nearest one third, 0.333251953125, not 1/3 itself.
    EXPECT_FLOAT_EQ(f[5], 0.333251953125f);
    EXPECT_TRUE(isnan(f[6]));
}

TEST(ModelBin, EveryTagAndItsPadding)
{
    Bytes b;
    // fp16, odd count: two pad bytes follow
    b.u32(0x01306B47);
    b.u16(0x3c00);
    b.u16(0x4000);
    b.u16(0xbc00);
    // Only three values are loaded from this section, so this fourth half serves as the two pad
    // bytes that round 6 payload bytes up to 8, and its value must not appear in the result.
    b.u16(0x2283);
    // raw fp32 behind a zero flag
    b.u32(0);
    b.f32(1.5f);
    b.f32(-3.f);
    // fp32 tag
    b.u32(0x0002C056);
    b.f32(7.f);
    // int8, padded to 4
    b.u32(0x000D4B38);
    b.u8(1);
    b.u8(0xff);
    b.u8(0);
    b.u8(0);
    // quantised: table then indices
    b.u32(0x11111111);
    for (int i = 0; i < 256; i++)
        b.f32(i * 0.5f);
    b.u8(3);
    b.u8(255);
    b.u8(0);
    b.u8(0);
    // type 1: raw floats, no flag
    b.f32(9.f);
    b.f32(10.f);

    const unsigned char* p = b.v.data();
    ncnn::DataReaderFromMemory dr(p, b.v.size());
    ncnn::ModelBinFromDataReader mb(dr);

    EXPECT_EQ(values(mb.load(3, 0)), (std::vector<float>{1.f, 2.f, -1.f}));
    EXPECT_EQ(values(mb.load(2, 0)), (std::vector<float>{1.5f, -3.f}));
    EXPECT_EQ(values(mb.load(1, 0)), (std::vector<float>{7.f}));
    // int8 data keeps one-byte elements instead of being converted to floats, so 0xff reads back
    // as -1.
    ncnn::Mat i8 = mb.load(2, 0);
    ASSERT_EQ(i8.elemsize, 1u);
    EXPECT_EQ(((const signed char*)i8.data)[1], -1);
    EXPECT_EQ(values(mb.load(2, 0)), (std::vector<float>{1.5f, 127.5f}));
    // The three-argument load shapes the data: w = 1, h = 2 gives a 2-D Mat of two rows.
    ncnn::Mat shaped = mb.load(1, 2, 1);
    EXPECT_EQ(shaped.dims, 2);
    EXPECT_EQ(shaped.h, 2);
    EXPECT_EQ(values(shaped), (std::vector<float>{9.f, 10.f}));
    // every byte consumed
    EXPECT_EQ(p, b.v.data() + b.v.size());
}

TEST(ModelBin, ShortOrInvalidDataGivesAnEmptyMat)
{
    struct Case
    {
        const char* what;
        int w;
        int type;
        std::vector<unsigned char> bytes;
    };
    Bytes fp16;
    fp16.u32(0x01306B47);
    fp16.u16(0x3c00);
    Bytes raw;
    raw.u32(0);
    raw.f32(1.f);
    Bytes quant;
    quant.u32(0x01010101);
    quant.f32(1.f);
    // Each case must end with an empty Mat and a message on stderr. The huge sizes sit over a few
    // bytes of data, and zero and negative sizes are refused too.
    const Case cases[] = {
        {"no flag", 4, 0, {1, 2}},
        {"fp16 payload short", 3, 0, fp16.v},
        {"fp32 payload short", 2, 0, raw.v},
        {"table short", 1, 0, quant.v},
        {"type 1 short", 2, 1, {0, 0, 0, 0}},
        {"unknown type", 1, 2, {0, 0, 0, 0}},
        {"zero size", 0, 1, {0, 0, 0, 0}},
        {"negative size", -4, 1, {0, 0, 0, 0}},
        {"huge size", 0x7fffffff, 1, {0, 0, 0, 0}},
        {"huge fp16 size", 0x1fffffff, 0, fp16.v},
    };
    for (const Case& c : cases)
    {
        const unsigned char* p = c.bytes.data();
        ncnn::DataReaderFromMemory dr(p, c.bytes.size());
        ncnn::ModelBinFromDataReader mb(dr);
        // Stderr is captured around the one load, so the message check covers only that call.
        testing::internal::CaptureStderr();
        ncnn::Mat m = mb.load(c.w, c.type);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(m.empty()) << c.what;
        EXPECT_FALSE(err.empty()) << c.what;
    }
}

TEST(ModelBin, MatArrayHandsOutInOrder)
{
    ncnn::Mat weights[2];
    weights[0].create(3);
    weights[1].create(5);
    ncnn::ModelBinFromMatArray mb(weights);
    EXPECT_EQ(mb.load(99, 0).w, 3);
    // The requested size and type are ignored: each load hands out the next Mat of the array, so
    // 99 still yields the 3-element Mat.
    EXPECT_EQ(mb.load(1, 1).w, 5);
}

} // namespace
