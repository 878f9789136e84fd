#include "layer/convolution_direct.h"

#include "gpu.h"
#include "layer/activation.h"
#include "layer/convolution.h"
#include "layer/convolution_texel.h"
#include "layer/vulkan_util.h"
#include "layer/weight_bias.h"
#include "option.h"

#include <algorithm>

namespace ncnn {

// Each invocation computes out_block output channels (vec4 groups) at
// pixel_block neighbouring pixels of a row. Per input row it loads the span of
// values its taps cover once and slides the kernel over it. The weights, packed
// as [channel block][input channel][ky][kx][out_block], have the same address in
// the whole work group. No invocation leaves early, so none is masked off before
// the loads.
extern const char convolution_comp[] = "#version 450\n"
"layout (constant_id = 0) const int bias_term = 0;\n"
"layout (constant_id = 1) const int activation_type = 0;\n"
"layout (constant_id = 2) const float activation_param_0 = 0;\n"
"layout (constant_id = 3) const float activation_param_1 = 0;\n"
"layout (constant_id = 4) const int kernel_w = 1;\n"
"layout (constant_id = 5) const int kernel_h = 1;\n"
"layout (constant_id = 6) const int dilation_w = 1;\n"
"layout (constant_id = 7) const int dilation_h = 1;\n"
"layout (constant_id = 8) const int stride_w = 1;\n"
"layout (constant_id = 9) const int stride_h = 1;\n"
"layout (constant_id = 10) const int out_block = 4;\n"
"layout (constant_id = 11) const int pixel_block = 4;\n"
"const int groups = out_block / 4;\n"
"const int span = (pixel_block - 1) * stride_w + (kernel_w - 1) * dilation_w + 1;\n"
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n"
"layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };\n"
"layout (binding = 1) writeonly buffer top_blob { float top_data[]; };\n"
"layout (binding = 2) readonly buffer weight_blob { vec4 weight_data[]; };\n"
"layout (binding = 3) readonly buffer bias_blob { float bias_data[]; };\n"
"layout (push_constant) uniform parameter\n"
"{\n"
"    int w; int h; int c; int cstep;\n"
"    int outw; int outh; int outc; int outcstep;\n"
"    int pad_left; int pad_top; float pad_value;\n"
"} p;\n"
NCNN_ACTIVATION_GLSL
"void main()\n"
"{\n"
"    int x0 = int(gl_GlobalInvocationID.x) * pixel_block;\n"
"    int gy = int(gl_GlobalInvocationID.y);\n"
"    int ob = int(gl_WorkGroupID.z);\n"
"    vec4 sum[groups * pixel_block];\n"
"    for (int g = 0; g < groups; g++)\n"
"    {\n"
"        vec4 b = vec4(0.0);\n"
"        if (bias_term == 1)\n"
"        {\n"
"            int oc = ob * out_block + g * 4;\n"
"            b = vec4(bias_data[min(oc, p.outc - 1)], bias_data[min(oc + 1, p.outc - 1)], bias_data[min(oc + 2, p.outc - 1)], bias_data[min(oc + 3, p.outc - 1)]);\n"
"        }\n"
"        for (int px = 0; px < pixel_block; px++)\n"
"            sum[g * pixel_block + px] = b;\n"
"    }\n"
"    int ix0 = x0 * stride_w - p.pad_left;\n"
"    int iy0 = gy * stride_h - p.pad_top;\n"
"    int wi = ob * p.c * kernel_h * kernel_w * groups;\n"
"    for (int q = 0; q < p.c; q++)\n"
"    {\n"
"        for (int ky = 0; ky < kernel_h; ky++)\n"
"        {\n"
"            int y = iy0 + ky * dilation_h;\n"
"            bool row_in = y >= 0 && y < p.h;\n"
"            int row = q * p.cstep + y * p.w;\n"
"            float v[span];\n"
"            for (int s = 0; s < span; s++)\n"
"            {\n"
"                int x = ix0 + s;\n"
"                v[s] = row_in && x >= 0 && x < p.w ? bottom_data[row + x] : p.pad_value;\n"
"            }\n"
"            for (int kx = 0; kx < kernel_w; kx++)\n"
"            {\n"
"                for (int g = 0; g < groups; g++)\n"
"                {\n"
"                    vec4 k = weight_data[wi + g];\n"
"                    for (int px = 0; px < pixel_block; px++)\n"
"                        sum[g * pixel_block + px] += v[px * stride_w + kx * dilation_w] * k;\n"
"                }\n"
"                wi += groups;\n"
"            }\n"
"        }\n"
"    }\n"
"    for (int g = 0; g < groups; g++)\n"
"    {\n"
"        for (int i = 0; i < 4; i++)\n"
"        {\n"
"            int oc = ob * out_block + g * 4 + i;\n"
"            if (oc >= p.outc)\n"
"                break;\n"
"            for (int px = 0; px < pixel_block; px++)\n"
"            {\n"
"                if (x0 + px < p.outw && gy < p.outh)\n"
"                    top_data[oc * p.outcstep + gy * p.outw + x0 + px] = activation(sum[g * pixel_block + px][i]);\n"
"            }\n"
"        }\n"
"    }\n"
"}\n";

// Texel form. lavapipe turns a storage-buffer load at an address it cannot
// prove uniform into a loop of scalar loads, while a texel fetch is one gather;
// so inputs, weights and biases are read through uniform texel buffers. The
// input comes padded (pad_value outside the input) in rows of whole vec4 texels
// that hold every column an invocation reads, so each kernel row costs
// span / 4 fetches and no bounds checks; a dispatch computes the outh output
// rows from y0 on whose input rows the bound band holds. Invocations run along
// the output pixels, pixel_block at a time, row after row, so no lane idles at
// the end of a narrow row; a work group shares one block of out_block channels.
// Weights are vec4 texels packed as [channel pack][input channel][ky][kx]
// [pack / 4]; a pack of 8 channels serves blocks of 8 and, half by half, of 4.
// With CONV_SUBGROUP each lane of a subgroup fetches a different weight texel
// and the lanes hand them round by shuffles, so every weight is fetched once
// per subgroup instead of once per lane.
#define NCNN_CONVOLUTION_TEXEL_GLSL \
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
"layout (constant_id = 10) const int out_block = 8;\n" \
"layout (constant_id = 11) const int pixel_block = 4;\n" \
"layout (constant_id = 12) const int subgroup = 8;\n" \
"layout (constant_id = 13) const int pack = 8;\n" \
"const int groups = out_block / 4;\n" \
"const int pack_groups = pack / 4;\n" \
"const int parts = pack / out_block;\n" \
"const int span = (pixel_block - 1) * stride_w + (kernel_w - 1) * dilation_w + 1;\n" \
"const int texels = (span + 3) / 4;\n" \
"const int row_weights = kernel_w * pack_groups;\n" \
"const int channel_weights = kernel_h * row_weights;\n" \
"const bool whole_channel = channel_weights <= 3 * subgroup;\n" \
"const int chunk = whole_channel ? channel_weights : row_weights;\n" \
"const int rounds = (chunk + subgroup - 1) / subgroup;\n" \
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n" \
"layout (binding = 0) uniform samplerBuffer bottom_blob;\n" \
"layout (binding = 1) writeonly buffer top_blob { float top_data[]; };\n" \
"layout (binding = 2) uniform samplerBuffer weight_blob;\n" \
"layout (binding = 3) uniform samplerBuffer bias_blob;\n" \
"layout (push_constant) uniform parameter\n" \
"{\n" \
"    int w4; int cstep4; int c;\n" \
"    int outw; int outh; int outc; int outcstep; int y0;\n" \
"} p;\n" \
NCNN_ACTIVATION_GLSL \
"void main()\n" \
"{\n" \
"    int blocks_x = (p.outw + pixel_block - 1) / pixel_block;\n" \
"    int gi = int(gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x);\n" \
"    int gy = gi / blocks_x;\n" \
"    int x0 = (gi - gy * blocks_x) * pixel_block;\n" \
"    int ob = int(gl_WorkGroupID.z);\n" \
"    vec4 sum[groups * pixel_block];\n" \
"    for (int g = 0; g < groups; g++)\n" \
"    {\n" \
"        vec4 b = vec4(0.0);\n" \
"        if (bias_term == 1)\n" \
"        {\n" \
"            int oc = ob * out_block + g * 4;\n" \
"            b = vec4(texelFetch(bias_blob, min(oc, p.outc - 1)).r, texelFetch(bias_blob, min(oc + 1, p.outc - 1)).r, texelFetch(bias_blob, min(oc + 2, p.outc - 1)).r, texelFetch(bias_blob, min(oc + 3, p.outc - 1)).r);\n" \
"        }\n" \
"        for (int px = 0; px < pixel_block; px++)\n" \
"            sum[g * pixel_block + px] = b;\n" \
"    }\n" \
"    int t0 = min(gy, p.outh - 1) * stride_h * p.w4 + x0 * stride_w / 4;\n" \
"    int part = (ob % parts) * groups;\n" \
"    int wi = ob / parts * p.c * channel_weights;\n" \
"#ifdef CONV_SUBGROUP\n" \
"    int lane = int(gl_SubgroupInvocationID);\n" \
"    vec4 wr[rounds];\n" \
"#endif\n" \
"    for (int q = 0; q < p.c; q++)\n" \
"    {\n" \
"        for (int ky = 0; ky < kernel_h; ky++)\n" \
"        {\n" \
"#ifdef CONV_SUBGROUP\n" \
"            if (ky == 0 || !whole_channel)\n" \
"            {\n" \
"                for (int j = 0; j < rounds; j++)\n" \
"                    wr[j] = texelFetch(weight_blob, wi + j * subgroup + lane);\n" \
"                wi += chunk;\n" \
"            }\n" \
"            int wk = whole_channel ? ky * row_weights : 0;\n" \
"#endif\n" \
"            int row = q * p.cstep4 + ky * dilation_h * p.w4 + t0;\n" \
"            float v[texels * 4];\n" \
"            for (int t = 0; t < texels; t++)\n" \
"            {\n" \
"                vec4 tv = texelFetch(bottom_blob, row + t);\n" \
"                v[t * 4] = tv.r;\n" \
"                v[t * 4 + 1] = tv.g;\n" \
"                v[t * 4 + 2] = tv.b;\n" \
"                v[t * 4 + 3] = tv.a;\n" \
"            }\n" \
"            for (int kx = 0; kx < kernel_w; kx++)\n" \
"            {\n" \
"                for (int g = 0; g < groups; g++)\n" \
"                {\n" \
"#ifdef CONV_SUBGROUP\n" \
"                    int kk = wk + kx * pack_groups;\n" \
"                    vec4 k = subgroupShuffle(wr[kk / subgroup], kk % subgroup + part + g);\n" \
"#else\n" \
"                    vec4 k = texelFetch(weight_blob, wi + kx * pack_groups + part + g);\n" \
"#endif\n" \
"                    for (int px = 0; px < pixel_block; px++)\n" \
"                        sum[g * pixel_block + px] += v[px * stride_w + kx * dilation_w] * k;\n" \
"                }\n" \
"            }\n" \
"#ifndef CONV_SUBGROUP\n" \
"            wi += row_weights;\n" \
"#endif\n" \
"        }\n" \
"    }\n" \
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
"                    top_data[oc * p.outcstep + (p.y0 + gy) * p.outw + x0 + px] = activation(sum[g * pixel_block + px][i]);\n" \
"            }\n" \
"        }\n" \
"    }\n" \
"}\n"

extern const char convolution_texel_comp[] = "#version 450\n" NCNN_CONVOLUTION_TEXEL_GLSL;

extern const char convolution_texel_subgroup_comp[] = "#version 450\n"
"#extension GL_KHR_shader_subgroup_shuffle : require\n"
"#define CONV_SUBGROUP 1\n" NCNN_CONVOLUTION_TEXEL_GLSL;

bool ConvolutionDirect::texel_form_supported(const VulkanDevice* vkdev)
{
    // every tensor the device can hold in a storage buffer fits a vec4 view
    const GpuInfo& info = vkdev->info;
    return info.support_uniform_texel_buffer() && (uint64_t)info.max_texel_buffer_elements() * 16 >= info.max_storage_buffer_range();
}

ConvolutionDirect::ConvolutionDirect(const Convolution& _layer, bool _texel, bool subgroups)
    : max_workspace_bytes(4u << 20), layer(_layer), texel(_texel), subgroup(0), pack(4), blocking_count(0)
{
    if (!texel)
    {
        // lavapipe: 4 x 8 keeps the 32 sums in registers; every input value
        // serves 4 products and every weight load 8
        blockings[blocking_count++] = Blocking(4, 8);
        return;
    }
    subgroup = subgroups ? convolution_weight_subgroup(layer.vkdev) : 0;
    // 32 sums at most (lavapipe keeps each in a 256-bit register): 4 channels
    // x 8 pixels, and for more than 4 channels also 8 x 4, which needs fewer
    // input fetches a product and idles fewer lanes at the ends of rows
    blockings[blocking_count++] = Blocking(4, 8);
    if (layer.num_output > 4)
    {
        pack = 8;
        blockings[blocking_count++] = Blocking(8, 4);
    }
}

ConvolutionDirect::~ConvolutionDirect()
{
    for (int i = 0; i < blocking_count; i++)
        delete blockings[i].pipeline;
}

int ConvolutionDirect::create_pipeline(const Option& opt)
{
    float p0, p1;
    activation_params_of(layer.activation_type, layer.activation_params, &p0, &p1);
    for (int i = 0; i < blocking_count; i++)
    {
        Blocking& b = blockings[i];
        std::vector<vk_specialization_type> specs = {
            spec_int(layer.bias_term ? 1 : 0), spec_int(layer.activation_type), spec_float(p0), spec_float(p1),
            spec_int(layer.kernel_w), spec_int(layer.kernel_h), spec_int(layer.dilation_w), spec_int(layer.dilation_h),
            spec_int(layer.stride_w), spec_int(layer.stride_h),
            spec_int(b.out_block), spec_int(b.pixel_block),
        };
        if (!texel)
        {
            b.pipeline = create_layer_pipeline(layer.vkdev, "convolution", opt, specs, 8, 8, 1);
        }
        else if (subgroup > 0)
        {
            specs.push_back(spec_int(subgroup));
            specs.push_back(spec_int(pack));
            Option opt_subgroup = opt;
            opt_subgroup.use_subgroup_ops = true;
            b.pipeline = create_layer_pipeline(layer.vkdev, "convolution_texel_subgroup", opt_subgroup, specs, 64, 1, 1);
        }
        else
        {
            specs.push_back(spec_int(1));
            specs.push_back(spec_int(pack));
            b.pipeline = create_layer_pipeline(layer.vkdev, "convolution_texel", opt, specs, 64, 1, 1);
        }
        if (!b.pipeline)
            return -1;
    }
    return 0;
}

int ConvolutionDirect::upload_model(VkTransfer& cmd, const Option& opt)
{
    // [channel pack][input channel][ky][kx][pack], zeros past num_output; the
    // texel form adds a subgroup's worth of zero texels, room for the last
    // shared fetch
    const int num_output = layer.num_output;
    const int maxk = layer.kernel_w * layer.kernel_h;
    const int inch = layer.weight_data_size / (num_output * maxk);
    const int packs = (num_output + pack - 1) / pack;
    const size_t count = (size_t)packs * inch * maxk * pack;
    Mat packed;
    if (texel)
        packed.create((int)(count / 4 + subgroup), (size_t)16u, 4);
    else
        packed.create((int)count);
    if (packed.empty())
        return -100;
    packed.fill(0.f);
    const float* w = layer.weight_data;
    float* dst = packed;
    for (int b = 0; b < packs; b++)
        for (int q = 0; q < inch; q++)
            for (int k = 0; k < maxk; k++)
                for (int i = 0; i < pack; i++)
                {
                    int oc = b * pack + i;
                    *dst++ = oc < num_output ? w[((size_t)oc * inch + q) * maxk + k] : 0.f;
                }
    Mat bias = layer.bias_data;
    return upload_weight_bias(cmd, opt, packed, bias, weight_data_gpu, bias_data_gpu);
}

const ConvolutionDirect::Blocking& ConvolutionDirect::blocking_for(int outw) const
{
    // measured on lavapipe: 8 x 4 wherever the row is narrow or the stride 2
    // (more input a pixel), 4 x 8 on wide rows
    if (blocking_count > 1 && (layer.stride_w > 1 || outw <= 128))
        return blockings[1];
    return blockings[0];
}

int ConvolutionDirect::forward(const VkMat& bottom_blob, VkMat& top_blob, const ConvolutionGeometry& g, VkCompute& cmd, const Option& opt) const
{
    const Blocking& b = blocking_for(g.outw);
    if (!b.pipeline || weight_data_gpu.empty())
        return -1;
    const int blocks_x = (g.outw + b.pixel_block - 1) / b.pixel_block;
    const int blocks_c = (layer.num_output + b.out_block - 1) / b.out_block;
    if (!texel)
    {
        std::vector<vk_constant_type> constants = {
            constant_int(g.w), constant_int(g.h), constant_int(bottom_blob.c), constant_int((int)bottom_blob.cstep),
            constant_int(g.outw), constant_int(g.outh), constant_int(layer.num_output), constant_int((int)top_blob.cstep),
            constant_int(g.pads[0]), constant_int(g.pads[2]), constant_float(layer.pad_value),
        };
        std::vector<VkMat> bindings = {bottom_blob, top_blob, weight_data_gpu, bias_data_gpu};
        cmd.record_pipeline(b.pipeline, bindings, constants, dispatch_extent(blocks_x, g.outh, blocks_c));
        return 0;
    }

    // the columns and rows that the invocations read, padding included
    const long long kext_w = (long long)layer.dilation_w * (layer.kernel_w - 1) + 1;
    const int kext_h = layer.dilation_h * (layer.kernel_h - 1) + 1;
    const long long need_w = (long long)(blocks_x * b.pixel_block - 1) * layer.stride_w + kext_w;
    const long long need_h = (long long)(g.outh - 1) * layer.stride_h + kext_h;
    ConvolutionPaddedInput input(bottom_blob, g.pads, layer.pad_value, need_w, need_h);
    int band = g.outh;
    if (!input.in_place())
    {
        // bands of output rows whose padded input rows fit the workspace budget
        band = convolution_band_units(input.row_bytes(), g.outh, layer.stride_h, kext_h, max_workspace_bytes);
        const int ret = input.create_workspace((band - 1) * layer.stride_h + kext_h, band < g.outh ? max_workspace_bytes : 0, layer.vkdev, opt, layer.name.c_str());
        if (ret != 0)
            return ret;
    }
    std::vector<VkMat> bindings = {input.data, top_blob, weight_data_gpu, bias_data_gpu};
    for (int y0 = 0; y0 < g.outh; y0 += band)
    {
        const int rows = std::min(band, g.outh - y0);
        input.record_band(y0 * layer.stride_h, cmd);
        std::vector<vk_constant_type> constants = {
            constant_int(input.w4), constant_int(input.cstep4), constant_int(bottom_blob.c),
            constant_int(g.outw), constant_int(rows), constant_int(layer.num_output), constant_int((int)top_blob.cstep), constant_int(y0),
        };
        const int lanes = blocks_x * rows;
        const int lanes_x = std::min(lanes, 65536);
        cmd.record_pipeline(b.pipeline, bindings, constants, dispatch_extent(lanes_x, (lanes + lanes_x - 1) / lanes_x, blocks_c));
    }
    return 0;
}

} // namespace ncnn
