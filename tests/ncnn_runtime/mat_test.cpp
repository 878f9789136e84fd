/*
 * Checks how ncnn::Mat lays out and shares memory. It covers channel stride rounding, reference
 * counts across copies and assignment, and create reusing or replacing a buffer. It also covers
 * empty results for zero, negative or zero-elemsize shapes, and reshape and clone moving data
 * across the per-channel padding. Each test builds Mats directly and reads their public fields.
 */
#include "mat.h"

#include <gtest/gtest.h>

namespace {

struct CstepCase
{
    int dims, w, h, c;
    size_t elemsize;
    // Expected elements per channel: the channel's bytes (w*h*elemsize) rounded up to a multiple
    // of 16, then divided by elemsize; e.g. 5x3 floats is 60 bytes, rounded to 64, so 16.
    size_t cstep;
};

TEST(Mat, ChannelStepIsAlignedTo16Bytes)
{
    const CstepCase cases[] = {
        {1, 3, 1, 1, 4, 4},   // 12 bytes -> 16
        {1, 4, 1, 1, 4, 4},
        {2, 3, 3, 1, 4, 12},  // 36 -> 48
        {3, 5, 3, 3, 4, 16},  // 60 -> 64
        {3, 4, 4, 3, 4, 16},
        {3, 7, 1, 2, 1, 16},
        {3, 1, 1, 1, 2, 8},
    };
    for (const CstepCase& t : cases)
    {
        ncnn::Mat m;
        if (t.dims == 1)
            m.create(t.w, t.elemsize);
        else if (t.dims == 2)
            m.create(t.w, t.h, t.elemsize);
        else
            m.create(t.w, t.h, t.c, t.elemsize);
        EXPECT_EQ(m.cstep, t.cstep) << t.dims << "-D " << t.w << "x" << t.h << "x" << t.c;
        // total() counts padded elements, so it equals cstep times channels rather than w*h*c.
        EXPECT_EQ(m.total(), t.cstep * t.c);
        EXPECT_EQ(m.elempack, 1);
        EXPECT_FALSE(m.empty());
    }
}

TEST(Mat, CopiesShareDataUntilTheLastRelease)
{
    ncnn::Mat a(5, 3, 3);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(*a.refcount, 1);
    {
        ncnn::Mat b = a;
        EXPECT_EQ(b.data, a.data);
        EXPECT_EQ(*a.refcount, 2);
        ncnn::Mat c;
        c = b;
        EXPECT_EQ(*a.refcount, 3);
    }
    EXPECT_EQ(*a.refcount, 1);

    // same shape keeps the buffer, another shape replaces it
    void* before = a.data;
    a.create(5, 3, 3);
    EXPECT_EQ(a.data, before);
    a.create(6, 3, 3);
    // 6x3 floats is 72 bytes, rounded to 80, so 20 elements per channel.
    EXPECT_EQ(a.cstep, 20u);

    a.release();
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.refcount, nullptr);
}

TEST(Mat, EmptyAndInvalidShapesAllocateNothing)
{
    EXPECT_TRUE(ncnn::Mat().empty());
    EXPECT_TRUE(ncnn::Mat(0, 3, 3).empty());
    EXPECT_TRUE(ncnn::Mat(-4, 3, 3).empty());
    // A zero elemsize allocates nothing even with a valid shape.
    EXPECT_TRUE(ncnn::Mat(4, 3, 3, (size_t)0).empty());
}

TEST(Mat, CloneAndReshapeHonourChannelPadding)
{
    // 3x1x2: each channel of 12 bytes padded to 16
    ncnn::Mat m(3, 1, 2);
    ASSERT_EQ(m.cstep, 4u);
    float* p = m;
    // Slots 3 and 7 are each channel's padding; they hold -1 so a reshape that copied them would
    // show it.
    p[0] = 1, p[1] = 2, p[2] = 3, p[3] = -1;
    p[4] = 4, p[5] = 5, p[6] = 6, p[7] = -1;

    ncnn::Mat flat = m.reshape(6);
    ASSERT_EQ(flat.dims, 1);
    ASSERT_EQ(flat.w, 6);
    const float* f = flat;
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(f[i], (float)(i + 1));

    // Going back to three dimensions puts the padding in again, so channel 1 starts at element 4.
    ncnn::Mat back = flat.reshape(3, 1, 2);
    ASSERT_EQ(back.cstep, 4u);
    EXPECT_EQ(back.channel(1)[0], 4.f);
    EXPECT_EQ(back.channel(1)[2], 6.f);

    // 7 does not match the 6 real elements, so reshape gives an empty Mat.
    EXPECT_TRUE(m.reshape(7).empty());

    ncnn::Mat copy = m.clone();
    EXPECT_NE(copy.data, m.data);
    EXPECT_EQ(copy.channel(1)[1], 5.f);
}

} // namespace
