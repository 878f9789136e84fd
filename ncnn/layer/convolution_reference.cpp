/*
 * Registers the reference convolution shader and drives it. create_pipeline builds one pipeline
 * per chunk role. upload_model packs and uploads the weights and biases. forward records one
 * dispatch per chunk of input channels into top_blob. Each shader invocation accumulates out_block
 * output channels at pixel_block pixels of one output row. Chunks are recorded in order, and each
 * after the first starts from the sums the previous one stored, so top_blob holds partial sums
 * until the last chunk applies the activation. Both create_pipeline and upload_model must succeed
 * before forward, which otherwise returns -1.
 */
#include "layer/convolution_reference.h"

#include "layer/activation.h"
#include "layer/convolution.h"
#include "layer/convolution_texel.h"
#include "layer/shader_registry.h"
#include "layer/vulkan_util.h"
#include "layer/weight_bias.h"
#include "option.h"

namespace ncnn {

// Each invocation computes out_block output channels (vec4 groups) at
// pixel_block neighbouring pixels of a row. Per input row it loads the span of
// values its taps cover once and slides the kernel over it. The weights, packed
// as [channel block][input channel][ky][kx][out_block], have the same address in
// the whole work group. No invocation leaves early, so none is masked off before
// the loads. A dispatch sums input channels [q0, q1): with carry_in from the
// sums stored in the output instead of the biases, with carry_out storing its
// sums without the activation.
#define NCNN_CONVOLUTION_REFERENCE_GLSL \
"#version 450\n" \
NCNN_CONVOLUTION_BLOCK_CONSTANTS_GLSL \
"layout (constant_id = 12) const int carry_in = 0;\n" \
"layout (constant_id = 13) const int carry_out = 0;\n" \
"const int span = (pixel_block - 1) * stride_w + (kernel_w - 1) * dilation_w + 1;\n" \
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n" \
"layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };\n" \
"layout (binding = 1) buffer top_blob { float top_data[]; };\n" \
"layout (binding = 2) readonly buffer weight_blob { vec4 weight_data[]; };\n" \
"layout (binding = 3) readonly buffer bias_blob { float bias_data[]; };\n" \
"float bias_at(int i) { return bias_data[i]; }\n" \
"layout (push_constant) uniform parameter\n" \
"{\n" \
"    int w; int h; int c; int q0; int q1; int cstep;\n" \
"    int outw; int outh; int outc; int outcstep;\n" \
"    int pad_left; int pad_top; float pad_value;\n" \
"} p;\n" \
NCNN_ACTIVATION_GLSL \
NCNN_CONVOLUTION_CARRIED_GLSL \
"void main()\n" \
"{\n" \
"    int x0 = int(gl_GlobalInvocationID.x) * pixel_block;\n" \
"    int gy = int(gl_GlobalInvocationID.y);\n" \
"    int ob = int(gl_WorkGroupID.z);\n" \
NCNN_CONVOLUTION_BLOCK_START_GLSL("gy") \
"    int ix0 = x0 * stride_w - p.pad_left;\n" \
"    int iy0 = gy * stride_h - p.pad_top;\n" \
"    int wi = (ob * p.c + p.q0) * kernel_h * kernel_w * groups;\n" \
"    for (int q = p.q0; q < p.q1; q++)\n" \
"    {\n" \
"        for (int ky = 0; ky < kernel_h; ky++)\n" \
"        {\n" \
"            int y = iy0 + ky * dilation_h;\n" \
"            bool row_in = y >= 0 && y < p.h;\n" \
"            int row = q * p.cstep + y * p.w;\n" \
"            float v[span];\n" \
"            for (int s = 0; s < span; s++)\n" \
"            {\n" \
"                int x = ix0 + s;\n" \
"                v[s] = row_in && x >= 0 && x < p.w ? bottom_data[row + x] : p.pad_value;\n" \
"            }\n" \
"            for (int kx = 0; kx < kernel_w; kx++)\n" \
"            {\n" \
"                for (int g = 0; g < groups; g++)\n" \
"                {\n" \
"                    vec4 k = weight_data[wi + g];\n" \
"                    for (int px = 0; px < pixel_block; px++)\n" \
"                        sum[g * pixel_block + px] += v[px * stride_w + kx * dilation_w] * k;\n" \
"                }\n" \
"                wi += groups;\n" \
"            }\n" \
"        }\n" \
"    }\n" \
NCNN_CONVOLUTION_BLOCK_STORE_GLSL("gy") \
"}\n"

// The one shader, under the name create_pipeline passes to create_layer_pipeline.
extern const LayerShader convolution_reference_shaders[] = {
    {"convolution_reference", NCNN_CONVOLUTION_REFERENCE_GLSL},
};
extern const int convolution_reference_shader_count = 1;

// pipelines() zero-initialises all four slots, so the slot check in create_pipeline and the
// deletes in the destructor see null for roles never built. The layer is held by reference and
// must outlive this object; the plan is copied.
ConvolutionReference::ConvolutionReference(const Convolution& _layer, const ConvolutionPlan& _plan)
    : layer(_layer), plan(_plan), pipelines()
{
}

ConvolutionReference::~ConvolutionReference()
{
    // Slots of roles that no chunk took are still null, and deleting null does nothing.
    for (Pipeline* pipeline : pipelines)
        delete pipeline;
}

int ConvolutionReference::create_pipeline(const Option& opt)
{
    // At most four roles exist, so several chunks can share a pipeline: 10 channels in chunks of 4
    // give roles 1, 3 and 2, and one chunk of all channels gives role 0.
    for (const ConvolutionChunk& chunk : convolution_chunks(convolution_input_channels(layer), plan.chunk_channels))
    {
        // A reference into the array, so the assignment below fills the slot itself.
        Pipeline*& pipeline = pipelines[chunk.role()];
        if (pipeline)
            continue;
        // Constants 0 to 11 use only the plan's first blocking; constants 12 and 13 select
        // carry_in and carry_out.
        std::vector<vk_specialization_type> specs = convolution_block_specs(layer, plan.out_blocks[0], plan.pixel_blocks[0]);
        specs.push_back(spec_int(chunk.carry_in ? 1 : 0));
        specs.push_back(spec_int(chunk.carry_out ? 1 : 0));
        pipeline = create_layer_pipeline(layer.vkdev, "convolution_reference", opt, specs, 8, 8, 1);
        // Pipelines already built stay in their slots and are freed by the destructor.
        if (!pipeline)
            return -1;
    }
    return 0;
}

// Packing with pack = out_blocks[0] and no extra vec4s gives the order the shader's wi walks,
// [channel block][input channel][ky][kx][out_block]. forward passes p.c from bottom_blob.c, so
// that count must equal the layer's input channels for these offsets to hold.
int ConvolutionReference::upload_model(VkTransfer& cmd, const Option& opt)
{
    // packed by the block's output channels
    Mat packed = convolution_packed_weights(layer, plan.out_blocks[0], 0);
    if (packed.empty())
        return -100;
    Mat bias = layer.bias_data;
    return upload_weight_bias(cmd, opt, packed, bias, weight_data_gpu, bias_data_gpu);
}

int ConvolutionReference::forward(const VkMat& bottom_blob, VkMat& top_blob, const ConvolutionGeometry& g, VkCompute& cmd, const Option& /*opt*/) const
{
    // Empty until upload_model has succeeded.
    if (weight_data_gpu.empty())
        return -1;
    // Rounded up: outw 30 with pixel_block 8 gives 4 blocks covering 32 pixels, and the shader
    // stores none of the last 2.
    const int blocks_x = (g.outw + plan.pixel_blocks[0] - 1) / plan.pixel_blocks[0];
    // Also rounded up: 20 outputs with out_block 8 give 3 blocks, the last storing only channels
    // 16 to 19.
    const int blocks_c = (layer.num_output + plan.out_blocks[0] - 1) / plan.out_blocks[0];
    // Recorded in channel order, since each carry_in chunk reads the sums the chunk before it left
    // in top_blob.
    for (const ConvolutionChunk& chunk : convolution_chunks(bottom_blob.c, plan.chunk_channels))
    {
        const Pipeline* pipeline = pipelines[chunk.role()];
        // Null when create_pipeline was not run, or ran over chunks of other roles.
        if (!pipeline)
            return -1;
        // The order must match the shader's push constant block: input size and chunk range,
        // output size, then left and top padding (pads[0] and pads[2]) and the pad value.
        const std::vector<vk_constant_type> constants = {
            constant_int(g.w), constant_int(g.h), constant_int(bottom_blob.c), constant_int(chunk.q0), constant_int(chunk.q1), constant_int((int)bottom_blob.cstep),
            constant_int(g.outw), constant_int(g.outh), constant_int(layer.num_output), constant_int((int)top_blob.cstep),
            constant_int(g.pads[0]), constant_int(g.pads[2]), constant_float(layer.pad_value),
        };
        // Local size z is 1, so the z extent of blocks_c makes gl_WorkGroupID.z the output channel
        // block, ob.
        cmd.record_pipeline(pipeline, {bottom_blob, top_blob, weight_data_gpu, bias_data_gpu}, constants, dispatch_extent(blocks_x, g.outh, blocks_c));
    }
    return 0;
}

} // namespace ncnn
