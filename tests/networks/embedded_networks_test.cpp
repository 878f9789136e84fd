// The embedded networks without a GPU: symbols and sizes, strict reading of each
// definition, and the weight arrays each definition stores laid over its blob.
#include "NetworkDefinition.h"
#include "EmbeddedNetworks.h"

#include <gtest/gtest.h>

#include "file_bytes.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace {

// One row of the table below, in field order: the embedded symbols of a network (definition text
// and its length, blob start, end and size) next to the values the tests expect of them
// (definition length, blob length, blob count, layer names and types, input and output blob
// names). The stem also names the directory files and the test instance.
struct Network {
    const char* stem;
    const char* text;
    unsigned textLen;
    const unsigned char* data;
    const unsigned char* end;
    unsigned size;
    size_t textBytes, blobBytes;
    int blobs;
    // Both strings are split with words(), so they must hold exactly as many words as the
    // definition has layers, in layer order.
    std::string names, types;  // space-separated, one per layer
    std::vector<std::string> inputs, outputs;
    // Known channel counts of input blobs, the seeds from which checkConvolutionInputs follows
    // channel counts through the definition.
    std::map<std::string, int> inputChannels;
};

// gtest picks this overload to print a parameter, so failure messages show only the stem instead
// of the struct's bytes.
void PrintTo(const Network& n, std::ostream* os) { *os << n.stem; }

// Concatenates n copies of s; any n of zero or below gives the empty string.
std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += s;
    return r;
}

// Builds the 34 layer names of the cartoon definition: 9 leading names, 15 from the four blocks
// and 10 trailing ones, matching the 34 words of its type string, whose last word, Permute, is
// layer 33.
std::string cartoonNames()
{
    std::string n = "input generator/Conv/BiasAdd splitncnn_0 generator/Conv_1/BiasAdd generator/Conv_2/BiasAdd "
                    "splitncnn_1 generator/Conv_3/BiasAdd generator/Conv_4/BiasAdd splitncnn_2 ";
    for (int b = 0; b < 4; ++b) {
        const std::string block = "generator/block_" + std::to_string(b) + "/";
        n += block + "conv1/BiasAdd " + block + "conv2/BiasAdd " + block + "add ";
        // A split follows each of the first three blocks only, numbered splitncnn_3 to
        // splitncnn_5; the fourth block's add goes straight on to Conv_5.
        if (b < 3)
            n += "splitncnn_" + std::to_string(3 + b) + " ";
    }
    return n + "generator/Conv_5/BiasAdd Upsample__112 generator/add generator/Conv_6/BiasAdd "
               "generator/Conv_7/BiasAdd Upsample__146 generator/add_1 generator/Conv_8/BiasAdd "
               "generator/Conv_9/Conv2D generator/Conv_9/Conv2D__158";
}

// The table is a function-local static, so it is built once on the first call and stays alive
// while ValuesIn copies it. Each type string is assembled from repeated pieces that must line up
// word for word with the names: for vggR3, 2 + 4 × 2 + 2 × 1 + 2 = 14 types for 14 names.
const std::vector<Network>& networks()
{
    // Each Padding layer is followed by a Convolution; vggR3 and decR3 are built from this pair.
    static const std::string pad = "Padding Convolution ";
    // Ten types, used for both of the identical branches of mtxTmR3 (Conv_35 to Gemm_59 and
    // Conv_60 to Gemm_84).
    static const std::string tmBranch =
        "Convolution Convolution Convolution Reshape Split Permute Gemm BinaryOp Reshape InnerProduct ";
    static const std::vector<Network> all = {
        {"wbCartTemp", wbCart_param, wbCart_param_len, g_CART_NET_Data, g_CART_NET_End, g_CART_NET_Size, 5061,
         2937288, 40, cartoonNames(),
         "Input Convolution Split Convolution Convolution Split Convolution Convolution Split " +
             repeat("Convolution Convolution BinaryOp Split ", 3) +
             "Convolution Convolution BinaryOp Convolution Interp BinaryOp Convolution Convolution Interp "
             "BinaryOp Convolution Convolution Permute",
         {"input"}, {"output"}, {{"input", 3}}},
        {"vggR3", vggR3_param, vggR3_param_len, g_VGG_R3_Data, g_VGG_R3_End, g_VGG_R3_Size, 1138, 1111992, 14,
         "vggIn Conv_0 Pad_14 Conv_15 Pad_30 Conv_31 MaxPool_33 Pad_47 Conv_48 Pad_63 Conv_64 MaxPool_66 Pad_80 "
         "Conv_81",
         "Input Convolution " + pad + pad + "Pooling " + pad + pad + "Pooling " + pad,
         {"vggIn"}, {"vggOut"}, {{"vggIn", 3}}},
        {"mtxR3", mtxR3_param, mtxR3_param_len, g_MTX_R3_Data, g_MTX_R3_End, g_MTX_R3_Size, 747, 33928, 11,
         "cf cm sm tx Sub_2 Conv_3 Reshape_13 MatMul_14 Reshape_20 Conv_21 Add_24",
         "Input Input Input Input BinaryOp Convolution Reshape Gemm Reshape Convolution BinaryOp",
         {"cf", "cm", "sm", "tx"}, {"mtxOut"}, {{"cf", 256}}},
        // 3,421 bytes: the 3,413 of the trained definition plus "5=1" on its two Reduction layers.
        {"mtxTmR3", mtxTmR3_param, mtxTmR3_param_len, g_MTXTM_R3_Data, g_MTXTM_R3_End, g_MTXTM_R3_Size, 3421,
         5757728, 50,
         "cf splitncnn_input0 sf splitncnn_input1 124 22 splitncnn_0 Reshape_8 ReduceMean_9 Unsqueeze_10 "
         "splitncnn_1 Add_14 Reshape_22 ReduceMean_23 Unsqueeze_24 splitncnn_2 Add_28 Sub_31 Sub_34 Conv_35 "
         "Conv_37 Conv_39 Reshape_47 splitncnn_3 Transpose_48 MatMul_49 Div_52 Reshape_58 Gemm_59 Conv_60 "
         "Conv_62 Conv_64 Reshape_72 splitncnn_4 Transpose_73 MatMul_74 Div_77 Reshape_83 Gemm_84 Reshape_92 "
         "Reshape_100 MatMul_101 Add_103",
         "Input Split Input Split MemoryData MemoryData Split " +
             repeat("Reshape Reduction ExpandDims Split BinaryOp ", 2) + "BinaryOp BinaryOp " +
             repeat(tmBranch, 2) + "Reshape Reshape Gemm BinaryOp",
         {"cf", "sf"}, {"cm", "sm", "tx"}, {{"cf", 256}, {"sf", 256}}},
        {"decR3", decR3_param, decR3_param_len, g_DEC_R3_Data, g_DEC_R3_End, g_DEC_R3_Size, 1098, 1110944, 13,
         "decIn Pad_13 Conv_14 Resize_17 Pad_31 Conv_32 Pad_47 Conv_48 Resize_51 Pad_65 Conv_66 Pad_81 Conv_82",
         "Input " + pad + "Interp " + pad + pad + "Interp " + pad + pad,
         {"decIn"}, {"decOut"}, {{"decIn", 256}}},
    };
    return all;
}

// istream_iterator skips every run of whitespace, so the trailing spaces the builders leave after
// each piece never produce empty words.
std::vector<std::string> words(const std::string& s)
{
    std::istringstream in(s);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Decodes an IEEE half: exponent zero gives the subnormal m · 2^-24, any other exponent (1024 + m)
// · 2^(e-25), which is (1 + m/1024) · 2^(e-15). Example: 0x5BF8 has exponent 22 and mantissa 1016,
// so (1024 + 1016) · 2^-3 = 255.
float halfToFloat(uint16_t h)
{
    const int exponent = (h >> 10) & 0x1f;
    const float mantissa = float(h & 0x3ff);
    const float v = exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1024.f + mantissa, exponent - 25);
    return (h & 0x8000) ? -v : v;
}

// Channel counts of the blobs where they follow from the definition; the input
// channel count each convolution's weights imply must match them.
void checkConvolutionInputs(const netdef::Definition& def, const std::map<std::string, int>& seeds)
{
    // Starts from the seeds; of() gives -1 for a blob whose count is not known.
    std::map<std::string, int> channels(seeds);
    auto of = [&](const std::string& blob) {
        const auto it = channels.find(blob);
        return it == channels.end() ? -1 : it->second;
    };
    int checked = 0;
    for (const netdef::Layer& l : def.layers) {
        // A layer's count is the largest known count among its inputs, or -1 if none is known.
        int c = -1;
        for (const std::string& in : l.inputs)
            c = std::max(c, of(in));
        if (l.type == "Convolution") {
            // Parameter ids read here: 0 output channels, 1 kernel width, 11 kernel height (same
            // as the width when absent), 6 weight count. Example: Conv_0 of vggR3 has 3 outputs, 3
            // inputs and a 1 × 1 kernel, so 9 weights.
            const int k = l.intParam(1, 0), kh = l.intParam(11, k), out = l.intParam(0, 0);
            // Only a convolution whose input count is known is checked; its output then carries
            // its own output count either way.
            if (c > 0) {
                EXPECT_EQ(l.intParam(6, 0), out * c * k * kh) << l.name;
                ++checked;
            }
            c = out;
        } else if (l.type == "Reshape") {
            // A Reshape's channel count is its parameter 2; -1 when absent, which leaves its
            // outputs unknown.
            c = l.intParam(2, -1);
        } else if (l.type == "Input" || l.type == "InnerProduct" || l.type == "MemoryData" || l.type == "Gemm" ||
                   l.type == "Reduction" || l.type == "ExpandDims" || l.type == "Permute") {
            // These types reset the count to whatever is already recorded for their first output:
            // the seed for a seeded Input, otherwise unknown. All remaining types (Split,
            // BinaryOp, Padding, Pooling, Interp and others) pass on the largest input count.
            c = of(l.outputs[0]);
        }
        // Counts of zero or below are never stored, so an unknown blob stays unknown further down.
        for (const std::string& out : l.outputs)
            if (c > 0)
                channels[out] = c;
    }
    // Each network must have at least one verified convolution, so a seed that never reaches a
    // convolution fails. In mtxR3, cf's 256 passes through Sub_2 to Conv_3.
    EXPECT_GT(checked, 0);
}

class EmbeddedNetwork : public ::testing::TestWithParam<Network> {};

TEST_P(EmbeddedNetwork, SymbolsHaveTheSizesOfTheTrainedNetwork)
{
    const Network& n = GetParam();
    EXPECT_EQ(n.textLen, n.textBytes);
    // Since strlen stops at the first zero byte, this also proves the text holds no zero byte
    // before its end.
    EXPECT_EQ(std::strlen(n.text), size_t(n.textLen));  // zero-terminated right behind the text
    EXPECT_EQ(n.size, n.blobBytes);
    EXPECT_EQ(n.end, n.data + n.size);
}

TEST_P(EmbeddedNetwork, DefinitionReadsStrictlyWithTheLayerTable)
{
    const Network& n = GetParam();
    // Parsed with the explicit length, so this test does not depend on the terminator.
    const netdef::Definition def = netdef::parse(std::string(n.text, n.textLen));
    EXPECT_EQ(def.blobCount, n.blobs);
    const std::vector<std::string> names = words(n.names), types = words(n.types);
    // ASSERT rather than EXPECT: the loop below indexes both lists up to names.size().
    ASSERT_EQ(def.layers.size(), names.size());
    ASSERT_EQ(types.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(def.layers[i].name, names[i]) << "layer " << i;
        EXPECT_EQ(def.layers[i].type, types[i]) << "layer " << i;
    }
    EXPECT_EQ(def.inputs, n.inputs);
    EXPECT_EQ(def.outputs, n.outputs);
    checkConvolutionInputs(def, n.inputChannels);
}

TEST_P(EmbeddedNetwork, WeightArraysFillTheBlobExactly)
{
    const Network& n = GetParam();
    // Parsed from the zero-terminated pointer alone, which the first test checks is valid. The
    // last array must end exactly at the blob's end, so no trailing bytes are left over.
    const std::vector<netdef::Array> arrays = netdef::storedArrays(netdef::parse(n.text));
    ASSERT_FALSE(arrays.empty());
    const netdef::Array& last = arrays.back();
    EXPECT_EQ(last.offset + last.bytes, size_t(n.size));
    for (const netdef::Array& a : arrays) {
        // ASSERT stops at the first array whose four leading bytes would lie outside the blob,
        // before memcmp reads them.
        ASSERT_LE(a.offset + 4, size_t(n.size)) << a.layer;
        // Every array marked as half-tagged must open with this four-byte tag.
        if (a.halfTagged) {
            EXPECT_EQ(0, std::memcmp(n.data + a.offset, "\x47\x6B\x30\x01", 4)) << a.layer << " at " << a.offset;
        }
    }
}

TEST_P(EmbeddedNetwork, DirectoryFormHoldsTheSameBytes)
{
    const Network& n = GetParam();
    // TAVELO_NETWORK_DIR comes from the build; the .param file must match the text and the .bin
    // file the blob byte for byte.
    const std::string dir = TAVELO_NETWORK_DIR;
    EXPECT_EQ(readFile(dir + "/" + n.stem + ".param"), std::string(n.text, n.textLen));
    EXPECT_EQ(readFile(dir + "/" + n.stem + ".bin"), std::string(reinterpret_cast<const char*>(n.data), n.size));
}

// Names each instance after its stem, e.g.
// All/EmbeddedNetwork.WeightArraysFillTheBlobExactly/vggR3.
INSTANTIATE_TEST_SUITE_P(All, EmbeddedNetwork, ::testing::ValuesIn(networks()),
                         [](const ::testing::TestParamInfo<Network>& info) { return std::string(info.param.stem); });

// Returns the first layer with this name; the exception fails the calling test instead of handing
// back a dangling reference.
const netdef::Layer& layerNamed(const netdef::Definition& def, const std::string& name)
{
    for (const netdef::Layer& l : def.layers)
        if (l.name == name)
            return l;
    throw std::runtime_error("no layer " + name);
}

// Parameters written as the current reader takes them: ExpandDims axes under id 3
// (an array under id 0 is ignored), Reduction with the flag that axes require.
TEST(EmbeddedNetworkParams, StatisticsLayersUseTheCurrentParameterIds)
{
    const netdef::Definition def = netdef::parse(mtxTmR3_param);
    for (const char* name : {"Unsqueeze_10", "Unsqueeze_24"}) {
        const netdef::Layer& l = layerNamed(def, name);
        // Exactly one parameter, so no leftover id-0 array sits beside the axes under id 3.
        EXPECT_EQ(l.params.size(), 1u) << name;
        EXPECT_EQ(l.intArray(3), std::vector<int>{2}) << name;
    }
    for (const char* name : {"ReduceMean_9", "ReduceMean_23"}) {
        const netdef::Layer& l = layerNamed(def, name);
        EXPECT_EQ(l.intParam(0, 0), 3) << name;  // mean
        EXPECT_EQ(l.intParam(1, 1), 0) << name;  // not over every axis
        EXPECT_EQ(l.intArray(3), std::vector<int>{1}) << name;
        EXPECT_EQ(l.intParam(4, 0), 1) << name;  // keep dimensions
        // The "5=1" of the table comment: two copies of " 5=1", four bytes each, take 3,413 to
        // 3,421.
        EXPECT_EQ(l.intParam(5, 0), 1) << name;
    }
}

// The GPU tests overwrite w and h of the layer at index 8 for each tile size, so its position and
// its trained 288 × 192 × 32 shape are pinned here.
TEST(EmbeddedNetworkParams, TileReshapeIsLayerEightOfTheFeatureTransform)
{
    const netdef::Definition def = netdef::parse(mtxR3_param);
    const netdef::Layer& l = def.layers.at(8);
    EXPECT_EQ(l.name, "Reshape_20");
    EXPECT_EQ(l.intParam(0, 0), 288);
    EXPECT_EQ(l.intParam(1, 0), 192);
    EXPECT_EQ(l.intParam(2, 0), 32);
}

// Layer 32 is the last Convolution and layer 33 the Permute, which reads only that convolution's
// single output; the GPU test relies on extracting this raw blob without running the Permute.
TEST(EmbeddedNetworkParams, CartoonPermuteOnlyFollowsTheExtractedBlob)
{
    const netdef::Definition def = netdef::parse(wbCart_param);
    const netdef::Layer& conv = def.layers.at(32);
    const netdef::Layer& permute = def.layers.at(33);
    EXPECT_EQ(conv.outputs, std::vector<std::string>{"generator/Conv_9/Conv2D_raw_output___4:0"});
    EXPECT_EQ(permute.inputs, conv.outputs);
    EXPECT_EQ(permute.intParam(0, 0), 3);
}

TEST(EmbeddedNetworkWeights, EncoderStartsWithTheFixedColourTransform)
{
    // Conv_0's array is the tag, nine halves (18 bytes) and 2 bytes of padding, 24 bytes in all;
    // its three float biases follow at blob offset 24.
    const netdef::Array conv0 = netdef::storedArrays(netdef::parse(vggR3_param)).at(0);
    ASSERT_EQ(conv0.layer, "Conv_0");
    ASSERT_EQ(conv0.bytes, 4u + 20u);  // tag, 9 halves, padding
    const unsigned char* p = g_VGG_R3_Data + 4;
    for (int oc = 0; oc < 3; ++oc)
        for (int ic = 0; ic < 3; ++ic) {
            // Halves are stored little-endian: low byte first. The expected pattern puts 255 where
            // ic == 2 - oc, so output 0 reads input 2 and output 2 reads input 0.
            const float w = halfToFloat(uint16_t(p[2 * (oc * 3 + ic)] | p[2 * (oc * 3 + ic) + 1] << 8));
            EXPECT_EQ(w, ic == 2 - oc ? 255.f : 0.f) << oc << "," << ic;
        }
    // Both padding bytes must be zero.
    EXPECT_EQ(p[18] | p[19], 0);
    const float expected[3] = {-103.939f, -116.779f, -123.68f};
    float bias[3];
    // memcpy needs no float alignment at offset 24 and takes the stored bits as host floats.
    std::memcpy(bias, g_VGG_R3_Data + 24, sizeof bias);
    // Exact equality: each stored bias must be the float nearest the literal.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(bias[c], expected[c]);
}

// The Windows blob must match the embedded one in size and in the tag at every half-tagged offset,
// yet differ somewhere in its bytes.
TEST(EmbeddedNetworkWeights, WindowsCartoonHasTheLayoutWithOtherValues)
{
    const std::string win = readFile(std::string(TAVELO_NETWORK_DIR) + "/wbCartTemp_win.bin");
    ASSERT_EQ(win.size(), size_t(g_CART_NET_Size));
    for (const netdef::Array& a : netdef::storedArrays(netdef::parse(wbCart_param))) {
        if (a.halfTagged) {
            EXPECT_EQ(win.compare(a.offset, 4, "\x47\x6B\x30\x01", 4), 0) << a.layer;
        }
    }
    EXPECT_NE(0, std::memcmp(win.data(), g_CART_NET_Data, win.size()));
}

}  // namespace
