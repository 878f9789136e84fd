// The embedded networks loaded by ncnn and run on the GPU: exact consumption of
// every blob, the shapes the engine relies on, and every network's output against
// the CPU model on small inputs.
#include "EmbeddedNetworks.h"
#include "NetworkModel.h"

#include "command.h"
#include "datareader.h"
#include "gpu.h"
#include "layer.h"
#include "layer/reshape.h"
#include "mat.h"
#include "net.h"

#include <gtest/gtest.h>

#include "file_bytes.h"
#include "gpu_allocators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using netmodel::Planar;

// Reads from a byte range, copying only, and remembers how much was asked for
// beyond its end.
class BoundedReader : public ncnn::DataReader {
public:
    // DataReader's read is const, so the counters are mutable; used never passes size, so size -
    // used cannot wrap.
    BoundedReader(const unsigned char* data, size_t size) : data(data), size(size) {}
    size_t read(void* buf, size_t n) const override
    {
        const size_t take = std::min(n, size - used);
        std::memcpy(buf, data + used, take);
        used += take;
        // Example: size 10, used 8, n 4 gives take 2 and shortfall 2.
        shortfall += n - take;
        return take;
    }
    const unsigned char* data;
    size_t size;
    mutable size_t used = 0, shortfall = 0;
};

// Stands in for a layer and counts its runs.
class ForwardSpy : public ncnn::Layer {
public:
    ForwardSpy()
    {
        // With one_blob_only, ncnn calls the single-blob overloads below; support_vulkan keeps the
        // layer on the GPU path, so the spy runs where the Permute would.
        one_blob_only = true;
        support_vulkan = true;
    }
    int forward(const ncnn::Mat& bottom, ncnn::Mat& top, const ncnn::Option&) const override
    {
        ++runs;
        // Passes its input on as output, so the network still yields a blob.
        top = bottom;
        return 0;
    }
    int forward(const ncnn::VkMat& bottom, ncnn::VkMat& top, ncnn::VkCompute&, const ncnn::Option&) const override
    {
        ++runs;
        top = bottom;
        return 0;
    }
    mutable int runs = 0;
};

Planar random(int w, int h, int c, unsigned seed, float lo, float hi)
{
    // A fixed seed gives the same tensor on every run, filled in data order.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    Planar p(w, h, c);
    for (float& v : p.data)
        v = dist(rng);
    return p;
}

ncnn::Mat toMat(const Planar& p)
{
    // ncnn may pad each channel to its cstep, so channels are copied one at a time instead of with
    // one memcpy.
    ncnn::Mat m(p.w, p.h, p.c);
    for (int c = 0; c < p.c; ++c)
        std::memcpy(m.channel(c).data, p.data.data() + size_t(c) * p.w * p.h, sizeof(float) * p.w * p.h);
    return m;
}

// Planar copy of a downloaded blob of any rank and element pack (1-D and 2-D blobs
// become one channel).
Planar toPlanar(const ncnn::Mat& m)
{
    // With elempack ep, each stored channel interleaves ep logical channels: channel c is pack c /
    // ep, lane c % ep. Example, ep 4 and c 6: element i is d[1 · cstep · 4 + i · 4 + 2]; cstep
    // counts packed elements, hence the factor ep.
    const int ep = m.elempack;
    const float* d = static_cast<const float*>(m.data);
    if (m.dims == 3) {
        Planar p(m.w, m.h, m.c * ep);
        for (int c = 0; c < p.c; ++c)
            for (int i = 0; i < m.w * m.h; ++i)
                p.data[size_t(c) * m.w * m.h + i] = d[(c / ep) * m.cstep * ep + size_t(i) * ep + c % ep];
        return p;
    }
    if (m.dims == 2) {
        // 2-D blobs pack their rows the same way: row r is packed row r / ep, lane r % ep.
        Planar p(m.w, m.h * ep, 1);
        for (int r = 0; r < p.h; ++r)
            for (int x = 0; x < m.w; ++x)
                p.data[size_t(r) * m.w + x] = d[(size_t(r / ep) * m.w + x) * ep + r % ep];
        return p;
    }
    // 1-D blobs are read as w · ep consecutive floats.
    Planar p(m.w * ep, 1, 1);
    std::copy(d, d + p.w, p.data.begin());
    return p;
}

void expectNear(const Planar& gpu, const Planar& model, float tolerance, const char* what)
{
    // The shape ASSERTs return before the loop, so it never indexes past the smaller tensor.
    ASSERT_EQ(gpu.w, model.w) << what;
    ASSERT_EQ(gpu.h, model.h) << what;
    ASSERT_EQ(gpu.c, model.c) << what;
    size_t bad = 0;
    for (size_t i = 0; i < model.data.size(); ++i)
        if (!(std::fabs(gpu.data[i] - model.data[i]) <= tolerance) && bad++ < 5)
            ADD_FAILURE() << what << " element " << i << ": GPU " << gpu.data[i] << ", model " << model.data[i];
    EXPECT_EQ(bad, 0u) << what;
}

class NetworkOnGpu : public ::testing::Test, protected GpuAllocators {
protected:
    // One ncnn GPU instance serves the whole suite.
    static void SetUpTestSuite() { ncnn::create_gpu_instance(); }
    static void TearDownTestSuite() { ncnn::destroy_gpu_instance(); }

    void SetUp() override
    {
        if (ncnn::get_gpu_count() == 0)
            GTEST_SKIP() << "no Vulkan device";
        acquire_allocators(ncnn::get_gpu_device(0));
    }

    void TearDown() override { reclaim_allocators(); }

    // A network with the engine's options on GPU 0, its definition loaded.
    static std::unique_ptr<ncnn::Net> definedNet(const char* text)
    {
        auto net = std::make_unique<ncnn::Net>();
        // Options are first reset to ncnn's defaults; with fp16 and int8 off, the GPU computes in
        // 32-bit floats, which the small tolerances against the float model rely on.
        net->opt = ncnn::Option();
        net->opt.use_vulkan_compute = true;
        net->opt.use_fp16_packed = net->opt.use_fp16_storage = net->opt.use_fp16_arithmetic = false;
        net->opt.use_int8_inference = net->opt.use_int8_storage = net->opt.use_int8_arithmetic = false;
        net->set_vulkan_device(0);
        EXPECT_EQ(net->load_param_mem(text), 0);
        return net;
    }

    // Loads the weights and checks that ncnn takes exactly the blob's bytes.
    static std::unique_ptr<ncnn::Net> loadedNet(const char* text, const unsigned char* data, size_t size)
    {
        auto net = definedNet(text);
        // used == size means ncnn read every byte; shortfall 0 means it never asked for more than
        // the blob holds.
        BoundedReader reader(data, size);
        EXPECT_EQ(net->load_model(reader), 0);
        EXPECT_EQ(reader.used, size) << "bytes left over";
        EXPECT_EQ(reader.shortfall, 0u) << "bytes missing";
        return net;
    }

    // Uploads the inputs, extracts the outputs and downloads them in one submission.
    std::vector<ncnn::Mat> run(ncnn::Net& net, const std::vector<std::pair<const char*, ncnn::Mat>>& inputs,
                            const std::vector<const char*>& outputs)
    {
        // Uploads, the network's work and the downloads are recorded into one command buffer and
        // run by submit_and_wait; the host Mats hold their data only after that call returns.
        ncnn::VkCompute cmd(vkdev);
        std::vector<ncnn::VkMat> gpuInputs(inputs.size()), gpuOutputs(outputs.size());
        for (size_t i = 0; i < inputs.size(); ++i)
            cmd.record_clone(inputs[i].second, gpuInputs[i], opt);
        std::vector<ncnn::Mat> host(outputs.size());
        {
            ncnn::Extractor ex = net.create_extractor();
            ex.set_blob_vkallocator(blob);
            ex.set_workspace_vkallocator(blob);
            ex.set_staging_vkallocator(staging);
            for (size_t i = 0; i < inputs.size(); ++i)
                EXPECT_EQ(ex.input(inputs[i].first, gpuInputs[i]), 0) << inputs[i].first;
            for (size_t i = 0; i < outputs.size(); ++i)
                EXPECT_EQ(ex.extract(outputs[i], gpuOutputs[i], cmd), 0) << outputs[i];
        }
        for (size_t i = 0; i < outputs.size(); ++i)
            cmd.record_clone(gpuOutputs[i], host[i], opt);
        EXPECT_EQ(cmd.submit_and_wait(), 0);
        for (size_t i = 0; i < outputs.size(); ++i)
            EXPECT_FALSE(host[i].empty()) << outputs[i];
        return host;
    }

    Planar runOne(ncnn::Net& net, const std::vector<std::pair<const char*, ncnn::Mat>>& inputs, const char* output)
    {
        const ncnn::Mat m = run(net, inputs, {output}).at(0);
        // An empty Planar on a failed extraction lets expectNear's shape ASSERTs fail instead of
        // reading the empty Mat.
        return m.empty() ? Planar() : toPlanar(m);
    }

    void expectEncoderFeatures(int w, int h);

    // The definition fixes the tile reshape at 288 × 192; here it is set to the tile's feature
    // size, a quarter of the tile (16 × 8 gives 4 × 2). The ASSERT only returns from this helper,
    // so the calling test goes on.
    static void setTileReshape(ncnn::Net& mtx, int w, int h)
    {
        auto* reshape = dynamic_cast<ncnn::Reshape*>(mtx.mutable_layers().at(8));
        ASSERT_NE(reshape, nullptr);
        reshape->w = w;
        reshape->h = h;
    }

};

// Only the fields needed to load a network, taken from the same symbols as the other test's table.
struct Blob {
    const char* stem;
    const char* text;
    const unsigned char* data;
    unsigned size;
};

const Blob kBlobs[] = {
    {"wbCartTemp", wbCart_param, g_CART_NET_Data, g_CART_NET_Size},
    {"vggR3", vggR3_param, g_VGG_R3_Data, g_VGG_R3_Size},
    {"mtxR3", mtxR3_param, g_MTX_R3_Data, g_MTX_R3_Size},
    {"mtxTmR3", mtxTmR3_param, g_MTXTM_R3_Data, g_MTXTM_R3_Size},
    {"decR3", decR3_param, g_DEC_R3_Data, g_DEC_R3_Size},
};

TEST_F(NetworkOnGpu, EveryBlobIsConsumedExactly)
{
    for (const Blob& b : kBlobs) {
        SCOPED_TRACE(b.stem);
        // The blob must load with nothing left over and nothing missing.
        loadedNet(b.text, b.data, b.size);
        // One word short: ncnn must refuse it.
        auto net = definedNet(b.text);
        BoundedReader shortReader(b.data, b.size - 4);
        EXPECT_NE(net->load_model(shortReader), 0);
    }
    const std::string win = readFile(std::string(TAVELO_NETWORK_DIR) + "/wbCartTemp_win.bin");
    // The Windows blob is consumed exactly under the same definition.
    loadedNet(wbCart_param, reinterpret_cast<const unsigned char*>(win.data()), win.size());
}

TEST_F(NetworkOnGpu, DirectoryFormLoads)
{
    for (const Blob& b : kBlobs) {
        const std::string base = std::string(TAVELO_NETWORK_DIR) + "/" + b.stem;
        ncnn::Net net;
        // Loaded from the directory files through ncnn's file-path loaders, with default options
        // apart from Vulkan.
        net.opt.use_vulkan_compute = true;
        net.set_vulkan_device(0);
        EXPECT_EQ(net.load_param((base + ".param").c_str()), 0) << b.stem;
        EXPECT_EQ(net.load_model((base + ".bin").c_str()), 0) << b.stem;
    }
}

TEST_F(NetworkOnGpu, CartoonMatchesModelWithoutRunningThePermute)
{
    const char* raw = "generator/Conv_9/Conv2D_raw_output___4:0";
    auto net = loadedNet(wbCart_param, g_CART_NET_Data, g_CART_NET_Size);
    std::vector<ncnn::Layer*>& layers = net->mutable_layers();
    // The spy takes the Permute's type, name, bottoms and tops, so the graph wiring is unchanged;
    // the real layer's pipeline is destroyed before the layer is deleted.
    ASSERT_EQ(layers.at(33)->type, "Permute");
    auto* spy = new ForwardSpy;
    spy->type = layers[33]->type;
    spy->name = layers[33]->name;
    spy->bottoms = layers[33]->bottoms;
    spy->tops = layers[33]->tops;
    spy->vkdev = layers[33]->vkdev;
    layers[33]->destroy_pipeline(net->opt);
    delete layers[33];
    layers[33] = spy;

    const Planar input = random(64, 48, 3, 11, -6.f, 6.f);  // blobs above 65536 elements
    expectNear(runOne(*net, {{"input", toMat(input)}}, raw), netmodel::cartoon(input), 1e-4f, "cartoon");
    // Extracting the raw blob must not run the Permute, since ncnn computes only the layers the
    // requested blob depends on.
    EXPECT_EQ(spy->runs, 0);
    run(*net, {{"input", toMat(input)}}, {"output"});  // the spy does see a run when asked for
    EXPECT_EQ(spy->runs, 1);
}

TEST_F(NetworkOnGpu, WindowsCartoonMatchesModel)
{
    const std::string win = readFile(std::string(TAVELO_NETWORK_DIR) + "/wbCartTemp_win.bin");
    auto net = loadedNet(wbCart_param, reinterpret_cast<const unsigned char*>(win.data()), win.size());
    const Planar input = random(8, 8, 3, 12, -6.f, 6.f);
    expectNear(runOne(*net, {{"input", toMat(input)}}, "generator/Conv_9/Conv2D_raw_output___4:0"),
               netmodel::cartoon(input, netmodel::CartoonWeights::Windows), 1e-4f, "cartoon (Windows)");
}

void NetworkOnGpu::expectEncoderFeatures(int w, int h)
{
    auto net = loadedNet(vggR3_param, g_VGG_R3_Data, g_VGG_R3_Size);
    // The seed depends on the size, so each call gets a different input.
    const Planar input = random(w, h, 3, unsigned(w + h), 0.f, 1.5f);
    const ncnn::Mat out = run(*net, {{"vggIn", toMat(input)}}, {"vggOut"}).at(0);
    EXPECT_EQ(out.dims, 3);
    EXPECT_EQ(out.w, w / 4);
    EXPECT_EQ(out.h, h / 4);
    // The GPU may pack channels, so channels times elempack must give 256.
    EXPECT_EQ(out.c * out.elempack, 256);
    expectNear(toPlanar(out), netmodel::encoder(input), 2e-2f, "encoder");
}

TEST_F(NetworkOnGpu, EncoderGivesQuarterSizeFeatures)
{
    expectEncoderFeatures(64, 64);
    expectEncoderFeatures(24, 16);
}

// The style square the engine encodes on every frame; the one large case.
TEST_F(NetworkOnGpu, EncoderOnTheStyleSquare)
{
    expectEncoderFeatures(256, 256);
}

TEST_F(NetworkOnGpu, StatisticsHaveTheirShapesAndMatchModel)
{
    auto net = loadedNet(mtxTmR3_param, g_MTXTM_R3_Data, g_MTXTM_R3_Size);
    // cf and sf differ in size; only their channel means matter.
    const Planar cf = random(6, 5, 256, 21, 0.f, 1500.f), sf = random(4, 4, 256, 22, 0.f, 1500.f);
    const std::vector<ncnn::Mat> out = run(*net, {{"cf", toMat(cf)}, {"sf", toMat(sf)}}, {"cm", "sm", "tx"});
    for (int i : {0, 1}) {  // 1 x 1 x 256
        EXPECT_EQ(out[i].dims, 3);
        EXPECT_EQ(out[i].w, 1);
        EXPECT_EQ(out[i].h, 1);
        EXPECT_EQ(out[i].c * out[i].elempack, 256);
    }
    // tx comes out as a 2-D 32 × 32 blob, its rows possibly packed.
    EXPECT_EQ(out[2].dims, 2);
    EXPECT_EQ(out[2].w, 32);
    EXPECT_EQ(out[2].h * out[2].elempack, 32);
    const netmodel::Statistics s = netmodel::transformMatrices(cf, sf);
    // The model's vectors are given the shapes toPlanar produces: 1 × 1 × 256 for the 3-D means,
    // 32 × 32 × 1 for the 2-D matrix.
    Planar cm(1, 1, 256), sm(1, 1, 256), tx(32, 32, 1);
    cm.data = s.cm;
    sm.data = s.sm;
    tx.data = s.tx;
    expectNear(toPlanar(out[0]), cm, 1e-2f, "cm");
    expectNear(toPlanar(out[1]), sm, 1e-2f, "sm");
    expectNear(toPlanar(out[2]), tx, 1e-5f, "tx");
}

TEST_F(NetworkOnGpu, FeatureTransformMatchesModelForAnyMatrix)
{
    auto net = loadedNet(mtxR3_param, g_MTX_R3_Data, g_MTX_R3_Size);
    // The reshape is set to cf's 5 × 3 before running.
    setTileReshape(*net, 5, 3);
    const Planar cf = random(5, 3, 256, 31, 0.f, 1500.f);
    const Planar cm = random(1, 1, 256, 32, 0.f, 1500.f), sm = random(1, 1, 256, 33, 0.f, 1500.f);
    // A random tx checks that the network applies any matrix, not only the model's product of two
    // row swaps.
    const Planar tx = random(32, 32, 1, 34, -1.f, 1.f);
    ncnn::Mat txMat(32, 32);
    // A 2-D Mat has no per-channel padding, so one memcpy fills all 32 rows.
    std::memcpy(txMat.data, tx.data.data(), sizeof(float) * 32 * 32);
    expectNear(runOne(*net, {{"cf", toMat(cf)}, {"cm", toMat(cm)}, {"sm", toMat(sm)}, {"tx", txMat}}, "mtxOut"),
               netmodel::featureTransform(cf, cm.data, sm.data, tx.data), 2e-2f, "mtxOut");
}

TEST_F(NetworkOnGpu, DecoderMatchesModel)
{
    auto net = loadedNet(decR3_param, g_DEC_R3_Data, g_DEC_R3_Size);
    // Negative values reach the decoder's relu on both the colour channels and channel 3.
    const Planar features = random(4, 3, 256, 41, -200.f, 2000.f);
    expectNear(runOne(*net, {{"decIn", toMat(features)}}, "decOut"), netmodel::decoder(features), 1e-4f, "decOut");
}

// The engine's order: encoder on the squares, statistics, then encoder, transform
// and decoder on a tile.
TEST_F(NetworkOnGpu, StyleChainMatchesModel)
{
    auto vgg = loadedNet(vggR3_param, g_VGG_R3_Data, g_VGG_R3_Size);
    auto tm = loadedNet(mtxTmR3_param, g_MTXTM_R3_Data, g_MTXTM_R3_Size);
    auto mtx = loadedNet(mtxR3_param, g_MTX_R3_Data, g_MTX_R3_Size);
    auto dec = loadedNet(decR3_param, g_DEC_R3_Data, g_DEC_R3_Size);
    // The 16 × 8 tile gives 4 × 2 features, the size set on the reshape below.
    const Planar tile = random(16, 8, 3, 51, 0.f, 1.2f), content = random(16, 16, 3, 52, 0.f, 1.2f),
                 style = random(8, 8, 3, 53, 0.f, 1.2f);
    const Planar cf = runOne(*vgg, {{"vggIn", toMat(content)}}, "vggOut");
    const Planar sf = runOne(*vgg, {{"vggIn", toMat(style)}}, "vggOut");
    // The statistics stay as downloaded Mats and are fed straight to the feature transform's
    // inputs.
    const std::vector<ncnn::Mat> stats = run(*tm, {{"cf", toMat(cf)}, {"sf", toMat(sf)}}, {"cm", "sm", "tx"});
    const Planar tileFeatures = runOne(*vgg, {{"vggIn", toMat(tile)}}, "vggOut");
    setTileReshape(*mtx, tile.w / 4, tile.h / 4);
    const Planar transformed = runOne(
        *mtx, {{"cf", toMat(tileFeatures)}, {"cm", stats[0]}, {"sm", stats[1]}, {"tx", stats[2]}}, "mtxOut");
    const Planar out = runOne(*dec, {{"decIn", toMat(transformed)}}, "decOut");
    expectNear(out, netmodel::styleTile(tile, content, style), 1e-4f, "style tile");
}

}  // namespace
