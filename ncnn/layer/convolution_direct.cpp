#include "layer/convolution_direct.h"

#include "gpu.h"
#include "layer/activation.h"
#include "layer/convolution.h"
#include "layer/convolution_texel.h"
#include "layer/shader_registry.h"
#include "layer/vulkan_util.h"
#include "layer/weight_bias.h"
#include "option.h"

#include <algorithm>

namespace ncnn {

// Each invocation computes out_block output channels (vec4 groups) at
// pixel_block neighbouring pixels of a row. The input comes padded (pad_value
// outside the input) in rows of whole vec4s that hold every column an
// invocation reads, so each kernel row costs span / 4 reads and no bounds
// checks; a dispatch computes the outh output rows from y0 on whose input rows
// the bound band holds. Invocations run along the output pixels, pixel_block at
// a time, row after row, so no lane idles at the end of a narrow row; a work
// group shares one block of out_block channels. Weights are vec4s packed as
// [channel pack][input channel][ky][kx][pack / 4]; a pack of 8 channels serves
// blocks of 8 and, half by half, of 4. Input, weights and biases are read
// through uniform texel buffers (INPUT_TEXEL, WEIGHTS_TEXEL) or storage
// buffers: lavapipe turns a storage-buffer load at an address it cannot prove
// uniform into a loop of scalar loads, while a texel fetch is one gather.
// With CONV_SUBGROUP each lane of a subgroup fetches a different weight vec4
// and the lanes hand them round by shuffles, so every weight is fetched once
// per subgroup instead of once per lane. Without, an invocation fetches a
// kernel row's weights of a channel group at once and adds the row's taps
// into each sum in turn, so each sum is loaded and stored once a row (lavapipe
// keeps few of them in registers). A dispatch sums input channels
// [q0, q1): with carry_in from the sums stored in the output instead of the
// biases, with carry_out storing its sums without the activation.
#define NCNN_CONVOLUTION_DIRECT_GLSL \
NCNN_CONVOLUTION_BLOCK_CONSTANTS_GLSL \
"layout (constant_id = 12) const int subgroup = 8;\n" \
"layout (constant_id = 13) const int pack = 8;\n" \
"layout (constant_id = 14) const int carry_in = 0;\n" \
"layout (constant_id = 15) const int carry_out = 0;\n" \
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
NCNN_CONVOLUTION_READ_GLSL(0, "bottom", "vec4", "", "INPUT_TEXEL") \
"layout (binding = 1) buffer top_blob { float top_data[]; };\n" \
NCNN_CONVOLUTION_READ_GLSL(2, "weights", "vec4", "", "WEIGHTS_TEXEL") \
NCNN_CONVOLUTION_READ_GLSL(3, "bias", "float", ".r", "WEIGHTS_TEXEL") \
"layout (push_constant) uniform parameter\n" \
"{\n" \
"    int w4; int cstep4; int c; int q0; int q1;\n" \
"    int outw; int outh; int outc; int outcstep; int y0;\n" \
"} p;\n" \
NCNN_ACTIVATION_GLSL \
NCNN_CONVOLUTION_CARRIED_GLSL \
"void main()\n" \
"{\n" \
"    int blocks_x = (p.outw + pixel_block - 1) / pixel_block;\n" \
"    int gi = int(gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * gl_WorkGroupSize.x);\n" \
"    int gy = gi / blocks_x;\n" \
"    int x0 = (gi - gy * blocks_x) * pixel_block;\n" \
"    int ob = int(gl_WorkGroupID.z);\n" \
NCNN_CONVOLUTION_BLOCK_START_GLSL("p.y0 + gy") \
"    int t0 = min(gy, p.outh - 1) * stride_h * p.w4 + x0 * stride_w / 4;\n" \
"    int part = (ob % parts) * groups;\n" \
"    int wi = (ob / parts * p.c + p.q0) * channel_weights;\n" \
"#ifdef CONV_SUBGROUP\n" \
"    int lane = int(gl_SubgroupInvocationID);\n" \
"    vec4 wr[rounds];\n" \
"#endif\n" \
"    for (int q = p.q0; q < p.q1; q++)\n" \
"    {\n" \
"        for (int ky = 0; ky < kernel_h; ky++)\n" \
"        {\n" \
"#ifdef CONV_SUBGROUP\n" \
"            if (ky == 0 || !whole_channel)\n" \
"            {\n" \
"                for (int j = 0; j < rounds; j++)\n" \
"                    wr[j] = weights_at(wi + j * subgroup + lane);\n" \
"                wi += chunk;\n" \
"            }\n" \
"            int wk = whole_channel ? ky * row_weights : 0;\n" \
"#endif\n" \
"            int row = q * p.cstep4 + ky * dilation_h * p.w4 + t0;\n" \
"            float v[texels * 4];\n" \
"            for (int t = 0; t < texels; t++)\n" \
"            {\n" \
"                vec4 tv = bottom_at(row + t);\n" \
"                v[t * 4] = tv.r;\n" \
"                v[t * 4 + 1] = tv.g;\n" \
"                v[t * 4 + 2] = tv.b;\n" \
"                v[t * 4 + 3] = tv.a;\n" \
"            }\n" \
"#ifdef CONV_SUBGROUP\n" \
"            for (int kx = 0; kx < kernel_w; kx++)\n" \
"            {\n" \
"                for (int g = 0; g < groups; g++)\n" \
"                {\n" \
"                    int kk = wk + kx * pack_groups;\n" \
"                    vec4 k = subgroupShuffle(wr[kk / subgroup], kk % subgroup + part + g);\n" \
"                    for (int px = 0; px < pixel_block; px++)\n" \
"                        sum[g * pixel_block + px] += v[px * stride_w + kx * dilation_w] * k;\n" \
"                }\n" \
"            }\n" \
"#else\n" \
"            for (int g = 0; g < groups; g++)\n" \
"            {\n" \
"                vec4 k[kernel_w];\n" \
"                for (int kx = 0; kx < kernel_w; kx++)\n" \
"                    k[kx] = weights_at(wi + kx * pack_groups + part + g);\n" \
"                for (int px = 0; px < pixel_block; px++)\n" \
"                {\n" \
"                    vec4 s = sum[g * pixel_block + px];\n" \
"                    for (int kx = 0; kx < kernel_w; kx++)\n" \
"                        s += v[px * stride_w + kx * dilation_w] * k[kx];\n" \
"                    sum[g * pixel_block + px] = s;\n" \
"                }\n" \
"            }\n" \
"            wi += row_weights;\n" \
"#endif\n" \
"        }\n" \
"    }\n" \
NCNN_CONVOLUTION_BLOCK_STORE_GLSL("p.y0 + gy") \
"}\n"

#define NCNN_CONVOLUTION_DIRECT_SHADER(suffix, defines) {"convolution_direct_" suffix, "#version 450\n" defines NCNN_CONVOLUTION_DIRECT_GLSL}

extern const LayerShader convolution_direct_shaders[] = {
    NCNN_CONVOLUTION_DIRECT_SHADER("tt", "#define INPUT_TEXEL 1\n#define WEIGHTS_TEXEL 1\n"),
    NCNN_CONVOLUTION_DIRECT_SHADER("ts", "#define INPUT_TEXEL 1\n"),
    NCNN_CONVOLUTION_DIRECT_SHADER("st", "#define WEIGHTS_TEXEL 1\n"),
    NCNN_CONVOLUTION_DIRECT_SHADER("ss", ""),
    NCNN_CONVOLUTION_DIRECT_SHADER("tt_subgroup", NCNN_CONVOLUTION_SUBGROUP_DEFINES "#define INPUT_TEXEL 1\n#define WEIGHTS_TEXEL 1\n"),
    NCNN_CONVOLUTION_DIRECT_SHADER("ts_subgroup", NCNN_CONVOLUTION_SUBGROUP_DEFINES "#define INPUT_TEXEL 1\n"),
    NCNN_CONVOLUTION_DIRECT_SHADER("st_subgroup", NCNN_CONVOLUTION_SUBGROUP_DEFINES "#define WEIGHTS_TEXEL 1\n"),
    NCNN_CONVOLUTION_DIRECT_SHADER("ss_subgroup", NCNN_CONVOLUTION_SUBGROUP_DEFINES),
};
extern const int convolution_direct_shader_count = (int)(sizeof(convolution_direct_shaders) / sizeof(convolution_direct_shaders[0]));

ConvolutionDirect::ConvolutionDirect(const Convolution& _layer, const ConvolutionPlan& _plan)
    : max_workspace_bytes(4u << 20), layer(_layer), plan(_plan), pipelines()
{
}

ConvolutionDirect::~ConvolutionDirect()
{
    for (auto& by_blocking : pipelines)
        for (auto& by_read : by_blocking)
            for (Pipeline* pipeline : by_read)
                delete pipeline;
}

const Pipeline* ConvolutionDirect::pipeline(const ConvolutionForm& form, const ConvolutionChunk& chunk, const Option& opt) const
{
    int b = 0;
    while (b < plan.blocking_count && (plan.out_blocks[b] != form.out_block || plan.pixel_blocks[b] != form.pixel_block))
        b++;
    if (b == plan.blocking_count)
    {
        NCNN_LOGE("ConvolutionDirect %s: no blocking %d x %d", layer.name.c_str(), form.out_block, form.pixel_block);
        return 0;
    }
    MutexLockGuard guard(pipelines_lock);
    Pipeline*& pipeline = pipelines[b][form.input][chunk.role()];
    if (pipeline)
        return pipeline;
    std::vector<vk_specialization_type> specs = convolution_block_specs(layer, form.out_block, form.pixel_block);
    for (int v : {plan.subgroup > 0 ? plan.subgroup : 1, plan.pack, chunk.carry_in ? 1 : 0, chunk.carry_out ? 1 : 0})
        specs.push_back(spec_int(v));
    const std::string name = convolution_shader_name("convolution_direct", {form.input, plan.direct_weights}, plan.subgroup > 0);
    pipeline = create_layer_pipeline(layer.vkdev, name.c_str(), opt, specs, 64, 1, 1);
    return pipeline;
}

int ConvolutionDirect::create_pipeline(const Option& opt)
{
    ConvolutionForm form;
    form.input = layer.vkdev->info.support_uniform_texel_buffer() ? CONVOLUTION_READ_TEXEL : CONVOLUTION_READ_STORAGE;
    // one dispatch of all input channels
    const ConvolutionChunk all = {};
    for (int b = 0; b < plan.blocking_count; b++)
    {
        form.out_block = plan.out_blocks[b];
        form.pixel_block = plan.pixel_blocks[b];
        if (!pipeline(form, all, opt))
            return -1;
    }
    return 0;
}

int ConvolutionDirect::upload_model(VkTransfer& cmd, const Option& opt)
{
    // a subgroup's worth of zero vec4s after the weights, room for the last
    // shared fetch
    Mat packed = convolution_packed_weights(layer, plan.pack, plan.subgroup);
    if (packed.empty())
        return -100;
    Mat bias = layer.bias_data;
    return upload_weight_bias(cmd, opt, packed, bias, weight_data_gpu, bias_data_gpu);
}

int ConvolutionDirect::forward(const VkMat& bottom_blob, VkMat& top_blob, const ConvolutionGeometry& g, const ConvolutionForm& form, VkCompute& cmd, const Option& opt) const
{
    if (weight_data_gpu.empty())
        return -1;
    const std::vector<ConvolutionChunk> chunks = convolution_chunks(bottom_blob.c, form.chunk_channels);
    std::vector<const Pipeline*> chunk_pipelines;
    for (const ConvolutionChunk& chunk : chunks)
    {
        chunk_pipelines.push_back(pipeline(form, chunk, opt));
        if (!chunk_pipelines.back())
            return -1;
    }
    const int blocks_x = (g.outw + form.pixel_block - 1) / form.pixel_block;
    const int blocks_c = (layer.num_output + form.out_block - 1) / form.out_block;

    long long need_w, need_h;
    convolution_direct_reach(layer, g.outw, g.outh, form.pixel_block, need_w, need_h);
    const int kext_h = layer.dilation_h * (layer.kernel_h - 1) + 1;
    ConvolutionPaddedInput input(bottom_blob, g.pads, layer.pad_value, need_w, need_h, form.input_copied);
    int band = g.outh;
    if (form.input_copied)
    {
        // bands of output rows whose padded input rows fit the workspace
        // budget and one binding in the form they are read
        const size_t budget = std::min(max_workspace_bytes, convolution_binding_limit(layer.vkdev->info, form.input));
        band = convolution_band_units(input.row_bytes(), g.outh, layer.stride_h, kext_h, budget);
        const int ret = input.create_workspace((band - 1) * layer.stride_h + kext_h, band < g.outh ? budget : 0, layer.vkdev, opt, layer.name.c_str());
        if (ret != 0)
            return ret;
    }
    std::vector<VkMat> bindings = {input.data, top_blob, weight_data_gpu, bias_data_gpu};
    for (int y0 = 0; y0 < g.outh; y0 += band)
    {
        const int rows = std::min(band, g.outh - y0);
        input.record_band(y0 * layer.stride_h, cmd);
        const int lanes = blocks_x * rows;
        const int lanes_x = std::min(lanes, 65536);
        for (size_t i = 0; i < chunks.size(); i++)
        {
            std::vector<vk_constant_type> constants = {
                constant_int(input.w4), constant_int(input.cstep4), constant_int(bottom_blob.c), constant_int(chunks[i].q0), constant_int(chunks[i].q1),
                constant_int(g.outw), constant_int(rows), constant_int(layer.num_output), constant_int((int)top_blob.cstep), constant_int(y0),
            };
            cmd.record_pipeline(chunk_pipelines[i], bindings, constants, dispatch_extent(lanes_x, (lanes + lanes_x - 1) / lanes_x, blocks_c));
        }
    }
    return 0;
}

} // namespace ncnn
