// Shader loops whose trip count follows the input, at sizes where an
// invocation runs more than 65,535 loop iterations in all: lavapipe ends its
// loops there. Whole-number inputs keep the float sums exact.
#include "convolution_support.h"

#include <float.h>

namespace {

// How a convolution runs: the reference shader, or the tuned forms with or
// without subgroup shuffles.
enum ConvolutionWay
{
    REFERENCE,
    TUNED_NO_SUBGROUP,
    TUNED
};

class LoopBoundTest : public LayerTest
{
protected:
    // Convolution to one output row of outw pixels and one channel, stride 1, unpadded.
    void expect_convolution(int outw, int c, int kernel, ConvolutionWay way, const char* name)
    {
        DeviceScope scope(*this, way == TUNED_NO_SUBGROUP ? kNoSubgroups : kLavapipe);
        opt.use_reference_convolution = way == REFERENCE;
        const Tensor in = random_integers(t3(outw + kernel - 1, kernel, c), 1, 1, 4);
        const Tensor weight = random_integers(t1(c * kernel * kernel), 2, 1, 4);
        ncnn::ParamDict pd;
        pd.set(0, 1);
        pd.set(1, kernel);
        pd.set(6, c * kernel * kernel);
        Tensor want = t3(outw, 1, 1);
        for (int x = 0; x < outw; x++)
        {
            double s = 0;
            for (int q = 0; q < c; q++)
                for (int ky = 0; ky < kernel; ky++)
                    for (int kx = 0; kx < kernel; kx++)
                        s += (double)in.at(x + kx, ky, 0, q) * weight.v[((size_t)q * kernel + ky) * kernel + kx];
            want.at(x) = (float)s;
        }
        expect_tensor_near(run1("Convolution", pd, {to_flat_mat(weight)}, {in}), want, 0.f, name);
        opt.use_reference_convolution = false;
    }
};

// Stride-1 windows of kw x kh over each channel, unpadded: max (type 0) or average.
Tensor window_ref(const Tensor& in, int kw, int kh, int type)
{
    Tensor out = t3(in.w - kw + 1, in.h - kh + 1, in.c);
    for_each_index(out, [&](int ox, int oy, int, int q) {
        double s = 0;
        float m = -FLT_MAX;
        for (int y = oy; y < oy + kh; y++)
            for (int x = ox; x < ox + kw; x++)
            {
                s += in.at(x, y, 0, q);
                m = std::max(m, in.at(x, y, 0, q));
            }
        out.at(ox, oy, 0, q) = type == 0 ? m : (float)(s / (kw * kh));
    });
    return out;
}

// Whole numbers from 1 to 4, the last row 5: the largest value of every
// window lies in the row its loops reach last.
Tensor last_row_largest(Tensor t)
{
    t = random_integers(t, 3, 1, 4);
    for (int q = 0; q < t.c; q++)
        for (int x = 0; x < t.w; x++)
            t.at(x, t.h - 1, 0, q) = 5.f;
    return t;
}

// Input channels whose loop (with the kernel-row loops where the compiler
// keeps them, and the kernel-column loop in the subgroup form at 9 x 9) would
// run past 65,535 iterations in one invocation.
TEST_F(LoopBoundTest, ConvolutionOverManyInputChannels)
{
    struct Case
    {
        int kernel, channels;
        ConvolutionWay way;
        const char* what;
    };
    const Case cases[] = {
        {1, 70000, REFERENCE, "1x1, 70,000 channels, reference form"},
        {1, 70000, TUNED_NO_SUBGROUP, "1x1, 70,000 channels, texel form"},
        {1, 70000, TUNED, "1x1, 70,000 channels, texel subgroup form"},
        {3, 13200, REFERENCE, "3x3, 13,200 channels, reference form"},
        {3, 70000, TUNED, "3x3, 70,000 channels, texel subgroup form"},
        {9, 700, TUNED, "9x9, 700 channels, texel subgroup form"},
        {5, 9400, TUNED_NO_SUBGROUP, "5x5, 9,400 channels, texel form"},
        {7, 7300, TUNED, "7x7, 7,300 channels, texel subgroup form"},
    };
    for (const Case& k : cases)
        expect_convolution(4, k.channels, k.kernel, k.way, k.what);
}

// Window loops that would run past 65,535 iterations in one invocation: a
// plane of 90,000 values (global, a 300 x 300 window, adaptive to 1 x 1), and a
// row of 64 x 64 windows, too many for 16 an invocation.
TEST_F(LoopBoundTest, PoolingOverManyValues)
{
    const Tensor plane = last_row_largest(t3(300, 300, 1));
    const Tensor row = last_row_largest(t3(79, 64, 1));
    for (int type : {0, 1})
    {
        const std::string kind = type == 0 ? "max" : "average";
        ncnn::ParamDict global, window, adaptive, vec4;
        for (ncnn::ParamDict* pd : {&global, &window, &adaptive, &vec4})
            pd->set(0, type);
        global.set(4, 1);
        window.set(1, 300);
        adaptive.set(7, 1);
        adaptive.set(8, 1);
        vec4.set(1, 64);

        const Tensor whole = window_ref(plane, 300, 300, type);
        Tensor per_channel = whole;
        per_channel.dims = 1;
        expect_tensor_near(run1("Pooling", global, {}, {plane}), per_channel, 1e-6f, kind + ", global");
        expect_tensor_near(run1("Pooling", window, {}, {plane}), whole, 1e-6f, kind + ", 300 x 300 window");
        expect_tensor_near(run1("Pooling", adaptive, {}, {plane}), whole, 1e-6f, kind + ", adaptive to 1 x 1");
        expect_tensor_near(run1("Pooling", vec4, {}, {row}), window_ref(row, 64, 64, type), 1e-6f, kind + ", 64 x 64 windows, 16 a row");
    }
}

} // namespace
