// Padding and Pooling on the GPU against CPU references.
#include "device_table.h"
#include "layer/padding.h"
#include "layer/pooling.h"

#include <float.h>
#include <math.h>

namespace {

// source index on one axis for a padded coordinate, or -1 for the constant
int pad_source(int i, int n, int type)
{
    if (i >= 0 && i < n)
        return i;
    if (type == 0)
        return -1;
    if (type == 1)
        return i < 0 ? 0 : n - 1;
    return i < 0 ? -i : 2 * (n - 1) - i;
}

struct PadCase
{
    Tensor shape;
    int top, bottom, left, right, front, behind;
    int type;
    float value;
    bool per_channel;
    const char* forms; // on each device of the table
};

Tensor padding_ref(const Tensor& in, const PadCase& k, const std::vector<float>& per_channel)
{
    const bool pad_c = in.dims == 3, pad_d = in.dims == 4;
    const int top = in.dims >= 2 ? k.top : 0, bottom = in.dims >= 2 ? k.bottom : 0;
    Tensor out(in.dims, in.w + k.left + k.right, in.h + top + bottom, in.d + (pad_d ? k.front + k.behind : 0),
               in.c + (pad_c ? k.front + k.behind : 0));
    for_each_index(out, [&](int x, int y, int z, int q) {
        int sx = pad_source(x - k.left, in.w, k.type);
        int sy = pad_source(y - top, in.h, k.type);
        int sz = pad_source(z - (pad_d ? k.front : 0), in.d, k.type);
        int sq = pad_source(q - (pad_c ? k.front : 0), in.c, k.type);
        float v = k.per_channel ? per_channel[q] : k.value;
        if (sx >= 0 && sy >= 0 && sz >= 0 && sq >= 0)
            v = in.at(sx, sy, sz, sq);
        out.at(x, y, z, q) = v;
    });
    return out;
}

class PaddingTest : public DeviceTableTest
{
protected:
    static ncnn::ParamDict params(const PadCase& k)
    {
        ncnn::ParamDict pd;
        pd.set(0, k.top);
        pd.set(1, k.bottom);
        pd.set(2, k.left);
        pd.set(3, k.right);
        pd.set(4, k.type);
        pd.set(5, k.value);
        pd.set(7, k.front);
        pd.set(8, k.behind);
        return pd;
    }
};

TEST_F(PaddingTest, MatchesReference)
{
    // Outputs of up to 3 dims with rows of 16 or more and channels of whole
    // vec4s take a vec4 form, reading through a texel buffer where the input
    // fits one; the others the general form.
    const PadCase cases[] = {
        {t3(17, 5, 3), 1, 1, 1, 1, 0, 0, 2, 0.f, false, "TST"},    // the networks' reflect 1; a part-filled last block
        {t3(128, 135, 4), 1, 1, 1, 1, 0, 0, 2, 0.f, false, "TSS"}, // a last block of one vec4; input above 65536
        {t3(14, 4, 2), 2, 0, 1, 3, 0, 0, 1, 0.f, false, "TST"},    // replicate
        {t3(14, 3, 2), 1, 2, 2, 1, 1, 2, 0, 1.5f, false, "TST"},   // constant, channels added
        {t3(15, 3, 2), 1, 1, 1, 1, 1, 0, 0, 0.f, true, "TST"},     // per-channel values
        {t2(257, 255), 1, 1, 1, 1, 0, 0, 2, 0.f, false, "GGG"},    // above 65536 elements: two dispatch rows
        {t3(5, 4, 3), 0, 0, 0, 0, 1, 1, 2, 0.f, false, "GGG"},     // reflect over channels
        {t1(9), 5, 5, 2, 3, 0, 0, 2, 0.f, false, "GGG"},           // 1-D: only left/right
        {t2(6, 5), 1, 2, 3, 1, 0, 0, 0, -2.f, false, "GGG"},
        {t4(4, 3, 3, 2), 1, 0, 0, 1, 1, 1, 1, 0.f, false, "GGG"},  // 4-D: front/behind pad d
    };
    unsigned seed = 5;
    for (const PadCase& k : cases)
    {
        Tensor in = random_tensor(k.shape, seed++);
        ncnn::ParamDict pd = params(k);
        std::vector<ncnn::Mat> weights;
        std::vector<float> per_channel;
        if (k.per_channel)
        {
            int outc = in.c + k.front + k.behind;
            pd.set(6, outc);
            ncnn::Mat pc = random_mat(outc, seed++);
            weights.push_back(pc);
            per_channel.assign((const float*)pc, (const float*)pc + outc);
        }
        expect_on_devices<ncnn::Padding>(k.forms, "Padding", pd, weights, {in}, padding_ref(in, k, per_channel), 0.f,
                                         "padding case " + std::to_string(&k - cases));
    }
}

TEST_F(PaddingTest, TakesAnotherFormWhereVec4PipelinesAreMissing)
{
    const PadCase k = {t3(17, 5, 3), 1, 1, 1, 1, 0, 0, 2, 0.f, false, ""};
    Tensor in = random_tensor(k.shape, 20);
    expect_without_vec4_pipelines<ncnn::Padding>(
        [](ncnn::Padding* p, bool texel) { return std::vector<ncnn::Pipeline**>{texel ? &p->pipeline_padding_vec4_texel : &p->pipeline_padding_vec4}; },
        "Padding", params(k), {in}, padding_ref(in, k, {}), 0.f, "padding");
}

TEST_F(PaddingTest, ImpossiblePadsAreRefused)
{
    struct Case
    {
        int left, type;
        const char* message;
    };
    const Case cases[] = {
        {3, 2, "reflect pad must be smaller than the extent"},
        {2147483647, 0, "padded shape too large"},
        {100000, 0, "exceeds the device's storage buffer range"},
    };
    for (const Case& k : cases)
    {
        ncnn::ParamDict pd;
        pd.set(2, k.left);
        pd.set(3, k.left);
        pd.set(4, k.type);
        std::vector<Tensor> out;
        testing::internal::CaptureStderr();
        EXPECT_NE(run("Padding", pd, {}, {t3(3, 3, 100)}, out), 0) << k.message;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(k.message), std::string::npos) << k.message;
    }
}

struct PoolCase
{
    int w, h, c;
    int type; // 0 max, 1 avg
    int kernel, stride, pad;
    int pad_mode;
    int global;
    int include_pad;
    int adaptive, out_w, out_h;
    const char* forms; // on each device of the table
};

Tensor pooling_ref(const Tensor& in, const PoolCase& k)
{
    if (k.global)
    {
        Tensor out = t1(in.c);
        for (int q = 0; q < in.c; q++)
        {
            double s = 0;
            float m = -FLT_MAX;
            for (int i = 0; i < in.w * in.h; i++)
            {
                s += in.v[q * in.w * in.h + i];
                m = std::max(m, in.v[q * in.w * in.h + i]);
            }
            out.at(q) = k.type == 0 ? m : (float)(s / (in.w * in.h));
        }
        return out;
    }
    if (k.adaptive)
    {
        Tensor out = t3(k.out_w, k.out_h, in.c);
        for (int q = 0; q < in.c; q++)
            for (int oy = 0; oy < k.out_h; oy++)
                for (int ox = 0; ox < k.out_w; ox++)
                {
                    int x0 = (int)floor((double)ox * in.w / k.out_w), x1 = (int)ceil((double)(ox + 1) * in.w / k.out_w);
                    int y0 = (int)floor((double)oy * in.h / k.out_h), y1 = (int)ceil((double)(oy + 1) * in.h / k.out_h);
                    double s = 0;
                    float m = -FLT_MAX;
                    for (int y = y0; y < y1; y++)
                        for (int x = x0; x < x1; x++)
                        {
                            s += in.at(x, y, 0, q);
                            m = std::max(m, in.at(x, y, 0, q));
                        }
                    out.at(ox, oy, 0, q) = k.type == 0 ? m : (float)(s / ((x1 - x0) * (y1 - y0)));
                }
        return out;
    }

    // build the padded image, then slide the window
    int pl = k.pad, pr = k.pad, pt = k.pad, pb = k.pad, wtail = 0, htail = 0;
    if (k.pad_mode == 0)
    {
        int tw = (in.w + pl + pr - k.kernel) % k.stride, th = (in.h + pt + pb - k.kernel) % k.stride;
        wtail = tw ? k.stride - tw : 0;
        htail = th ? k.stride - th : 0;
    }
    else if (k.pad_mode >= 2)
    {
        int wpad = k.kernel + (in.w - 1) / k.stride * k.stride - in.w;
        int hpad = k.kernel + (in.h - 1) / k.stride * k.stride - in.h;
        pl = pr = pt = pb = 0;
        if (wpad > 0)
        {
            pl = k.pad_mode == 2 ? wpad / 2 : wpad - wpad / 2;
            pr = wpad - pl;
        }
        if (hpad > 0)
        {
            pt = k.pad_mode == 2 ? hpad / 2 : hpad - hpad / 2;
            pb = hpad - pt;
        }
    }
    const int wp = in.w + pl + pr + wtail, hp = in.h + pt + pb + htail;
    const int outw = (wp - k.kernel) / k.stride + 1, outh = (hp - k.kernel) / k.stride + 1;
    const float border = k.type == 0 ? -FLT_MAX : 0.f;
    // averaging region without the given pads and the tail
    const int cx0 = k.pad_mode >= 2 ? 0 : k.pad, cx1 = wp - (k.pad_mode >= 2 ? 0 : k.pad) - wtail;
    const int cy0 = k.pad_mode >= 2 ? 0 : k.pad, cy1 = hp - (k.pad_mode >= 2 ? 0 : k.pad) - htail;
    Tensor out = t3(outw, outh, in.c);
    for (int q = 0; q < in.c; q++)
        for (int oy = 0; oy < outh; oy++)
            for (int ox = 0; ox < outw; ox++)
            {
                double s = 0;
                float m = -FLT_MAX;
                int count = 0;
                for (int ky = 0; ky < k.kernel; ky++)
                    for (int kx = 0; kx < k.kernel; kx++)
                    {
                        int px = ox * k.stride + kx, py = oy * k.stride + ky;
                        int ix = px - pl, iy = py - pt;
                        float v = (ix >= 0 && ix < in.w && iy >= 0 && iy < in.h) ? in.at(ix, iy, 0, q) : border;
                        s += v;
                        m = std::max(m, v);
                        if (px >= cx0 && px < cx1 && py >= cy0 && py < cy1)
                            count++;
                    }
                float r = k.type == 0 ? m : k.include_pad ? (float)(s / (k.kernel * k.kernel)) : (float)(s / count);
                out.at(ox, oy, 0, q) = r;
            }
    return out;
}

class PoolingTest : public DeviceTableTest
{
protected:
    static ncnn::ParamDict params(const PoolCase& k)
    {
        ncnn::ParamDict pd;
        pd.set(0, k.type);
        pd.set(1, k.kernel);
        pd.set(2, k.stride);
        pd.set(3, k.pad);
        pd.set(4, k.global);
        pd.set(5, k.pad_mode);
        pd.set(6, k.include_pad);
        pd.set(7, k.adaptive);
        pd.set(8, k.out_w);
        pd.set(18, k.out_h);
        return pd;
    }
};

TEST_F(PoolingTest, MatchesReference)
{
    // Windowed pooling to rows of 16 or more takes a vec4 form, reading
    // through a texel buffer where the input fits one; the rest the general form.
    const PoolCase cases[] = {
        // w   h  c type k s pad mode glob incl adapt ow oh
        {66, 34, 2, 0, 2, 2, 0, 1, 0, 0, 0, 0, 0, "TST"},   // the networks' max 2x2 s2 valid
        {130, 130, 4, 0, 2, 2, 0, 1, 0, 0, 0, 0, 0, "TSS"}, // input above 65536
        {36, 6, 2, 1, 3, 2, 1, 0, 0, 0, 0, 0, 0, "TST"},    // full mode with tail, average, pads not counted
        {36, 6, 2, 1, 3, 2, 1, 0, 0, 1, 0, 0, 0, "TST"},    // pads counted
        {36, 7, 2, 1, 3, 2, 0, 2, 0, 0, 0, 0, 0, "TST"},    // same upper
        {36, 7, 2, 0, 3, 2, 0, 3, 0, 0, 0, 0, 0, "TST"},    // same lower, max
        {16, 12, 3, 0, 2, 2, 0, 1, 0, 0, 0, 0, 0, "GGG"},
        {7, 5, 2, 0, 3, 2, 1, 0, 0, 0, 0, 0, 0, "GGG"},  // full mode with tail
        {7, 5, 2, 1, 3, 2, 1, 0, 0, 0, 0, 0, 0, "GGG"},  // average, pads not counted
        {7, 5, 2, 1, 3, 2, 1, 0, 0, 1, 0, 0, 0, "GGG"},  // average, pads counted
        {8, 7, 2, 1, 3, 2, 0, 2, 0, 0, 0, 0, 0, "GGG"},  // same upper, pads counted by the quirk
        {8, 7, 2, 0, 3, 2, 0, 3, 0, 0, 0, 0, 0, "GGG"},  // same lower
        {9, 6, 4, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, "GGG"},  // global max
        {9, 6, 4, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, "GGG"},  // global average
        {9, 7, 2, 1, 0, 1, 0, 0, 0, 0, 1, 4, 3, "GGG"},  // adaptive average
        {9, 7, 2, 0, 0, 1, 0, 0, 0, 0, 1, 2, 5, "GGG"},  // adaptive max
    };
    unsigned seed = 40;
    for (const PoolCase& k : cases)
    {
        Tensor in = random_tensor(t3(k.w, k.h, k.c), seed++);
        expect_on_devices<ncnn::Pooling>(k.forms, "Pooling", params(k), {}, {in}, pooling_ref(in, k), 1e-5f,
                                         "pooling case " + std::to_string(&k - cases));
    }
}

TEST_F(PoolingTest, WindowsBeyondWhatOneInvocationMayLoopOver)
{
    // lavapipe ends an invocation's loops after 65,535 iterations in all:
    // larger windows are shared by the invocations of a work group, and rows
    // of windows too large for 16 an invocation take the general form
    const PoolCase cases[] = {
        // w   h  c type k s pad mode glob incl adapt ow oh
        {300, 300, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, "W"},     // global average over 90,000
        {300, 300, 2, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, "W"},     // global max
        {300, 300, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 1, "W"},     // adaptive to 1 x 1
        {260, 260, 1, 1, 260, 1, 0, 1, 0, 0, 0, 0, 0, "W"},   // one window of 260 x 260
        {250, 250, 1, 1, 260, 20, 5, 0, 0, 0, 0, 0, 0, "W"},  // padded windows, full mode, pads not counted
        {85, 70, 1, 1, 70, 1, 0, 1, 0, 0, 0, 0, 0, "G"},      // 16 windows of 70 x 70 in a row
        {9, 6, 2, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, "G"},         // a small plane stays in one invocation
    };
    unsigned seed = 70;
    for (const PoolCase& k : cases)
    {
        // rising along the plane, so that a window cut short is seen
        Tensor in = random_tensor(t3(k.w, k.h, k.c), seed++, 0.f, 1.f);
        for (size_t i = 0; i < in.v.size(); i++)
            in.v[i] += 2.f * (float)(i % ((size_t)k.w * k.h)) / ((float)k.w * k.h);
        expect_on_devices<ncnn::Pooling>(k.forms, "Pooling", params(k), {}, {in}, pooling_ref(in, k), 1e-5f,
                                         "pooling case " + std::to_string(&k - cases));
    }
}

TEST_F(PoolingTest, TakesAnotherFormWhereVec4PipelinesAreMissing)
{
    const PoolCase k = {66, 34, 2, 0, 2, 2, 0, 1, 0, 0, 0, 0, 0, ""};
    Tensor in = random_tensor(t3(k.w, k.h, k.c), 60);
    expect_without_vec4_pipelines<ncnn::Pooling>(
        [](ncnn::Pooling* p, bool texel) {
            ncnn::Pipeline** vec4 = texel ? p->pipeline_pooling_vec4_texel : p->pipeline_pooling_vec4;
            return std::vector<ncnn::Pipeline**>{&vec4[0], &vec4[1]};
        },
        "Pooling", params(k), {in}, pooling_ref(in, k), 1e-5f, "pooling");
}

TEST_F(PoolingTest, AdaptiveWindowsBeyondThe32BitRangeAreRefused)
{
    // window bounds of 50,000 columns to 49,999 would need products past 2^31
    const PoolCase cases[] = {
        {50000, 1, 1, 1, 0, 1, 0, 0, 0, 0, 1, 49999, 1, ""},
        {1, 50000, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 49999, ""},
    };
    for (const PoolCase& k : cases)
    {
        std::vector<Tensor> out;
        testing::internal::CaptureStderr();
        EXPECT_NE(run("Pooling", params(k), {}, {t3(k.w, k.h, k.c)}, out), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("beyond the supported range"), std::string::npos);
    }
}

} // namespace
