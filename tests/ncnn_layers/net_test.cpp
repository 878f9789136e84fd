// A small net with GPU and CPU layers, loaded from memory and from files, run
// through the Extractor and compared with a CPU chain.
#include "layer_fixture.h"

#include "datareader.h"
#include "net.h"

#include <math.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

namespace {

// The layers after add, namely rows, mean, unsq and sub, compute the "minus the channel means"
// step of reference_chain. 6=108 equals OC*C*9 = 4*3*9, the weight count Model writes. The split1
// branch through "bad" and "tail" fails when run and yields the second output, "broken".
const char kParam[] =
    "7767517\n"
    "13 16\n"
    "Input       in      0 1 in\n"
    "Convolution conv1   1 1 in c1 0=4 1=3 4=-233 5=1 6=108 9=2 -23310=1,2.000000e-01\n"
    "Split       split1  1 3 c1 s1 s2 s3\n"
    "Pooling     pool    1 1 s1 p 0=0 1=2 2=2 5=1\n"
    "Interp      up      1 1 p u 0=1 1=2.000000e+00 2=2.000000e+00\n"
    "BinaryOp    add     2 1 u s2 a 0=0\n"
    "Split       split2  1 2 a a1 a2\n"
    "Reshape     rows    1 1 a1 r 0=-1 1=4\n"
    "Reduction   mean    1 1 r m 0=3 1=0 -23303=1,1 4=1 5=1\n"
    "ExpandDims  unsq    1 1 m e -23303=1,2\n"
    "BinaryOp    sub     2 1 a2 e out 0=1\n"
    "Reshape     bad     1 1 s3 b 0=7\n"
    "Split       tail    1 1 b broken\n";

// W and H are even, so 2x2 pooling followed by x2 upsampling returns exactly W x H.
const int W = 8, H = 6, C = 3, OC = 4;

// Builds the half bit pattern by hand: sign, exponent biased by 15, and a 10-bit mantissa. For
// -0.75: e = -1 and mant = (1.5 - 1) * 1024 = 512, giving 0x8000 | (14 << 10) | 512 = 0xBA00.
unsigned short half_of(float v)
{
    // v = k / 64 with |k| < 64: exact in half precision
    if (v == 0.f)
        return 0;
    unsigned short sign = v < 0 ? 0x8000 : 0;
    float a = fabsf(v);
    int e = (int)floor(log2(a));
    int mant = (int)lround((a / ldexp(1.0, e) - 1.0) * 1024);
    return (unsigned short)(sign | ((e + 15) << 10) | mant);
}

// The .bin holds the fp16 tag, 108 halves (216 bytes, already a multiple of 4, so no padding),
// then the four biases as raw floats with no tag.
struct Model
{
    std::vector<float> weight, bias;
    std::vector<unsigned char> bin;

    Model()
    {
        for (int i = 0; i < OC * C * 9; i++)
            weight.push_back((float)((i * 37 % 97) - 48) / 64.f);
        for (int i = 0; i < OC; i++)
            bias.push_back(0.25f * i - 0.5f);
        auto u32 = [&](unsigned int x) { for (int i = 0; i < 4; i++) bin.push_back((unsigned char)(x >> (8 * i))); };
        u32(0x01306B47);
        for (float w : weight)
        {
            unsigned short h = half_of(w);
            bin.push_back((unsigned char)h);
            bin.push_back((unsigned char)(h >> 8));
        }
        for (float b : bias)
        {
            unsigned int x;
            memcpy(&x, &b, 4);
            u32(x);
        }
    }
};

// conv 3x3 same + leaky, max 2x2, nearest x2, add, minus the channel means
Tensor reference_chain(const Tensor& in, const Model& m, Tensor* a_out)
{
    Tensor c1 = t3(W, H, OC);
    for (int oc = 0; oc < OC; oc++)
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
            {
                double s = m.bias[oc];
                for (int ic = 0; ic < C; ic++)
                    for (int ky = 0; ky < 3; ky++)
                        for (int kx = 0; kx < 3; kx++)
                        {
                            // Taps outside the image are skipped, which gives the zero-padded 3x3
                            // "same" convolution.
                            int ix = x + kx - 1, iy = y + ky - 1;
                            if (ix >= 0 && ix < W && iy >= 0 && iy < H)
                                s += in.at(ix, iy, 0, ic) * m.weight[((oc * C + ic) * 3 + ky) * 3 + kx];
                        }
                float v = (float)s;
                // Negative sums are scaled by 0.2, the slope given in the conv1 line.
                c1.at(x, y, 0, oc) = v > 0 ? v : v * 0.2f;
            }
    Tensor a = c1;
    for (int q = 0; q < OC; q++)
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
            {
                // px, py is the top-left corner of the pixel's 2x2 block. Max pooling and nearest
                // x2 upsampling together give every pixel its block's maximum, and px+1, py+1 stay
                // in range only because W and H are even.
                int px = x / 2 * 2, py = y / 2 * 2;
                float mx = std::max(std::max(c1.at(px, py, 0, q), c1.at(px + 1, py, 0, q)), std::max(c1.at(px, py + 1, 0, q), c1.at(px + 1, py + 1, 0, q)));
                a.at(x, y, 0, q) = mx + c1.at(x, y, 0, q);
            }
    *a_out = a;
    Tensor out = a;
    for (int q = 0; q < OC; q++)
    {
        double mean = 0;
        for (int i = 0; i < W * H; i++)
            mean += a.v[q * W * H + i];
        mean /= W * H;
        for (int i = 0; i < W * H; i++)
            out.v[q * W * H + i] = a.v[q * W * H + i] - (float)mean;
    }
    return out;
}

class NetTest : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        // A fixed seed makes input, and thus want and want_a, the same in every test.
        input = random_tensor(t3(W, H, C), 1200);
        want = reference_chain(input, model, &want_a);
    }

    void prepare(ncnn::Net& net)
    {
        net.opt.use_vulkan_compute = true;
        // fp16 storage and arithmetic are off so GPU results can be held to the float reference at
        // 1e-5.
        net.opt.use_fp16_packed = net.opt.use_fp16_storage = net.opt.use_fp16_arithmetic = false;
        net.set_vulkan_device(vkdev);
    }

    void load(ncnn::Net& net)
    {
        prepare(net);
        ASSERT_EQ(net.load_param_mem(kParam), 0);
        // The pointer form returns the bytes consumed, so equality shows the whole .bin was used.
        ASSERT_EQ(net.load_model(model.bin.data()), model.bin.size());
    }

    // input, then extract the named blobs in order into host tensors
    std::vector<int> extract(ncnn::Net& net, const std::vector<const char*>& names, std::vector<Tensor>& got)
    {
        // Uploads, extractions and downloads are all recorded into one command. The host Mats hold
        // data only after submit_and_wait.
        ncnn::VkCompute cmd(vkdev);
        ncnn::VkMat in_gpu;
        cmd.record_clone(to_mat(input), in_gpu, opt);
        ncnn::Extractor ex = net.create_extractor();
        ex.set_blob_vkallocator(blob);
        ex.set_workspace_vkallocator(blob);
        ex.set_staging_vkallocator(staging);
        EXPECT_EQ(ex.input("in", in_gpu), 0);
        std::vector<int> rets;
        std::vector<ncnn::VkMat> outs(names.size());
        for (size_t i = 0; i < names.size(); i++)
            rets.push_back(ex.extract(names[i], outs[i], cmd));
        std::vector<ncnn::Mat> host(names.size());
        for (size_t i = 0; i < names.size(); i++)
            if (!outs[i].empty())
                cmd.record_clone(outs[i], host[i], opt);
        EXPECT_EQ(cmd.submit_and_wait(), 0);
        got.clear();
        for (const ncnn::Mat& m : host)
            got.push_back(from_mat(m));
        return rets;
    }

    Model model;
    Tensor input, want, want_a;
};

TEST_F(NetTest, FromMemoryMatchesTheReferenceChain)
{
    ncnn::Net net;
    prepare(net);
    const unsigned char* p = (const unsigned char*)kParam;
    // Here the reader is given p alone, with no size, and takes the param text from it.
    ASSERT_EQ(net.load_param(ncnn::DataReaderFromMemory(p)), 0);
    EXPECT_EQ(net.load_model(model.bin.data()), model.bin.size());

    std::vector<Tensor> got;
    EXPECT_EQ(extract(net, {"out"}, got), std::vector<int>({0}));
    expect_tensor_near(got[0], want, 1e-5f, "out");

    // weights are loaded once per graph
    const unsigned char* bin = model.bin.data();
    testing::internal::CaptureStderr();
    // A second load_model on the same net returns -1 and reports "weights already loaded".
    EXPECT_EQ(net.load_model(ncnn::DataReaderFromMemory(bin, model.bin.size())), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("weights already loaded"), std::string::npos);
}

TEST_F(NetTest, FromFilesMatchesTheReferenceChain)
{
    char dir[] = "/tmp/ncnn_netXXXXXX";
    // mkdtemp creates a fresh directory for the two files, which are removed at the end.
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string param = std::string(dir) + "/n.param", bin = std::string(dir) + "/n.bin";
    FILE* f = fopen(param.c_str(), "wb");
    fputs(kParam, f);
    fclose(f);
    f = fopen(bin.c_str(), "wb");
    fwrite(model.bin.data(), 1, model.bin.size(), f);
    fclose(f);

    ncnn::Net net;
    prepare(net);
    EXPECT_EQ(net.load_param(param.c_str()), 0);
    // The path form returns 0 on success, not a byte count.
    EXPECT_EQ(net.load_model(bin.c_str()), 0);
    std::vector<Tensor> got;
    EXPECT_EQ(extract(net, {"out"}, got), std::vector<int>({0}));
    expect_tensor_near(got[0], want, 1e-5f, "out");

    unlink(param.c_str());
    unlink(bin.c_str());
    rmdir(dir);
}

TEST_F(NetTest, ExtractRunsOnlyTheAncestors)
{
    ncnn::Net net;
    load(net);

    // the failing branch "bad" is not an ancestor of "a" or "out"
    std::vector<Tensor> got;
    testing::internal::CaptureStderr();
    EXPECT_EQ(extract(net, {"a", "out", "out"}, got), std::vector<int>({0, 0, 0}));
    // Empty stderr shows that "bad" never ran while these blobs were made.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    expect_tensor_near(got[0], want_a, 1e-5f, "a");
    expect_tensor_near(got[1], want, 1e-5f, "out");
    expect_tensor_near(got[2], want, 1e-5f, "out again");

    // asking for the branch runs it, and its error comes back
    testing::internal::CaptureStderr();
    std::vector<int> rets = extract(net, {"broken"}, got);
    EXPECT_NE(rets[0], 0);
    // The Reshape failure appears as a nonzero return and a message naming the layer.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Reshape bad: cannot reshape"), std::string::npos);
}

TEST_F(NetTest, ConsumedIntermediatesAreGoneInLightMode)
{
    ncnn::Net net;
    load(net);
    // "out" consumes "a" and, through the chain, the input: "p" can no longer be made
    std::vector<Tensor> got;
    testing::internal::CaptureStderr();
    // "out" is made first. Asking afterwards for "p" needs the input again, which is no longer
    // there, so that extract fails with "input blob in not set".
    std::vector<int> rets = extract(net, {"out", "p"}, got);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rets[0], 0);
    EXPECT_NE(rets[1], 0);
    EXPECT_NE(err.find("input blob in not set"), std::string::npos) << err;
}

TEST_F(NetTest, UnknownNamesGiveHints)
{
    ncnn::Net net;
    load(net);

    ncnn::VkCompute cmd(vkdev);
    ncnn::Extractor ex = net.create_extractor();
    ex.set_blob_vkallocator(blob);
    ex.set_workspace_vkallocator(blob);
    ex.set_staging_vkallocator(staging);
    ncnn::VkMat m;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ex.input("nope", m), -1);
    EXPECT_EQ(ex.extract("nada", m, cmd), -1);
    // After a failed lookup, the hint lists the input blobs, and then the blobs that nothing
    // consumes: here "out" and "broken".
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "find_blob_index_by_name nope failed\n"
              "Try\n"
              "    ex.input(\"in\", in0);\n"
              "find_blob_index_by_name nada failed\n"
              "Try\n"
              "    ex.extract(\"out\", out0);\n"
              "    ex.extract(\"broken\", out1);\n");
    EXPECT_TRUE(m.empty());

    // no input given
    testing::internal::CaptureStderr();
    // Extracting without setting the input fails and names the missing input.
    EXPECT_NE(ex.extract("out", m, cmd), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("input blob in not set"), std::string::npos);
}

TEST_F(NetTest, NetWithoutWeightsDoesNotRun)
{
    ncnn::Net net;
    prepare(net);
    ASSERT_EQ(net.load_param_mem(kParam), 0);
    // Dropping the last 4 bytes removes the final bias float, so load_model fails and the net is
    // left not ready. extract then refuses to run it.
    std::vector<unsigned char> short_bin(model.bin.begin(), model.bin.end() - 4);
    const unsigned char* p = short_bin.data();
    testing::internal::CaptureStderr();
    EXPECT_EQ(net.load_model(ncnn::DataReaderFromMemory(p, short_bin.size())), -1);
    std::vector<Tensor> got;
    std::vector<int> rets = extract(net, {"out"}, got);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("network graph not ready"), std::string::npos);
    EXPECT_NE(rets[0], 0);
}

} // namespace
