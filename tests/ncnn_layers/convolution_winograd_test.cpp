// Winograd convolution F(2x2, 3x3) on the GPU within the rounding bound of
// the algorithm (winograd_bound.h), in each of its forms.
#include "convolution_support.h"
#include "winograd_bound.h"

#include "gpu.h"
#include "layer/convolution.h"
#include "layer/convolution_form.h"
#include "layer/convolution_winograd.h"

namespace {

using namespace winograd_bound;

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
    // The case's layer run through ConvolutionWinograd alone on the fixture's
    // device, in the form it takes there: all reads through texel buffers,
    // weights shared by subgroup shuffles or fetched by every lane, or all
    // reads through storage buffers.
    Tensor run_winograd(const WinogradCase& k, const Tensor& in, const ncnn::Mat& weight, const ncnn::Mat& bias)
    {
        ncnn::Convolution conv;
        conv.vkdev = vkdev;
        std::vector<ncnn::Mat> weights = {weight, bias, ncnn::Mat()};
        if (conv.load_param(params(k)) != 0 || conv.load_model(ncnn::ModelBinFromMatArray(weights.data())) != 0)
            return Tensor();
        const ncnn::ConvolutionPlan plan = ncnn::convolution_plan(vkdev->info, conv, opt);
        EXPECT_EQ(plan.winograd, ncnn::CONVOLUTION_WINOGRAD23);
        ncnn::ConvolutionForm form;
        form.algorithm = plan.winograd;
        form.input = form.workspace = vkdev->info.support_uniform_texel_buffer() ? ncnn::CONVOLUTION_READ_TEXEL : ncnn::CONVOLUTION_READ_STORAGE;
        form.weights = plan.winograd_weights;
        form.subgroup = plan.subgroup;
        form.out_block = plan.winograd_out_block;
        form.pixel_block = plan.winograd_tile_block;
        ncnn::ConvolutionWinograd wino(conv, plan);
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
        EXPECT_EQ(wino.forward(in_gpu, out_gpu, g, form, cmd, opt), 0);
        ncnn::Mat out;
        cmd.record_clone(out_gpu, out, opt);
        EXPECT_EQ(cmd.submit_and_wait(), 0);
        return from_mat(out);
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
        for (const DeviceCase* device : {&kLavapipe, &kNoSubgroups, &kNoTexelBuffers})
        {
            DeviceScope scope(*this, *device);
            expect_within_bound(run_winograd(k, in, weight, bias), want, what + ", " + device->name);
        }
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

// Convolution takes this way for a 3x3 stride-1 layer where it is the faster
// one, and not when the option asks for the reference shader.
TEST_F(ConvolutionWinogradTest, ConvolutionTakesItWhereTheFormSaysAndNotOnTheReference)
{
    const WinogradCase k = {16, 16, 64, 128, {1, 1, 1, 1}, 0.f, 1, 2, 0};
    const Tensor in = random_tensor(t3(k.w, k.h, k.c), 5);
    const ncnn::Mat weight = random_mat(k.outc * k.c * 9, 6);
    const ncnn::Mat bias = random_mat(k.outc, 7);
    const std::vector<float> wv((const float*)weight, (const float*)weight + k.outc * k.c * 9);
    const std::vector<float> bv((const float*)bias, (const float*)bias + k.outc);

    for (bool reference_shader : {false, true})
    {
        ncnn::Option o = opt;
        o.use_reference_convolution = reference_shader;
        ncnn::Convolution conv;
        conv.vkdev = vkdev;
        ASSERT_EQ(conv.load_param(params(k)), 0);
        std::vector<ncnn::Mat> weights = {weight, bias, ncnn::Mat()};
        ASSERT_EQ(conv.load_model(ncnn::ModelBinFromMatArray(weights.data())), 0);
        const ncnn::ConvolutionForm form = ncnn::convolution_form(vkdev->info, conv, ncnn::ConvolutionInput(k.w, k.h, k.c), o);
        EXPECT_EQ(form.algorithm, reference_shader ? ncnn::CONVOLUTION_REFERENCE : ncnn::CONVOLUTION_WINOGRAD23);
        ASSERT_EQ(conv.create_pipeline(o), 0);
        EXPECT_EQ(conv.winograd != nullptr, !reference_shader);
        ncnn::VkTransfer transfer(vkdev);
        ASSERT_EQ(conv.upload_model(transfer, o), 0);
        ASSERT_EQ(transfer.submit_and_wait(), 0);

        ncnn::VkCompute cmd(vkdev);
        ncnn::VkMat in_gpu, out_gpu;
        cmd.record_clone(to_mat(in), in_gpu, o);
        ASSERT_EQ(conv.forward(in_gpu, out_gpu, cmd, o), 0);
        ncnn::Mat out;
        cmd.record_clone(out_gpu, out, o);
        ASSERT_EQ(cmd.submit_and_wait(), 0);
        if (!reference_shader)
            expect_within_bound(from_mat(out), reference(in, wv, bv, k), "Convolution, Winograd");
        conv.destroy_pipeline(o);
    }
}

} // namespace
