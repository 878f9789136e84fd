#ifndef NCNN_LAYER_CONVOLUTION_TEXEL_H
#define NCNN_LAYER_CONVOLUTION_TEXEL_H

// What the tuned convolution shaders share: reads through texel or storage
// buffers, the subgroup that hands weights round by shuffles, the input as
// whole vec4 rows with the padding in place, copied band by band into a
// bounded workspace, and (with the reference) input channels summed chunk by
// chunk.

#include "layer/convolution_form.h"
#include "mat.h"
#include "pipeline.h"

#include <stddef.h>

#include <initializer_list>
#include <string>
#include <vector>

// GLSL: TYPE NAME_at(int i), element i of binding BINDING: fetched (and
// swizzled by SWIZZLE) from a uniform texel buffer where the macro FLAG is
// defined, else loaded from a storage buffer of TYPE.
#define NCNN_CONVOLUTION_READ_GLSL(binding, name, type, swizzle, flag) \
    "#ifdef " flag "\n" \
    "layout (binding = " #binding ") uniform samplerBuffer " name "_blob;\n" \
    type " " name "_at(int i) { return texelFetch(" name "_blob, i)" swizzle "; }\n" \
    "#else\n" \
    "layout (binding = " #binding ") readonly buffer " name "_buffer { " type " " name "_data[]; };\n" \
    type " " name "_at(int i) { return " name "_data[i]; }\n" \
    "#endif\n"

// GLSL after the push constants (named p, with outc and outcstep) and the
// output top_data: the sums stored at 4 output channels from oc at a pixel of
// their planes, which a dispatch summing a later chunk of input channels
// starts from; 0 where not inside the output.
#define NCNN_CONVOLUTION_CARRIED_GLSL \
    "vec4 carried(int oc, int pixel, bool inside)\n" \
    "{\n" \
    "    vec4 s = vec4(0.0);\n" \
    "    for (int i = 0; i < 4; i++)\n" \
    "    {\n" \
    "        if (inside && oc + i < p.outc)\n" \
    "            s[i] = top_data[(oc + i) * p.outcstep + pixel];\n" \
    "    }\n" \
    "    return s;\n" \
    "}\n"

// GLSL of the block shaders (direct and reference), whose invocations compute
// out_block output channels (vec4 groups) at pixel_block pixels of a row:
// specialization constants 0 to 11, set by convolution_block_specs.
#define NCNN_CONVOLUTION_BLOCK_CONSTANTS_GLSL \
    "layout (constant_id = 0) const int bias_term = 0;\n" \
    "layout (constant_id = 1) const int activation_type = 0;\n" \
    "layout (constant_id = 2) const float activation_param_0 = 0;\n" \
    "layout (constant_id = 3) const float activation_param_1 = 0;\n" \
    "layout (constant_id = 4) const int kernel_w = 1;\n" \
    "layout (constant_id = 5) const int kernel_h = 1;\n" \
    "layout (constant_id = 6) const int dilation_w = 1;\n" \
    "layout (constant_id = 7) const int dilation_h = 1;\n" \
    "layout (constant_id = 8) const int stride_w = 1;\n" \
    "layout (constant_id = 9) const int stride_h = 1;\n" \
    "layout (constant_id = 10) const int out_block = 4;\n" \
    "layout (constant_id = 11) const int pixel_block = 4;\n" \
    "const int groups = out_block / 4;\n"

// GLSL statements of a block shader's main(), after NCNN_CONVOLUTION_CARRIED_GLSL
// and a float bias_at(int): vec4 sum[groups * pixel_block] started from the
// biases, or with carry_in from the stored sums; ob, x0 and gy (the block's
// channel block, first pixel and row) declared; `row` the block's row in the
// output planes.
#define NCNN_CONVOLUTION_BLOCK_START_GLSL(row) \
    "    vec4 sum[groups * pixel_block];\n" \
    "    for (int g = 0; g < groups; g++)\n" \
    "    {\n" \
    "        int oc = ob * out_block + g * 4;\n" \
    "        vec4 b = vec4(0.0);\n" \
    "        if (bias_term == 1 && carry_in == 0)\n" \
    "            b = vec4(bias_at(min(oc, p.outc - 1)), bias_at(min(oc + 1, p.outc - 1)), bias_at(min(oc + 2, p.outc - 1)), bias_at(min(oc + 3, p.outc - 1)));\n" \
    "        for (int px = 0; px < pixel_block; px++)\n" \
    "            sum[g * pixel_block + px] = carry_in == 1 ? carried(oc, (" row ") * p.outw + x0 + px, x0 + px < p.outw && gy < p.outh) : b;\n" \
    "    }\n"

// GLSL statements that end a block shader's main(): the sums stored at `row`
// of the output planes, with the activation unless carry_out.
#define NCNN_CONVOLUTION_BLOCK_STORE_GLSL(row) \
    "    for (int g = 0; g < groups; g++)\n" \
    "    {\n" \
    "        for (int i = 0; i < 4; i++)\n" \
    "        {\n" \
    "            int oc = ob * out_block + g * 4 + i;\n" \
    "            if (oc >= p.outc)\n" \
    "                break;\n" \
    "            for (int px = 0; px < pixel_block; px++)\n" \
    "            {\n" \
    "                if (x0 + px < p.outw && gy < p.outh)\n" \
    "                {\n" \
    "                    float v = sum[g * pixel_block + px][i];\n" \
    "                    top_data[oc * p.outcstep + (" row ") * p.outw + x0 + px] = carry_out == 1 ? v : activation(v);\n" \
    "                }\n" \
    "            }\n" \
    "        }\n" \
    "    }\n"

// The defines of a shader variant whose weights are shared by subgroup shuffles.
#define NCNN_CONVOLUTION_SUBGROUP_DEFINES "#extension GL_KHR_shader_subgroup_shuffle : require\n#define CONV_SUBGROUP 1\n"

namespace ncnn {

class Convolution;
class GpuInfo;
class Option;
class VkCompute;
class VulkanDevice;

// Lanes of a subgroup that can share weight fetches by shuffles on this device
// (shuffles in compute shaders, a power-of-two size from 4 to 128), or 0.
int convolution_weight_subgroup(const GpuInfo& info);

// Specialization constants 0 to 11 of a block shader
// (NCNN_CONVOLUTION_BLOCK_CONSTANTS_GLSL) for the layer.
std::vector<vk_specialization_type> convolution_block_specs(const Convolution& layer, int out_block, int pixel_block);

// The layer's weights as vec4s packed [channel pack][input channel][ky][kx]
// [pack], zeros past num_output, then `extra` zero vec4s; empty when out of
// memory.
Mat convolution_packed_weights(const Convolution& layer, int pack, int extra);

// The name of a shader variant: base, "_", a letter per binding read (t
// through a texel buffer, s through a storage buffer), and "_subgroup" where
// weights are shared by shuffles.
std::string convolution_shader_name(const char* base, std::initializer_list<ConvolutionRead> reads, bool subgroup = false);

// One dispatch of a sum over the input channels taken chunk by chunk: the
// first starts from the biases, each later one from the sums the one before
// stored, and only the last applies the activation.
struct ConvolutionChunk
{
    // input channels [q0, q1)
    int q0, q1;
    // starts from the sums stored in the output
    bool carry_in;
    // stores its sums without the activation
    bool carry_out;

    // the shader variant the chunk takes: 0 for one chunk of all channels,
    // else 1 to 3
    int role() const;
};

// The chunks of `channels` input channels: chunk_channels each (1 where
// less), the last the rest.
std::vector<ConvolutionChunk> convolution_chunks(int channels, int chunk_channels);

// Units (output rows, rows of tiles) per band so that a band's workspace,
// (units - 1) * stride + extent rows of row_bytes each, stays within
// max_bytes; at least 1, at most total.
int convolution_band_units(size_t row_bytes, int total, int stride, int extent, size_t max_bytes);

// The padded columns [0, need_w) and rows [0, need_h) that the direct
// shader's invocations read for an output of outw x outh computed pixel_block
// pixels at a time, padding included.
void convolution_direct_reach(const Convolution& layer, int outw, int outh, int pixel_block, long long& need_w, long long& need_h);

// A convolution's input as rows of w4 vec4 texels, channels cstep4 texels
// apart, padded rows and columns counted from the first row and column of
// padding. Either the input itself, when it needs no padding and its rows and
// channels are whole texels (the form says), or a workspace that holds a band
// of padded rows of every channel, refilled band after band.
class ConvolutionPaddedInput
{
public:
    // The reads span padded columns [0, need_w) and padded rows [0, need_h).
    // pads: left, right, top, bottom. copied: through a workspace, else in
    // place (data, w4 and cstep4 set).
    ConvolutionPaddedInput(const VkMat& bottom_blob, const int* pads, float pad_value, long long need_w, long long need_h, bool copied);

    bool in_place() const;

    // Bytes of one padded row of every channel.
    size_t row_bytes() const;

    // The workspace for bands of `rows` padded rows, at least min_bytes (when
    // banded, the budget, so that the memory used never shrinks as the input
    // grows), from the workspace allocator (else the blob allocator). Returns
    // 0, or -100 (with a message naming `who`) when it exceeds the device's
    // buffer range or cannot be allocated.
    int create_workspace(int rows, size_t min_bytes, const VulkanDevice* vkdev, const Option& opt, const char* who);

    // Records pad_value over the workspace, then the input's part of padded
    // rows [row0, row0 + rows) into it.
    void record_band(int row0, VkCompute& cmd) const;

    VkMat data;
    int w4;
    int cstep4;

private:
    VkMat bottom_blob;
    int pads[4];
    float pad_value;
    long long need_w;
    long long need_h;
    bool copied;
    int rows;
};

} // namespace ncnn

#endif // NCNN_LAYER_CONVOLUTION_TEXEL_H
