// Winograd convolution F(2x2, 3x3) on the GPU against an exact (double) direct
// convolution, within the rounding bound of the algorithm.
//
// The bound is a first-order running error analysis of the shader's arithmetic,
// evaluated in double for every output (u = 2^-24): the input patch and the
// weights are exact fp32 values; the transformed weights G g G^T carry one
// rounding (u |U|); each addition of two values in the input transform adds u
// times its result, each sum of three in the output transform 2u times the sum
// of the magnitudes (whatever order the shader compiler picks); the product over
// channels adds, per channel, u times the product and u times the running sum;
// bias and activation one rounding each, and one more for the reference's own
// rounding to float. For every case the bound itself stays below 1e-4 of the
// output's range.
#include "layer_fixture.h"

#include "layer/convolution.h"
#include "layer/convolution_winograd.h"
#include "testing.h"

#include <math.h>

#include <algorithm>

namespace {

const double kUnitRoundoff = 1.0 / (1 << 24);

// A value and the bound of its accumulated rounding error.
struct Tracked
{
    double v = 0.0;
    double e = 0.0;
};

Tracked add(Tracked x, Tracked y)
{
    Tracked r;
    r.v = x.v + y.v;
    r.e = x.e + y.e + kUnitRoundoff * fabs(r.v);
    return r;
}

Tracked sub(Tracked x, Tracked y)
{
    y.v = -y.v;
    return add(x, y);
}

// x + y + z in any order
Tracked sum3(Tracked x, Tracked y, Tracked z)
{
    Tracked r;
    r.v = x.v + y.v + z.v;
    r.e = x.e + y.e + z.e + 2 * kUnitRoundoff * (fabs(x.v) + fabs(y.v) + fabs(z.v));
    return r;
}

// B^T on one line of 4, in the shader's order of operations.
void input_line(Tracked* d)
{
    const Tracked r[4] = {sub(d[0], d[2]), add(d[1], d[2]), sub(d[2], d[1]), sub(d[1], d[3])};
    std::copy(r, r + 4, d);
}

// A^T on one line of 4: 2 results.
void output_line(const Tracked* v, Tracked* y)
{
    Tracked minus2 = v[2], minus3 = v[3];
    minus2.v = -minus2.v;
    minus3.v = -minus3.v;
    y[0] = sum3(v[0], v[1], v[2]);
    y[1] = sum3(v[1], minus2, minus3);
}

struct WinogradCase
{
    int w, h, c, outc;
    int pads[4]; // left, right, top, bottom
    float pad_value;
    int bias;
    int activation;   // 0 none, 1 relu, 2 leaky 0.2
    size_t workspace; // bytes per transformed-tile tensor, 0 for the default
};

struct Expected
{
    Tensor out;   // exact result, rounded to float
    Tensor bound; // error bound of the Winograd evaluation
    double model_deviation = 0; // largest |Winograd in double - direct|: checks the model's matrices
};

// Exact direct convolution and the rounding bound of F(2, 3), both in double.
Expected reference(const Tensor& in, const std::vector<float>& weight, const std::vector<float>& bias, const WinogradCase& k)
{
    const int m = 2, a = 4;
    const int outw = in.w + k.pads[0] + k.pads[1] - 2, outh = in.h + k.pads[2] + k.pads[3] - 2;
    auto value = [&](int q, int y, int x) -> double {
        const int iy = y - k.pads[2], ix = x - k.pads[0];
        return ix >= 0 && ix < in.w && iy >= 0 && iy < in.h ? in.at(ix, iy, 0, q) : k.pad_value;
    };
    const double g[4][3] = {{1, 0, 0}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {0, 0, 1}};

    Expected r;
    r.out = t3(outw, outh, k.outc);
    r.bound = t3(outw, outh, k.outc);
    std::vector<Tracked> v((size_t)in.c * a * a);
    for (int ty = 0; ty * m < outh; ty++)
        for (int tx = 0; tx * m < outw; tx++)
        {
            // transformed patches of every channel
            for (int q = 0; q < in.c; q++)
            {
                Tracked* d = &v[(size_t)q * a * a];
                for (int i = 0; i < a; i++)
                    for (int j = 0; j < a; j++)
                        d[i * a + j].v = value(q, ty * m + i, tx * m + j), d[i * a + j].e = 0;
                Tracked line[4];
                for (int s = 0; s < a; s++)
                {
                    for (int i = 0; i < a; i++)
                        line[i] = d[i * a + s];
                    input_line(line);
                    for (int i = 0; i < a; i++)
                        d[i * a + s] = line[i];
                }
                for (int i = 0; i < a; i++)
                    input_line(d + i * a);
            }
            for (int oc = 0; oc < k.outc; oc++)
            {
                Tracked prod[16];
                for (int q = 0; q < in.c; q++)
                {
                    const float* kw = &weight[((size_t)oc * in.c + q) * 9];
                    for (int i = 0; i < a; i++)
                        for (int j = 0; j < a; j++)
                        {
                            double u = 0;
                            for (int y = 0; y < 3; y++)
                                for (int x = 0; x < 3; x++)
                                    u += g[i][y] * kw[y * 3 + x] * g[j][x];
                            const Tracked& t = v[(size_t)q * a * a + i * a + j];
                            Tracked& s = prod[i * a + j];
                            const double p = u * t.v;
                            s.v += p;
                            s.e += fabs(u) * (t.e + kUnitRoundoff * fabs(t.v)) + kUnitRoundoff * (fabs(p) + fabs(s.v));
                        }
                }
                Tracked half[2][4];
                for (int s = 0; s < a; s++)
                {
                    Tracked line[4], y[2];
                    for (int i = 0; i < a; i++)
                        line[i] = prod[i * a + s];
                    output_line(line, y);
                    for (int i = 0; i < m; i++)
                        half[i][s] = y[i];
                }
                for (int i = 0; i < m; i++)
                {
                    Tracked y[2];
                    output_line(half[i], y);
                    for (int j = 0; j < m; j++)
                    {
                        const int ox = tx * m + j, oy = ty * m + i;
                        if (ox >= outw || oy >= outh)
                            continue;
                        double exact = k.bias ? bias[oc] : 0.0;
                        for (int q = 0; q < in.c; q++)
                            for (int ky = 0; ky < 3; ky++)
                                for (int kx = 0; kx < 3; kx++)
                                    exact += value(q, oy + ky, ox + kx) * weight[((size_t)oc * in.c + q) * 9 + ky * 3 + kx];
                        Tracked out = y[j];
                        if (k.bias)
                            out = add(out, Tracked{bias[oc], 0.0});
                        r.model_deviation = std::max(r.model_deviation, fabs(out.v - exact));
                        if (k.activation == 1)
                            exact = std::max(exact, 0.0);
                        if (k.activation == 2 && exact < 0)
                            exact *= 0.2f;
                        out.e += 2 * kUnitRoundoff * fabs(exact);
                        r.out.at(ox, oy, 0, oc) = (float)exact;
                        r.bound.at(ox, oy, 0, oc) = (float)out.e;
                    }
                }
            }
        }
    return r;
}

ncnn::ParamDict params(const WinogradCase& k)
{
    ncnn::ParamDict pd;
    pd.set(0, k.outc);
    pd.set(1, 3);
    pd.set(4, k.pads[0]);
    pd.set(15, k.pads[1]);
    pd.set(14, k.pads[2]);
    pd.set(16, k.pads[3]);
    pd.set(18, k.pad_value);
    pd.set(5, k.bias);
    pd.set(6, k.outc * k.c * 9);
    pd.set(9, k.activation);
    ncnn::Mat slope(1);
    ((float*)slope.data)[0] = 0.2f;
    pd.set(10, slope);
    return pd;
}

class ConvolutionWinogradTest : public LayerTest
{
protected:
    // The case's layer run through ConvolutionWinograd alone, reading through
    // texel buffers (with or without weights shared by shuffles) or storage buffers.
    Tensor run_winograd(const WinogradCase& k, bool texel, bool shuffles, const Tensor& in, const ncnn::Mat& weight, const ncnn::Mat& bias)
    {
        ncnn::Convolution conv;
        conv.vkdev = vkdev;
        std::vector<ncnn::Mat> weights = {weight, bias, ncnn::Mat()};
        if (conv.load_param(params(k)) != 0 || conv.load_model(ncnn::ModelBinFromMatArray(weights.data())) != 0)
            return Tensor();
        ncnn::ConvolutionWinograd wino(conv, shuffles);
        wino.texel_reads = texel;
        if (k.workspace)
            wino.max_workspace_bytes = k.workspace;
        EXPECT_EQ(wino.create_pipeline(opt), 0);
        {
            ncnn::VkTransfer transfer(vkdev);
            EXPECT_EQ(wino.upload_model(transfer, opt), 0);
            EXPECT_EQ(transfer.submit_and_wait(), 0);
        }
        ncnn::ConvolutionGeometry g;
        EXPECT_EQ(conv.geometry(in.w, in.h, g), 0);
        ncnn::VkCompute cmd(vkdev);
        ncnn::VkMat in_gpu, out_gpu;
        cmd.record_clone(to_mat(in), in_gpu, opt);
        out_gpu.create(g.outw, g.outh, k.outc, 4u, opt.blob_vkallocator);
        EXPECT_EQ(wino.forward(in_gpu, out_gpu, g, cmd, opt), 0);
        ncnn::Mat out;
        cmd.record_clone(out_gpu, out, opt);
        EXPECT_EQ(cmd.submit_and_wait(), 0);
        return from_mat(out);
    }

    static void expect_within_bound(const Tensor& got, const Expected& want, const std::string& what)
    {
        ASSERT_EQ(got.w, want.out.w) << what;
        ASSERT_EQ(got.h, want.out.h) << what;
        ASSERT_EQ(got.c, want.out.c) << what;
        const auto range = std::minmax_element(want.out.v.begin(), want.out.v.end());
        const double span = *range.second - *range.first;
        const double largest_bound = *std::max_element(want.bound.v.begin(), want.bound.v.end());
        EXPECT_LE(want.model_deviation, 1e-9 * span) << what;
        EXPECT_LE(largest_bound, 1e-4 * span) << what;
        size_t bad = 0;
        for (size_t i = 0; i < got.v.size(); i++)
        {
            if (!(fabs((double)got.v[i] - want.out.v[i]) <= want.bound.v[i]) && bad++ < 4)
                ADD_FAILURE() << what << ": element " << i << " is " << got.v[i] << ", want " << want.out.v[i] << " within " << want.bound.v[i];
        }
        EXPECT_EQ(bad, 0u) << what;
    }

    void check(const WinogradCase& k, unsigned seed)
    {
        const Tensor in = random_tensor(t3(k.w, k.h, k.c), seed);
        const ncnn::Mat weight = random_mat(k.outc * k.c * 9, seed + 1);
        const ncnn::Mat bias = random_mat(k.outc, seed + 2);
        const std::vector<float> wv((const float*)weight, (const float*)weight + k.outc * k.c * 9);
        const std::vector<float> bv((const float*)bias, (const float*)bias + k.outc);
        const std::string what = std::to_string(k.w) + "x" + std::to_string(k.h) + "x" + std::to_string(k.c) + " -> " + std::to_string(k.outc);
        const Expected want = reference(in, wv, bv, k);
        expect_within_bound(run_winograd(k, true, true, in, weight, bias), want, what + ", texel buffers, shuffles");
        expect_within_bound(run_winograd(k, true, false, in, weight, bias), want, what + ", texel buffers");
        expect_within_bound(run_winograd(k, false, false, in, weight, bias), want, what + ", storage buffers");
    }
};

TEST_F(ConvolutionWinogradTest, MatchesDirectWithinRoundingBound)
{
    const WinogradCase cases[] = {
        // w   h   c  outc  pads (l r t b)  value  bias act workspace
        // same padding, width and height not multiples of the tile, channels not multiples of 4
        {13, 11, 5, 6, {1, 1, 1, 1}, 0.f, 1, 2, 0},
        // an input padded beforehand (reflect), no padding of its own; outputs past one block of 16
        {12, 9, 8, 20, {0, 0, 0, 0}, 0.f, 0, 1, 0},
        // uneven pads with a pad value
        {9, 10, 3, 5, {2, 1, 0, 1}, -0.75f, 1, 0, 0},
        // several bands of tile rows, the last one short
        {19, 23, 7, 9, {1, 1, 1, 1}, 0.f, 1, 1, 4096},
        // long sums over channels, as in the networks
        {20, 18, 64, 33, {1, 1, 1, 1}, 0.f, 1, 2, 0},
        {10, 9, 256, 8, {1, 1, 1, 1}, 0.f, 1, 2, 0},
    };
    unsigned seed = 11;
    for (const WinogradCase& k : cases)
        check(k, seed += 3);
}

// Convolution takes this way for 3x3 stride-1 layers in the automatic choice
// (for a shape where it is the faster one) and never on the baseline path.
TEST_F(ConvolutionWinogradTest, ConvolutionUsesItOnlyInTheAutomaticChoice)
{
    const WinogradCase k = {16, 16, 64, 128, {1, 1, 1, 1}, 0.f, 1, 2, 0};
    const Tensor in = random_tensor(t3(k.w, k.h, k.c), 5);
    const ncnn::Mat weight = random_mat(k.outc * k.c * 9, 6);
    const ncnn::Mat bias = random_mat(k.outc, 7);
    const std::vector<float> wv((const float*)weight, (const float*)weight + k.outc * k.c * 9);
    const std::vector<float> bv((const float*)bias, (const float*)bias + k.outc);

    for (ncnn::testing::ConvolutionPath path : {ncnn::testing::CONVOLUTION_AUTO, ncnn::testing::CONVOLUTION_BASELINE})
    {
        ncnn::testing::set_convolution_path(path);
        ncnn::Convolution conv;
        conv.vkdev = vkdev;
        ASSERT_EQ(conv.load_param(params(k)), 0);
        std::vector<ncnn::Mat> weights = {weight, bias, ncnn::Mat()};
        ASSERT_EQ(conv.load_model(ncnn::ModelBinFromMatArray(weights.data())), 0);
        ASSERT_EQ(conv.create_pipeline(opt), 0);
        ncnn::VkTransfer transfer(vkdev);
        ASSERT_EQ(conv.upload_model(transfer, opt), 0);
        ASSERT_EQ(transfer.submit_and_wait(), 0);
        const bool automatic = path == ncnn::testing::CONVOLUTION_AUTO;
        ASSERT_EQ(conv.winograd != nullptr, automatic);
        ncnn::ConvolutionGeometry g;
        ASSERT_EQ(conv.geometry(k.w, k.h, g), 0);
        if (automatic)
        {
            EXPECT_TRUE(conv.winograd->preferred(g));
        }

        ncnn::VkCompute cmd(vkdev);
        ncnn::VkMat in_gpu, out_gpu;
        cmd.record_clone(to_mat(in), in_gpu, opt);
        ASSERT_EQ(conv.forward(in_gpu, out_gpu, cmd, opt), 0);
        ncnn::Mat out;
        cmd.record_clone(out_gpu, out, opt);
        ASSERT_EQ(cmd.submit_and_wait(), 0);
        if (automatic)
            expect_within_bound(from_mat(out), reference(in, wv, bv, k), "Convolution, automatic");
        conv.destroy_pipeline(opt);
    }
    ncnn::testing::set_convolution_path(ncnn::testing::CONVOLUTION_AUTO);
}

} // namespace
