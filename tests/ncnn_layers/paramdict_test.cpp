// Text parsing of layer parameters and the typed getters.
#include "datareader.h"
#include "paramdict.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

struct TextParamDict : ncnn::ParamDict
{
    int parse(const std::string& text)
    {
        const unsigned char* p = (const unsigned char*)text.c_str();
        ncnn::DataReaderFromMemory dr(p);
        return load_param(dr);
    }
};

float float_of_bits(int i)
{
    float f;
    memcpy(&f, &i, 4);
    return f;
}

TEST(ParamDict, ScalarsStringsAndArrays)
{
    TextParamDict pd;
    ASSERT_EQ(pd.parse("0=32 1=7 4=-233 2=0.5 3=1e5 5=-2.5E-1 9=\"0w, 0h\" 10=abc,d -23311=3,1,2.5,3 12=1,2,4 13=1.5,2 14=1,2.5\n"
                       "NextLayer name 1 1 a b\n"),
              0);

    EXPECT_EQ(pd.type(0), 2);
    EXPECT_EQ(pd.get(0, 0), 32);
    EXPECT_EQ(pd.get(4, 0), -233);
    EXPECT_EQ(pd.type(2), 3);
    EXPECT_FLOAT_EQ(pd.get(2, 0.f), 0.5f);
    EXPECT_FLOAT_EQ(pd.get(3, 0.f), 1e5f);
    EXPECT_FLOAT_EQ(pd.get(5, 0.f), -0.25f);

    EXPECT_EQ(pd.type(9), 7);
    EXPECT_EQ(pd.get(9, std::string()), "0w, 0h");
    EXPECT_EQ(pd.get(10, std::string()), "abc,d");

    // old-style array: each element typed on its own, the tag from the last
    ncnn::Mat a = pd.get(11, ncnn::Mat());
    EXPECT_EQ(pd.type(11), 5);
    ASSERT_EQ(a.w, 3);
    EXPECT_EQ(((const int*)a)[0], 1);
    EXPECT_FLOAT_EQ(float_of_bits(((const int*)a)[1]), 2.5f);
    EXPECT_EQ(((const int*)a)[2], 3);

    // new-style array: the first element decides
    ncnn::Mat b = pd.get(12, ncnn::Mat());
    EXPECT_EQ(pd.type(12), 5);
    ASSERT_EQ(b.w, 3);
    EXPECT_EQ(((const int*)b)[2], 4);
    ncnn::Mat c = pd.get(13, ncnn::Mat());
    EXPECT_EQ(pd.type(13), 6);
    EXPECT_FLOAT_EQ(((const float*)c)[1], 2.f);
    ncnn::Mat d = pd.get(14, ncnn::Mat());
    EXPECT_EQ(((const int*)d)[1], 2);

    // absent ids give the default
    EXPECT_EQ(pd.get(20, 7), 7);
    EXPECT_FLOAT_EQ(pd.get(20, 1.5f), 1.5f);
}

TEST(ParamDict, GettersDoNotConvert)
{
    TextParamDict pd;
    ASSERT_EQ(pd.parse("0=1.0 5=1 3=1,2\n"), 0);
    EXPECT_EQ(pd.get(0, 0), 1065353216);
    EXPECT_EQ(pd.get(5, 0.f), float_of_bits(1));
    // an array read as a scalar is 0
    EXPECT_EQ(pd.get(3, 9), 0);
}

TEST(ParamDict, SetAndCopy)
{
    ncnn::ParamDict pd;
    pd.set(0, 3);
    pd.set(3, 720);
    pd.set(1, 0.25f);
    pd.set(9, std::string("x"));
    pd.set(40, 1); // out of range: ignored
    ncnn::ParamDict copy = pd;
    EXPECT_EQ(copy.type(0), 2);
    EXPECT_EQ(copy.get(3, 0), 720);
    EXPECT_EQ(copy.type(1), 3);
    EXPECT_FLOAT_EQ(copy.get(1, 0.f), 0.25f);
    EXPECT_EQ(copy.get(9, std::string()), "x");
    EXPECT_EQ(copy.type(40), 0);
    EXPECT_EQ(copy.get(40, 5), 5);
}

TEST(ParamDict, BadTextFailsWithAMessage)
{
    const char* cases[] = {
        "32=1\n",           // id out of range
        "-5=1\n",           // negative id
        "-23340=1,1\n",     // array id out of range
        "0= 1\n",           // no value
        "0=-\n",            // not a number
        "0=-inf\n",         // not an int
        "-23303=3,1,2\n",   // array shorter than its count
        "-23303=-1\n",      // negative count
        "-23303=2,1,x\n",   // bad element
        "9=\"open string\n", // quote not closed on the line
    };
    for (const char* text : cases)
    {
        TextParamDict pd;
        testing::internal::CaptureStderr();
        int ret = pd.parse(text);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(ret, 0) << text;
        EXPECT_FALSE(err.empty()) << text;
    }

    TextParamDict pd;
    testing::internal::CaptureStderr();
    EXPECT_NE(pd.parse("9=" + std::string(300, 'a') + "\n"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("string too long"), std::string::npos);
}

TEST(ParamDict, BoundedReaderStopsAtItsEnd)
{
    // no terminator inside the bounds: nothing beyond them is read
    const char text[] = "0=12345 1=7";
    const unsigned char* p = (const unsigned char*)text;
    ncnn::DataReaderFromMemory dr(p, 6);
    int id = -1;
    ASSERT_EQ(dr.scan("%d=", &id), 1);
    int v = 0;
    ASSERT_EQ(dr.scan("%d", &v), 1);
    EXPECT_EQ(v, 1234);
    EXPECT_EQ(p, (const unsigned char*)text + 6);
    EXPECT_NE(dr.scan("%d", &v), 1);
}

} // namespace
