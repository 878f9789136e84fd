// Loading .param and .bin: the graph that results and every way bad input is refused.
#include "datareader.h"
#include "net.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// A CPU-side net: loading only, no device needed.
struct CpuNet : ncnn::Net
{
    CpuNet()
    {
        // With Vulkan compute off, the tests can parse params and read weights without any GPU
        // device.
        opt.use_vulkan_compute = false;
    }
};

// Returns load_param_mem's result, and when err is given, the text printed to stderr, so callers
// can match the parser's message.
int load_text(ncnn::Net& net, const std::string& text, std::string* err = 0)
{
    testing::internal::CaptureStderr();
    int ret = net.load_param_mem(text.c_str());
    std::string e = testing::internal::GetCapturedStderr();
    if (err)
        *err = e;
    return ret;
}

// Blobs appear in this order: in, a, b, c, d, e. Split sends a to the convolution and b to the
// add, so the graph branches and joins again. The convolution declares 4 weights (6=4) plus a bias
// (5=1).
const char* const kGoodParam =
    "7767517\n"
    "5 6\n"
    "Input            in      0 1 in\n"
    "Split            split   1 2 in a b\n"
    "Convolution      conv    1 1 a c 0=2 1=1 5=1 6=4\n"
    "BinaryOp         add     2 1 c b d 0=0\n"
    "Reshape          flat    1 1 d e 0=-1\n";

TEST(NetLoad, GraphOfAGoodParam)
{
    CpuNet net;
    ASSERT_EQ(load_text(net, kGoodParam), 0);
    // Layers are indexed in file order and blobs in order of first appearance, which puts a at 1
    // and d at 4.
    ASSERT_EQ(net.layers().size(), 5u);
    ASSERT_EQ(net.blobs().size(), 6u);
    EXPECT_EQ(net.layers()[2]->type, "Convolution");
    EXPECT_EQ(net.layers()[2]->name, "conv");
    EXPECT_EQ(net.blobs()[1].name, "a");
    // A blob's producer and consumer are layer indices: a is written by split (1) and read by conv
    // (2). e has no consumer, which is why it is the only output name.
    EXPECT_EQ(net.blobs()[1].producer, 1);
    EXPECT_EQ(net.blobs()[1].consumer, 2);
    EXPECT_EQ(net.blobs()[5].consumer, -1);
    EXPECT_EQ(net.find_blob_index_by_name("d"), 4);
    ASSERT_EQ(net.input_names().size(), 1u);
    EXPECT_STREQ(net.input_names()[0], "in");
    ASSERT_EQ(net.output_names().size(), 1u);
    EXPECT_STREQ(net.output_names()[0], "e");

    // the weights: 4 fp32 behind a zero flag, then 2 bias values
    std::vector<unsigned char> bin(4 + 16 + 8, 0);
    const unsigned char* p = bin.data();
    testing::internal::CaptureStderr();
    EXPECT_EQ(net.load_model(p), bin.size());
    testing::internal::GetCapturedStderr();
}

TEST(NetLoad, BadParamTextIsRefused)
{
    struct Case
    {
        const char* what;
        std::string text;
        const char* message;
    };
    // The header declares 2 layers and 2 blobs, so each case's text supplies the second layer.
    const std::string header = "7767517\n2 2\nInput in 0 1 in\n";
    // In "fewer layers than declared", the text ends where the second layer's type is expected. In
    // "more blobs than declared", x and y go past the two declared blobs. In the overflow cases,
    // 65536 * 65536 = 2^32, and a pad of 2147483647 added to any width, both pass the int range.
    const Case cases[] = {
        {"empty", "", "parse magic failed"},
        {"wrong magic", "7767516\n1 1\nInput in 0 1 in\n", "param is too old, please regenerate"},
        {"garbled magic", "\x01\x02garbage", "parse magic failed"},
        {"no counts", "7767517\n", "parse layer_count or blob_count failed"},
        {"zero layers", "7767517\n0 1\n", "invalid layer_count or blob_count"},
        {"negative blobs", "7767517\n1 -1\n", "invalid layer_count or blob_count"},
        {"truncated layer", header + "ReLU", "parse layer_name failed"},
        {"fewer layers than declared", "7767517\n3 3\nInput in 0 1 in\n", "parse layer_type failed"},
        {"unknown type", header + "ReLU r 1 1 in out\n", "layer ReLU not exists or registered"},
        {"blob before it is produced", header + "Split s 1 1 nowhere out\n", "used by layer s before it is produced"},
        {"self reference", header + "BinaryOp b 2 1 in b_out b_out\n", "before it is produced"},
        {"more blobs than declared", header + "Split s 1 2 in x y\n", "more blobs than blob_count"},
        {"huge bottom count", header + "Split s 2000000000 1 in x\n", "invalid bottom_count or top_count"},
        {"negative top count", header + "Split s 1 -1 in\n", "invalid bottom_count or top_count"},
        {"missing blob name", header + "Split s 1 1", "parse bottom_name failed"},
        {"bad pair", header + "Convolution c 1 1 in x 40=1\n", "ParamDict load_param 1 c failed"},
        {"layer refuses params", header + "Convolution c 1 1 in x 0=0\n", "layer load_param 1 c failed"},
        {"wrong input count", header + "Convolution c 0 1 x 0=1 1=1 6=1\n", "has 0 inputs"},
        {"kernel product overflow", header + "Convolution c 1 1 in x 0=2 1=65536 11=65536 6=4\n", "layer load_param 1 c failed"},
        {"pooling pads out of range", header + "Pooling p 1 1 in x 1=2 3=2147483647\n", "layer load_param 1 p failed"},
        {"interp resize type", header + "Interp i 1 1 in x 0=7\n", "unsupported resize type 7"},
        {"reduction axes without fixbug0", header + "Reduction r 1 1 in x 1=0 -23303=1,1\n", "param is too old"},
    };
    for (const Case& c : cases)
    {
        CpuNet net;
        std::string err;
        // Every refusal returns -1 with the expected text on stderr and leaves the net with no
        // layers or blobs.
        EXPECT_EQ(load_text(net, c.text, &err), -1) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_TRUE(net.layers().empty()) << c.what;
        EXPECT_TRUE(net.blobs().empty()) << c.what;
    }
}

TEST(NetLoad, ShortOrMissingWeightsAreRefused)
{
    CpuNet net;
    ASSERT_EQ(load_text(net, kGoodParam), 0);

    // 4 + 16 + 8 bytes needed
    for (size_t size : {0u, 3u, 4u, 19u, 27u})
    {
        std::vector<unsigned char> bin(size, 0);
        const unsigned char* p = bin.data();
        ncnn::DataReaderFromMemory dr(p, bin.size());
        testing::internal::CaptureStderr();
        // The DataReader form returns 0 or -1 rather than a byte count.
        EXPECT_EQ(net.load_model(dr), -1) << size;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("layer load_model 2 conv failed"), std::string::npos) << err;
    }

    // a huge declared weight count with little data fails without allocating it
    CpuNet huge;
    // 2=2000000000 declares two billion weights for the inner product, and 64 bytes cannot hold
    // them.
    ASSERT_EQ(load_text(huge, "7767517\n2 2\nInput in 0 1 in\nInnerProduct fc 1 1 in out 0=1 2=2000000000\n"), 0);
    std::vector<unsigned char> bin(64, 0);
    const unsigned char* p = bin.data();
    ncnn::DataReaderFromMemory dr(p, bin.size());
    testing::internal::CaptureStderr();
    EXPECT_EQ(huge.load_model(dr), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("layer load_model 1 fc failed"), std::string::npos);

    CpuNet empty;
    testing::internal::CaptureStderr();
    // A net with no param loaded has no graph, so load_model fails with "network graph not ready".
    EXPECT_EQ(empty.load_model(dr), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("network graph not ready"), std::string::npos);
}

TEST(NetLoad, MissingFilesAreReported)
{
    CpuNet net;
    testing::internal::CaptureStderr();
    // Both paths fail at fopen, and each message includes the path.
    EXPECT_EQ(net.load_param("/nonexistent/x.param"), -1);
    EXPECT_EQ(net.load_model("/nonexistent/x.bin"), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("fopen /nonexistent/x.param failed"), std::string::npos);
    EXPECT_NE(err.find("fopen /nonexistent/x.bin failed"), std::string::npos);
}

TEST(NetLoad, ParamFromStdioMatchesMemory)
{
    char path[] = "/tmp/ncnn_layers_paramXXXXXX";
    // mkstemp replaces XXXXXX with a unique name and opens the file. fdopen wraps the descriptor
    // so fputs can write the text.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* fp = fdopen(fd, "wb");
    fputs(kGoodParam, fp);
    fclose(fp);

    CpuNet net;
    // Loading from a file must build the same graph as load_param_mem: five layers, with e at blob
    // index 5.
    EXPECT_EQ(net.load_param(path), 0);
    EXPECT_EQ(net.layers().size(), 5u);
    EXPECT_EQ(net.find_blob_index_by_name("e"), 5);
    unlink(path);
}

} // namespace
