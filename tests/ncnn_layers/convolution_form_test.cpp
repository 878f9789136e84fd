// The forms the convolutions of the five networks take on devices whose facts
// differ from lavapipe's (the table in convolution_support.h): chosen at the
// networks' shapes on a Cartoon tile, a Style Transfer tile and the Style
// Transfer statistics of a 1280x720 frame, and run at reduced sizes in the
// same forms against a CPU convolution (direct) or the rounding bound of the
// algorithm (Winograd).
#include "convolution_support.h"
#include "winograd_bound.h"

#include "GpuChoice.h"
#include "NetworkShapes.h"
#include "TileGeometry.h"
#include "gpu.h"
#include "layer/convolution.h"
#include "layer/convolution_form.h"
#include "layer/shader_registry.h"
#include "layer/vulkan_util.h"

#include <ctype.h>

#include <map>
#include <set>

namespace {

// lavapipe's memory figure: the engine's tiles and content square for it
const int kFigure = 1024;

bool operator==(const ncnn::ConvolutionForm& a, const ncnn::ConvolutionForm& b)
{
    return a.algorithm == b.algorithm && a.input == b.input && a.input_copied == b.input_copied && a.weights == b.weights
           && a.workspace == b.workspace && a.subgroup == b.subgroup && a.out_block == b.out_block && a.pixel_block == b.pixel_block
           && a.chunk_channels == b.chunk_channels;
}

std::string describe(const ncnn::ConvolutionForm& f)
{
    const char* algorithms[] = {"none", "reference", "direct", "winograd23"};
    auto read = [](ncnn::ConvolutionRead r) { return r == ncnn::CONVOLUTION_READ_TEXEL ? "texel" : "storage"; };
    return std::string(algorithms[f.algorithm]) + " " + std::to_string(f.out_block) + "x" + std::to_string(f.pixel_block) + ", input " + read(f.input)
           + (f.input_copied ? " (copied)" : "") + ", weights " + read(f.weights) + ", workspace " + read(f.workspace) + ", subgroup " + std::to_string(f.subgroup)
           + ", " + std::to_string(f.chunk_channels) + " channels a dispatch";
}

// One distinct convolution shape of the networks.
struct Shape
{
    std::string name;
    ConvolutionRun run;
};

// The networks' definitions, parsed only, and their convolution shapes.
struct Networks
{
    ParsedNetworks parsed;
    std::vector<Shape> shapes;

    Networks()
    {
        EXPECT_TRUE(parsed.ok());
        const StyleNetworks nets = parsed.networks();
        for (bool mode_cartoon : {true, false})
        {
            const TileRect t = interior_tile(mode_cartoon);
            add(mode_cartoon ? "cartoon tile" : "style tile", tileConvolutions(nets, mode_cartoon, t.inWidth, t.inHeight));
        }
        const int content = contentEdgeForFigure(kFigure) / 4;
        add("style statistics", convolutionRuns(*nets.mtxTm, {{"cf", {content, content, 256}}, {"sf", {64, 64, 256}}}));
    }

    // An interior tile of a 1280x720 frame in the mode.
    static TileRect interior_tile(bool mode_cartoon)
    {
        const int edge = tileEdge(kFigure, mode_cartoon);
        const TileGrid grid = tileGrid(1280, 720, tileLength(1280, edge), tileLength(720, edge), mode_cartoon, mode_cartoon ? 128 : 16);
        return tileRect(grid, 1, 1);
    }

    void add(const std::string& group, const std::vector<ConvolutionRun>& runs)
    {
        for (const ConvolutionRun& r : runs)
        {
            const ncnn::Convolution& l = *r.layer;
            const std::string name = group + " " + std::to_string(r.in.w) + "x" + std::to_string(r.in.h) + "x" + std::to_string(r.in.c) + " -> " + std::to_string(r.out.c) + " k" + std::to_string(l.kernel_w) + " s" + std::to_string(l.stride_w)
                                     + " pads " + std::to_string(r.pads[0]) + "." + std::to_string(r.pads[1]) + "." + std::to_string(r.pads[2]) + "." + std::to_string(r.pads[3]);
            bool seen = false;
            for (const Shape& s : shapes)
                seen = seen || s.name == name;
            if (!seen)
                shapes.push_back({name, r});
        }
    }
};

const Networks& networks()
{
    static const Networks n;
    return n;
}

const DeviceCase* const kDevices[] = {&kLavapipe, &kLargeStorage, &kNoTexelBuffers, &kNoSubgroups, &kSmallTexel};

class ConvolutionFormTest : public LayerTest
{
protected:
    // The form of every network shape on the fixture's device.
    std::vector<ncnn::ConvolutionForm> forms()
    {
        std::vector<ncnn::ConvolutionForm> f;
        for (const Shape& s : networks().shapes)
            f.push_back(ncnn::convolution_form(vkdev->info, *s.run.layer, ncnn::ConvolutionInput(s.run.in.w, s.run.in.h, s.run.in.c), opt));
        return f;
    }
};

// The reduced sizes below assume square kernels and the same pad on every side.
TEST_F(ConvolutionFormTest, NetworkShapesHaveSquareKernelsAndEvenPads)
{
    ASSERT_FALSE(networks().shapes.empty());
    for (const Shape& s : networks().shapes)
    {
        const ncnn::Convolution& l = *s.run.layer;
        EXPECT_EQ(l.kernel_w, l.kernel_h) << s.name;
        EXPECT_TRUE(l.pad_left == l.pad_right && l.pad_left == l.pad_top && l.pad_left == l.pad_bottom) << s.name;
    }
}

// Every device takes the tuned algorithms and blockings that lavapipe takes
// with the same sharing of weights (by subgroup shuffles where the device has
// them, none where it has not); only the reads follow its facts. Texel buffers
// where the device has them and the tensor fits: on lavapipe and on a device
// with lavapipe's texel limit and a 4 GiB storage range every tensor does.
TEST_F(ConvolutionFormTest, EveryDeviceTakesTheTunedFormsWithItsReads)
{
    const std::vector<ncnn::ConvolutionForm> shared = forms();
    opt.use_subgroup_ops = false;
    const std::vector<ncnn::ConvolutionForm> unshared = forms();
    opt.use_subgroup_ops = true;
    for (const DeviceCase* device : kDevices)
    {
        DeviceScope scope(*this, *device);
        const std::vector<ncnn::ConvolutionForm> on_device = forms();
        const std::vector<ncnn::ConvolutionForm>& on_lavapipe = device == &kNoSubgroups ? unshared : shared;
        for (size_t i = 0; i < on_device.size(); i++)
        {
            const ncnn::ConvolutionForm& f = on_device[i];
            const std::string what = std::string(device->name) + ", " + networks().shapes[i].name + ": " + describe(f);
            EXPECT_TRUE(f.algorithm == ncnn::CONVOLUTION_DIRECT || f.algorithm == ncnn::CONVOLUTION_WINOGRAD23) << what;
            EXPECT_EQ(f.algorithm, on_lavapipe[i].algorithm) << what;
            EXPECT_EQ(f.out_block, on_lavapipe[i].out_block) << what;
            EXPECT_EQ(f.pixel_block, on_lavapipe[i].pixel_block) << what;
            EXPECT_EQ(f.subgroup, device == &kNoSubgroups ? 0 : 8) << what;
            if (device == &kSmallTexel)
                continue;
            const ncnn::ConvolutionRead read = device == &kNoTexelBuffers ? ncnn::CONVOLUTION_READ_STORAGE : ncnn::CONVOLUTION_READ_TEXEL;
            EXPECT_EQ(f.input, read) << what;
            EXPECT_EQ(f.weights, read) << what;
            if (f.algorithm == ncnn::CONVOLUTION_WINOGRAD23)
            {
                EXPECT_EQ(f.workspace, read) << what;
            }
        }
    }
}

// With the engine's options (subgroup operations off) no layer shares weights
// by subgroup shuffles, on any device; and the shaders it then takes declare
// no subgroup operation.
TEST_F(ConvolutionFormTest, SubgroupOperationsOnlyWhereTheOptionAllowsThem)
{
    opt.use_subgroup_ops = false;
    for (const DeviceCase* device : kDevices)
    {
        DeviceScope scope(*this, *device);
        for (const Shape& s : networks().shapes)
        {
            EXPECT_EQ(ncnn::convolution_plan(vkdev->info, *s.run.layer, opt).subgroup, 0) << device->name << ", " << s.name;
            EXPECT_EQ(ncnn::convolution_form(vkdev->info, *s.run.layer, ncnn::ConvolutionInput(s.run.in.w, s.run.in.h, s.run.in.c), opt).subgroup, 0) << device->name << ", " << s.name;
        }
    }
    opt.use_cooperative_matrix = false;
    for (int i = 0; i < ncnn::layer_shader_count(); i++)
    {
        const std::string name = ncnn::layer_shader(i).name;
        if (name.rfind("convolution", 0) != 0 || name.find("_subgroup") != std::string::npos)
            continue;
        std::vector<uint32_t> spirv;
        ASSERT_EQ(ncnn::layer_shader_spirv(vkdev, name.c_str(), opt, spirv), 0) << name;
        // SPIR-V 1.0, which has no subgroup operations
        EXPECT_EQ(spirv[1], 0x00010000u) << name;
    }
}

// Every convolution of the networks sums all its input channels in one
// dispatch, on every device, with subgroup operations or without them
// (the engine's options) and on the reference shader.
TEST_F(ConvolutionFormTest, NetworkConvolutionsTakeOneChunk)
{
    struct Options
    {
        const char* name;
        bool subgroup_ops, reference;
    };
    const Options options[] = {{"subgroup operations", true, false}, {"the engine's options", false, false}, {"reference", false, true}};
    for (const DeviceCase* device : kDevices)
    {
        DeviceScope scope(*this, *device);
        for (const Options& o : options)
        {
            opt.use_subgroup_ops = o.subgroup_ops;
            opt.use_reference_convolution = o.reference;
            for (const Shape& s : networks().shapes)
            {
                const ncnn::ConvolutionForm f = ncnn::convolution_form(vkdev->info, *s.run.layer, ncnn::ConvolutionInput(s.run.in.w, s.run.in.h, s.run.in.c), opt);
                EXPECT_EQ(f.chunk_channels, s.run.in.c) << device->name << ", " << o.name << ", " << s.name << ": " << describe(f);
            }
        }
    }
}

// A Winograd product invocation loops over the input channels in groups of 4:
// a layer with more than an invocation may loop over takes the direct form,
// its channels in chunks, though a 4 GiB storage range holds its transformed
// weights (262,144 channels: 1 GiB).
TEST_F(ConvolutionFormTest, WinogradOnlyWhereItsProductLoopFits)
{
    DeviceScope scope(*this, kLargeStorage);
    for (int channels : {64, 262144})
    {
        const ConvCase k = {20, 20, channels, 64, 3, 1, 1, 0, 0.f, 1, 0};
        ncnn::Convolution conv;
        ASSERT_EQ(conv.load_param(conv_params(k)), 0);
        const ncnn::ConvolutionForm f = ncnn::convolution_form(vkdev->info, conv, ncnn::ConvolutionInput(k.w, k.h, k.c), opt);
        const std::string what = std::to_string(channels) + " channels: " + describe(f);
        EXPECT_EQ(f.algorithm, channels == 64 ? ncnn::CONVOLUTION_WINOGRAD23 : ncnn::CONVOLUTION_DIRECT) << what;
        EXPECT_EQ(ncnn::convolution_plan(vkdev->info, conv, opt).winograd, channels == 64 ? ncnn::CONVOLUTION_WINOGRAD23 : ncnn::CONVOLUTION_NONE) << what;
        EXPECT_GT(f.chunk_channels, 0) << what;
        EXPECT_LE(f.chunk_channels, channels) << what;
    }
}

// With a texel limit of 65536 (1 MB of vec4s) each tensor is read through a
// texel buffer where it fits and through a storage buffer where it does not.
TEST_F(ConvolutionFormTest, ReadsAreChosenPerTensorBelowTheTexelLimit)
{
    DeviceScope scope(*this, kSmallTexel);
    struct Expected
    {
        const char* shape;
        ncnn::ConvolutionAlgorithm algorithm;
        ncnn::ConvolutionRead input, weights, workspace;
    };
    const ncnn::ConvolutionRead T = ncnn::CONVOLUTION_READ_TEXEL, S = ncnn::CONVOLUTION_READ_STORAGE;
    const Expected expected[] = {
        // a padded copy, in bands that fit, of a large input; small weights
        {"cartoon tile 384x368x3 -> 32 k7 s1 pads 3.3.3.3", ncnn::CONVOLUTION_DIRECT, T, T, S},
        // 1.6 M input floats read as they are; 64 x 128 transformed weights fit, a row of tiles too
        {"style tile 82x78x64 -> 128 k3 s1 pads 0.0.0.0", ncnn::CONVOLUTION_WINOGRAD23, S, T, T},
        // 256 x 128 transformed weights do not
        {"style tile 42x40x256 -> 128 k3 s1 pads 0.0.0.0", ncnn::CONVOLUTION_WINOGRAD23, S, S, T},
        // nor a row of 90 tiles of 256 channels
        {"style statistics 180x180x256 -> 128 k3 s1 pads 1.1.1.1", ncnn::CONVOLUTION_WINOGRAD23, S, S, S},
        // an unpadded 1x1 input read in place: 160 x 152 x 3 floats fit
        {"style tile 160x152x3 -> 3 k1 s1 pads 0.0.0.0", ncnn::CONVOLUTION_DIRECT, T, T, S},
    };
    const std::vector<ncnn::ConvolutionForm> f = forms();
    for (const Expected& e : expected)
    {
        size_t i = 0;
        while (i < networks().shapes.size() && networks().shapes[i].name != e.shape)
            i++;
        ASSERT_LT(i, networks().shapes.size()) << e.shape;
        const std::string what = std::string(e.shape) + ": " + describe(f[i]);
        EXPECT_EQ(f[i].algorithm, e.algorithm) << what;
        EXPECT_EQ(f[i].input, e.input) << what;
        EXPECT_EQ(f[i].weights, e.weights) << what;
        if (e.algorithm == ncnn::CONVOLUTION_WINOGRAD23)
        {
            EXPECT_EQ(f[i].workspace, e.workspace) << what;
        }
    }
}

// Each device runs the forms it takes for the networks' shapes under the
// engine's options: every distinct
// form and kernel once, at the smallest of a few reduced sizes that takes the
// form of the full shape.
class ConvolutionFormGpuTest : public ConvolutionFormTest, public ::testing::WithParamInterface<const DeviceCase*>
{
};

TEST_P(ConvolutionFormGpuTest, OutputsStayWithinTheirBounds)
{
    const DeviceCase& device = *GetParam();
    DeviceScope scope(*this, device);
    // the engine's options
    opt.use_subgroup_ops = false;
    struct Run
    {
        ConvCase k;
        ncnn::ConvolutionForm form;
        std::string shape;
    };
    std::map<std::string, Run> runs;
    std::set<std::string> uncovered;
    for (const Shape& s : networks().shapes)
    {
        const ncnn::Convolution& l = *s.run.layer;
        const ncnn::ConvolutionForm full = ncnn::convolution_form(vkdev->info, l, ncnn::ConvolutionInput(s.run.in.w, s.run.in.h, s.run.in.c), opt);
        uncovered.insert(describe(full));
        // outputs of 16 and more a side, and rows over 128 wide
        const int sizes[][2] = {{16, 16}, {32, 32}, {136, 4}, {64, 64}};
        for (const auto& size : sizes)
        {
            const int kext = l.dilation_w * (l.kernel_w - 1) + 1;
            const int same = l.pad_left == -233 || l.pad_left == -234;
            const int w = same ? size[0] * l.stride_w : (size[0] - 1) * l.stride_w + kext - 2 * l.pad_left;
            const int h = same ? size[1] * l.stride_h : (size[1] - 1) * l.stride_h + kext - 2 * l.pad_top;
            if (!(ncnn::convolution_form(vkdev->info, l, ncnn::ConvolutionInput(w, h, s.run.in.c), opt) == full))
                continue;
            const ConvCase k = {w, h, s.run.in.c, l.num_output, l.kernel_w, l.stride_w, l.dilation_w, l.pad_left, 0.f, 1, 2};
            const std::string key = describe(full) + " k" + std::to_string(l.kernel_w) + " s" + std::to_string(l.stride_w);
            const double cost = (double)w * h * k.c * k.outc;
            auto it = runs.find(key);
            if (it == runs.end() || cost < (double)it->second.k.w * it->second.k.h * it->second.k.c * it->second.k.outc)
                runs[key] = {k, full, s.name};
            break;
        }
    }
    for (const auto& r : runs)
        uncovered.erase(describe(r.second.form));
    for (const std::string& form : uncovered)
        ADD_FAILURE() << device.name << ": no reduced size takes the form " << form;
    unsigned seed = 100;
    for (const auto& r : runs)
    {
        const ConvCase& k = r.second.k;
        const std::string what = describe(k, std::string(device.name) + ", " + r.first + " (as " + r.second.shape + ")");
        const Tensor in = random_tensor(t3(k.w, k.h, k.c), seed++);
        const ncnn::Mat weight = random_mat(k.outc * k.c * k.kernel * k.kernel, seed++);
        const ncnn::Mat bias = random_mat(k.outc, seed++);
        const std::vector<float> wv((const float*)weight, (const float*)weight + weight.w);
        const std::vector<float> bv((const float*)bias, (const float*)bias + k.outc);
        const Tensor got = run1("Convolution", conv_params(k), conv_weights(k, weight, bias), {in});
        if (r.second.form.algorithm == ncnn::CONVOLUTION_WINOGRAD23)
        {
            ncnn::Convolution conv;
            ASSERT_EQ(conv.load_param(conv_params(k)), 0);
            ncnn::ConvolutionGeometry g;
            ASSERT_EQ(conv.geometry(k.w, k.h, g), 0);
            const winograd_bound::WinogradCase wk = {k.w, k.h, k.c, k.outc, {g.pads[0], g.pads[1], g.pads[2], g.pads[3]}, k.pad_value, k.bias, k.activation, 0};
            winograd_bound::expect_within_bound(got, winograd_bound::reference(in, wv, bv, wk), what);
        }
        else
        {
            expect_tensor_near(got, conv_ref(in, wv, bv, k), 1e-4f, what);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, ConvolutionFormGpuTest, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<const DeviceCase*>& info) {
                             std::string name;
                             for (const char* c = info.param->name; *c; c++)
                                 name += isalnum((unsigned char)*c) ? *c : '_';
                             return name;
                         });

} // namespace
