// Convolution on the GPU against a direct CPU convolution, in every form the
// layer can take.
#include "convolution_support.h"

#include "gpu.h"
#include "layer/convolution.h"
#include "layer/convolution_direct.h"
#include "layer/convolution_form.h"

#include <math.h>
#include <string.h>

namespace {

// Where a case runs: a device, and whether on the reference shader.
struct Variant
{
    const DeviceCase& device;
    bool reference;
};

const Variant kTuned = {kLavapipe, false};
const Variant kReference = {kLavapipe, true};
const Variant kNoSubgroup = {kNoSubgroups, false};
const Variant kNoTexel = {kNoTexelBuffers, false};

class ConvolutionTest : public LayerTest
{
protected:
    // Every case on each of the variants.
    template<size_t N>
    void check_all(const ConvCase (&cases)[N], std::initializer_list<Variant> variants)
    {
        for (const Variant& v : variants)
        {
            DeviceScope scope(*this, v.device);
            opt.use_reference_convolution = v.reference;
            unsigned seed = 1;
            for (const ConvCase& k : cases)
                check(k, seed += 3, std::string(v.device.name) + (v.reference ? ", reference" : ""));
            opt.use_reference_convolution = false;
        }
    }

    void check(const ConvCase& k, unsigned seed, const std::string& where)
    {
        const int wsize = k.outc * k.c * k.kernel * k.kernel;
        Tensor in = random_tensor(t3(k.w, k.h, k.c), seed);
        ncnn::Mat weight = random_mat(wsize, seed + 1);
        ncnn::Mat bias = random_mat(k.outc, seed + 2);
        std::vector<float> wv((const float*)weight, (const float*)weight + wsize);
        std::vector<float> bv((const float*)bias, (const float*)bias + k.outc);
        expect_tensor_near(run1("Convolution", conv_params(k), conv_weights(k, weight, bias), {in}), conv_ref(from_mat(to_mat(in)), wv, bv, k), 1e-4f, describe(k, where));
    }
};

TEST_F(ConvolutionTest, MatchesReference)
{
    const ConvCase cases[] = {
        // w   h   c outc  k  s  d  pad   value bias act
        {13, 11, 3, 8, 7, 1, 1, -233, 0.f, 1, 2},
        {17, 9, 5, 6, 3, 2, 1, -233, 0.f, 1, 2},
        {16, 10, 5, 6, 3, 2, 1, -233, 0.f, 1, 0},
        {10, 7, 4, 5, 3, 1, 1, -233, 0.f, 1, 1},
        {9, 5, 6, 3, 1, 1, 1, 0, 0.f, 1, 0},
        {9, 6, 4, 3, 1, 2, 1, -233, 0.f, 0, 0},
        {6, 5, 3, 4, 3, 1, 1, 1, 0.f, 0, 1},
        {8, 8, 2, 3, 3, 1, 1, 0, 0.f, 1, 0},
        {9, 9, 2, 2, 3, 1, 2, 2, 0.f, 1, 0},
        {7, 6, 2, 3, 3, 2, 1, -234, 0.f, 1, 0},
        {5, 4, 2, 2, 3, 1, 1, 2, 0.5f, 0, 0},
        {33, 19, 9, 17, 3, 1, 1, -233, 0.f, 1, 2},
        {19, 21, 3, 32, 7, 1, 1, -233, 0.f, 1, 2},
    };
    check_all(cases, {kTuned, kReference});
}

// Shapes that reach each blocking and input form of the tuned path: several
// channel blocks with a ragged last one, rows that end inside a pixel block,
// stride 2 over 8 channels, kernels whose weights a subgroup fetches row by
// row (7 x 7, 5 x 5 over 8 channels), dilation with stride, inputs read in
// place (1 x 1, no pad, width a multiple of the pixel block), a padded copy
// with a pad value, and rows wide enough for blocks of 4 channels that read
// half of each 8-channel weight pack. Weights shared by subgroup shuffles or
// fetched by every lane, read through texel or storage buffers.
TEST_F(ConvolutionTest, BlockingsAndInputFormsMatchReference)
{
    const ConvCase cases[] = {
        // w   h   c outc  k  s  d  pad   value bias act
        {16, 5, 9, 6, 1, 1, 1, 0, 0.f, 1, 0},
        {32, 3, 17, 20, 1, 1, 1, 0, 0.f, 0, 1},
        {40, 38, 12, 36, 3, 1, 1, -233, 0.f, 1, 2},
        {23, 13, 7, 9, 3, 2, 1, -233, 0.f, 1, 1},
        {24, 17, 16, 16, 3, 2, 1, -233, 0.f, 1, 2},
        {21, 19, 5, 12, 7, 2, 1, -233, 0.f, 1, 0},
        {15, 12, 6, 11, 5, 1, 1, 2, 0.25f, 1, 0},
        {17, 16, 4, 10, 3, 2, 2, -234, 0.f, 0, 0},
        {38, 7, 32, 3, 7, 1, 1, -233, 0.f, 0, 0},
        {13, 9, 3, 5, 3, 1, 1, 1, -1.5f, 1, 0},
        {140, 3, 5, 12, 3, 1, 1, -233, 0.f, 1, 2},
        {135, 9, 3, 10, 7, 1, 1, -233, 0.f, 1, 0},
    };
    check_all(cases, {kTuned, kNoSubgroup, kNoTexel});
}

// More input channels than one dispatch sums: at least three chunks of them,
// the last ragged, the first starting from the biases and only the last
// applying the activation, weights shared by subgroup shuffles or not; a
// padded copy, also band by band of output rows, and a 1x1 input read in
// place; a 7 x 7 kernel, whose blocks read the longest rows. Whole numbers
// of both signs keep the sums exact.
TEST_F(ConvolutionTest, InputChannelsBeyondOneDispatchAreSummedInChunks)
{
    const ConvCase cases[] = {
        // w   h   c    outc  k  s  d  pad   value bias act
        {10, 6, 1200, 12, 3, 1, 1, -233, 0.f, 1, 2},
        {8, 2, 4500, 5, 1, 1, 1, 0, 0.f, 1, 1},
        {14, 3, 400, 5, 7, 1, 1, -233, 0.f, 1, 0},
    };
    for (const ConvCase& k : cases)
    {
        const Tensor in = random_integers(t3(k.w, k.h, k.c), 5, -2, 2);
        const Tensor weight = random_integers(t1(k.outc * k.c * k.kernel * k.kernel), 6, -2, 2);
        const Tensor bias = random_integers(t1(k.outc), 7, -50, 50);
        const Tensor want = conv_ref(in, weight.v, bias.v, k);
        for (const Variant& v : {kTuned, kReference, kNoSubgroup})
        {
            DeviceScope scope(*this, v.device);
            opt.use_reference_convolution = v.reference;
            ncnn::Convolution conv;
            ASSERT_EQ(conv.load_param(conv_params(k)), 0);
            const ncnn::ConvolutionForm form = ncnn::convolution_form(vkdev->info, conv, ncnn::ConvolutionInput(k.w, k.h, k.c), opt);
            for (bool banded : {false, true})
            {
                if (banded && !form.input_copied)
                    continue;
                const std::string what = describe(k, std::string(v.device.name) + (v.reference ? ", reference" : "") + (banded ? ", one output row a band" : ""));
                EXPECT_LT(2 * form.chunk_channels, k.c) << what;
                before_forward = [banded](ncnn::Layer* layer) {
                    if (banded)
                        static_cast<ncnn::Convolution*>(layer)->direct->max_workspace_bytes = 1;
                };
                expect_tensor_near(run1("Convolution", conv_params(k), conv_weights(k, to_flat_mat(weight), to_flat_mat(bias)), {in}), want, 0.f, what);
                before_forward = nullptr;
            }
        }
    }
}

// A kernel whose one input channel is more than an invocation may loop over
// is refused when the pipeline is made, on the tuned shaders and the
// reference.
TEST_F(ConvolutionTest, KernelsBeyondOneInvocationAreRefused)
{
    const ConvCase k = {256, 256, 1, 1, 256, 1, 1, 0, 0.f, 0, 0};
    for (bool reference : {false, true})
    {
        opt.use_reference_convolution = reference;
        ncnn::Convolution conv;
        conv.vkdev = vkdev;
        ASSERT_EQ(conv.load_param(conv_params(k)), 0);
        const char* what = reference ? "reference" : "tuned";
        EXPECT_EQ(ncnn::convolution_plan(vkdev->info, conv, opt).chunk_channels, 0) << what;
        EXPECT_NE(conv.create_pipeline(opt), 0) << what;
        conv.destroy_pipeline(opt);
    }
}

// Without a workspace allocator the padded copy of the input comes from the
// blob allocator.
TEST_F(ConvolutionTest, PaddedCopyWithoutAWorkspaceAllocator)
{
    opt.workspace_vkallocator = nullptr;
    const ConvCase cases[] = {
        {11, 6, 3, 5, 3, 1, 1, -233, 0.f, 1, 0},
    };
    check_all(cases, {kTuned, kNoTexel});
}

// Biases are read like the weights: through storage buffers where either does
// not fit the texel limit. 70,000 biases of a 1x1 layer on one channel do
// not, though its 17,500 vec4s of weights would.
TEST_F(ConvolutionTest, BiasesBeyondTheTexelLimitAreReadFromStorage)
{
    DeviceScope scope(*this, kSmallTexel);
    const ConvCase k = {4, 1, 1, 70000, 1, 1, 1, 0, 0.f, 1, 0};
    ncnn::Convolution conv;
    ASSERT_EQ(conv.load_param(conv_params(k)), 0);
    EXPECT_EQ(ncnn::convolution_plan(vkdev->info, conv, opt).direct_weights, ncnn::CONVOLUTION_READ_STORAGE);
    check(k, 3, kSmallTexel.name);
}

// More pixel blocks than a dispatch row holds: the blocks continue in a
// second row of work groups.
TEST_F(ConvolutionTest, LargeOutputSpansSeveralDispatchRows)
{
    const ConvCase cases[] = {
        {512, 1100, 1, 2, 3, 1, 1, -233, 0.f, 1, 0},
    };
    check_all(cases, {kTuned});
}

// Inputs whose padded copy exceeds the workspace budget are copied and
// convolved band by band of output rows: the same results bit for bit as from
// one whole copy, and beside the input the blob allocator holds no more than
// the output and the budget (or one band's rows where those exceed it).
// Bands with top, bottom or no padding rows, a ragged last band, stride 2,
// dilation with a pad value, and a budget below one band's rows.
TEST_F(ConvolutionTest, BandsOfOutputRowsStayWithinTheWorkspaceBudget)
{
    struct BandCase
    {
        ConvCase k;
        int budget_rows; // padded rows of every channel the budget holds
    };
    const BandCase cases[] = {
        // w   h   c outc  k  s  d  pad   value bias act   rows
        {{40, 31, 6, 10, 3, 1, 1, -233, 0.f, 1, 2}, 5},
        {{37, 45, 5, 12, 3, 2, 1, -233, 0.f, 1, 0}, 6},
        {{30, 26, 3, 9, 5, 1, 2, 4, 0.5f, 0, 1}, 12},
        {{22, 18, 4, 6, 7, 1, 1, 0, 0.f, 1, 0}, 3},
    };
    for (const BandCase& b : cases)
    {
        const ConvCase& k = b.k;
        const std::string what = describe(k, "banded");
        const int wsize = k.outc * k.c * k.kernel * k.kernel;
        const Tensor in = random_tensor(t3(k.w, k.h, k.c), 41);
        const ncnn::Mat weight = random_mat(wsize, 42);
        const ncnn::Mat bias = random_mat(k.outc, 43);

        ncnn::Convolution conv;
        conv.vkdev = vkdev;
        ASSERT_EQ(conv.load_param(conv_params(k)), 0) << what;
        const ncnn::ConvolutionForm form = ncnn::convolution_form(vkdev->info, conv, ncnn::ConvolutionInput(k.w, k.h, k.c), opt);
        ASSERT_EQ(form.algorithm, ncnn::CONVOLUTION_DIRECT) << what;
        ASSERT_TRUE(form.input_copied) << what;
        std::vector<ncnn::Mat> w = conv_weights(k, weight, bias);
        w.push_back(ncnn::Mat());
        ASSERT_EQ(conv.load_model(ncnn::ModelBinFromMatArray(w.data())), 0) << what;
        ASSERT_EQ(conv.create_pipeline(opt), 0) << what;
        {
            ncnn::VkTransfer transfer(vkdev);
            ASSERT_EQ(conv.upload_model(transfer, opt), 0) << what;
            ASSERT_EQ(transfer.submit_and_wait(), 0) << what;
        }
        ASSERT_NE(conv.direct, nullptr);
        ncnn::ConvolutionGeometry g;
        ASSERT_EQ(conv.geometry(k.w, k.h, g), 0) << what;

        // the padded copy's rows as the form reads them: whole vec4 texels
        // covering the pixel blocks of a row
        const int pixel_block = form.pixel_block;
        const int need_w = ((g.outw + pixel_block - 1) / pixel_block * pixel_block - 1) * k.stride + k.dilation * (k.kernel - 1) + 1;
        const size_t row_bytes = (size_t)(need_w + 3) / 4 * 16 * k.c;
        const int kext = k.dilation * (k.kernel - 1) + 1;
        const size_t band_bytes = (size_t)kext * row_bytes;
        const size_t whole_bytes = (size_t)((g.outh - 1) * k.stride + kext) * row_bytes;
        const size_t budget = (size_t)b.budget_rows * row_bytes;

        ncnn::Mat out[2];
        for (int banded = 0; banded < 2; banded++)
        {
            conv.direct->max_workspace_bytes = banded ? budget : (size_t)1 << 40;
            ncnn::VkCompute cmd(vkdev);
            ncnn::VkMat in_gpu, out_gpu;
            cmd.record_clone(to_mat(in), in_gpu, opt);
            const size_t before = ncnn::testing::blob_bytes_in_use(blob);
            ncnn::testing::reset_peak_bytes(blob);
            ASSERT_EQ(conv.forward(in_gpu, out_gpu, cmd, opt), 0) << what;
            const size_t held = ncnn::testing::blob_peak_bytes(blob) - before;
            cmd.record_clone(out_gpu, out[banded], opt);
            ASSERT_EQ(cmd.submit_and_wait(), 0) << what;
            if (banded)
            {
                const size_t out_bytes = out_gpu.total() * 4;
                EXPECT_LE(held, out_bytes + std::max(budget, band_bytes) + 512) << what;
                EXPECT_LT(held, out_bytes + whole_bytes) << what << ": no less than one whole copy";
            }
        }
        ASSERT_EQ(out[0].total(), out[1].total()) << what;
        EXPECT_EQ(memcmp(out[0].data, out[1].data, out[0].total() * 4), 0) << what << ": bands differ from one whole copy";
        expect_tensor_near(from_mat(out[1]), conv_ref(in, std::vector<float>((const float*)weight, (const float*)weight + wsize), std::vector<float>((const float*)bias, (const float*)bias + k.outc), k), 1e-4f, what);
        conv.destroy_pipeline(opt);
    }
}

} // namespace
