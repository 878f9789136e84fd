/*
 * Computes a 3x3 convolution by Winograd F(2x2, 3x3): each 2x2 output tile comes from a 4x4 patch
 * of consecutive input pixels, so stride and dilation are 1. forward records three stages per band
 * of tile rows. The input stage writes B^T d B of each tile to a workspace. The product stage
 * multiplies each of the 16 positions by the transformed weights, summed over input channels. The
 * output stage applies A^T M A, the bias and the activation into top_blob. upload_model
 * precomputes U = G g G^T, and pipelines builds shader variants per ConvolutionForm on demand.
 * create_pipeline must run first, as it sets num_input.
 */
#include "convolution_winograd.h"

#include "command.h"
#include "gpu.h"
#include "layer/activation.h"
#include "layer/convolution.h"
#include "layer/convolution_texel.h"
#include "layer/shader_registry.h"
#include "layer/vulkan_util.h"
#include "option.h"
#include "pipeline.h"
#include "platform.h"

#include <algorithm>

namespace ncnn {

// B^T and A^T of F(2x2, 3x3) on one line of four values.
#define NCNN_WINOGRAD_LINES_GLSL \
    "void input_line(inout vec4 v[4])\n" \
    "{\n" \
    "    vec4 r0 = v[0] - v[2];\n" \
    "    vec4 r1 = v[1] + v[2];\n" \
    "    vec4 r2 = v[2] - v[1];\n" \
    "    vec4 r3 = v[1] - v[3];\n" \
    "    v[0] = r0; v[1] = r1; v[2] = r2; v[3] = r3;\n" \
    "}\n" \
    "void output_line(vec4 v[4], out vec4 y0, out vec4 y1)\n" \
    "{\n" \
    "    y0 = v[0] + v[1] + v[2];\n" \
    "    y1 = v[1] - v[2] - v[3];\n" \
    "}\n"

// Each stage reads each of its inputs from a uniform texel buffer (the faster
// on lavapipe) where its macro is defined (INPUT_TEXEL: the layer's input;
// WORKSPACE_TEXEL: the transformed tiles and products; WEIGHTS_TEXEL: weights
// and biases), else from a storage buffer.
#define NCNN_WINOGRAD_HEADER_GLSL \
    "#version 450\n" \
    "#extension GL_EXT_control_flow_attributes : require\n"
// The work group size comes from specialization constants 233 to 235, set per pipeline rather than
// fixed in the GLSL.
#define NCNN_WINOGRAD_LOCAL_SIZE_GLSL \
    "layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n"

// Input transform: invocation (2 x 2 tiles, group of 4 channels) reads the
// 6 x 6 patch of the four tiles (pad_value outside the input, 0 for channels
// past c) and writes B^T d B of each tile inside the band to
// tiles[position][channel group][tile]. Loads use clamped addresses, so none
// leaves the input.
#define NCNN_WINOGRAD_INPUT_GLSL \
    NCNN_WINOGRAD_LOCAL_SIZE_GLSL \
    NCNN_CONVOLUTION_READ_GLSL(0, "bottom", "float", ".r", "INPUT_TEXEL") \
    "layout (binding = 1) writeonly buffer tiles_blob { vec4 tiles_data[]; };\n" \
    "layout (push_constant) uniform parameter\n" \
    "{\n" \
    "    int w; int h; int c; int cstep;\n" \
    "    int tiles_x; int tile_y0; int rows; int tiles_padded; int c4;\n" \
    "    int pad_left; int pad_top; float pad_value;\n" \
    "} p;\n" \
    NCNN_WINOGRAD_LINES_GLSL \
    "void main()\n" \
    "{\n" \
    "    int b = int(gl_GlobalInvocationID.x);\n" \
    "    int q = int(gl_GlobalInvocationID.y);\n" \
    "    int blocks_x = (p.tiles_x + 1) / 2;\n" \
    "    int tx0 = (b % blocks_x) * 2;\n" \
    "    int ty0 = (b / blocks_x) * 2;\n" \
    "    int x0 = tx0 * 2 - p.pad_left;\n" \
    "    int y0 = (p.tile_y0 + ty0) * 2 - p.pad_top;\n" \
    "    vec4 d[36];\n" \
    "    [[unroll]] for (int r = 0; r < 6; r++)\n" \
    "    {\n" \
    "        int y = y0 + r;\n" \
    "        int row = clamp(y, 0, p.h - 1) * p.w;\n" \
    "        [[unroll]] for (int s = 0; s < 6; s++)\n" \
    "        {\n" \
    "            int x = x0 + s;\n" \
    "            bool inside = y >= 0 && y < p.h && x >= 0 && x < p.w;\n" \
    "            int i0 = row + clamp(x, 0, p.w - 1);\n" \
    "            [[unroll]] for (int i = 0; i < 4; i++)\n" \
    "            {\n" \
    "                int ch = q * 4 + i;\n" \
    "                float e = bottom_at(min(ch, p.c - 1) * p.cstep + i0);\n" \
    "                d[r * 6 + s][i] = ch < p.c ? (inside ? e : p.pad_value) : 0.0;\n" \
    "            }\n" \
    "        }\n" \
    "    }\n" \
    "    int step = p.tiles_padded * p.c4;\n" \
    "    [[unroll]] for (int k = 0; k < 4; k++)\n" \
    "    {\n" \
    "        int tx = tx0 + k % 2;\n" \
    "        int ty = ty0 + k / 2;\n" \
    "        if (tx < p.tiles_x && ty < p.rows)\n" \
    "        {\n" \
    "            vec4 e[16];\n" \
    "            vec4 line[4];\n" \
    "            [[unroll]] for (int s = 0; s < 4; s++)\n" \
    "            {\n" \
    "                [[unroll]] for (int r = 0; r < 4; r++)\n" \
    "                    line[r] = d[(r + (k / 2) * 2) * 6 + s + (k % 2) * 2];\n" \
    "                input_line(line);\n" \
    "                [[unroll]] for (int r = 0; r < 4; r++)\n" \
    "                    e[r * 4 + s] = line[r];\n" \
    "            }\n" \
    "            int base = q * p.tiles_padded + ty * p.tiles_x + tx;\n" \
    "            [[unroll]] for (int i = 0; i < 4; i++)\n" \
    "            {\n" \
    "                [[unroll]] for (int s = 0; s < 4; s++)\n" \
    "                    line[s] = e[i * 4 + s];\n" \
    "                input_line(line);\n" \
    "                [[unroll]] for (int j = 0; j < 4; j++)\n" \
    "                    tiles_data[(i * 4 + j) * step + base] = line[j];\n" \
    "            }\n" \
    "        }\n" \
    "    }\n" \
    "}\n"

// Product: for position z, out_block output channels of tile_block tiles,
// summed over the input channels in groups of 4 (tiles past the band's last
// read the last one). Weights are weights[position][channel block][channel]
// [out_block] (vec4 groups), results products[position][output group][tile].
// With CONV_SUBGROUP each lane of a subgroup fetches a different weight
// texel and the lanes hand them round, so each is fetched once per subgroup.
// Without, an invocation adds a group's four weight vec4s into each of its
// sums in turn, so each sum is loaded and stored once a channel group.
#define NCNN_WINOGRAD_PRODUCT_GLSL \
    NCNN_WINOGRAD_LOCAL_SIZE_GLSL \
    NCNN_CONVOLUTION_READ_GLSL(0, "tiles", "vec4", "", "WORKSPACE_TEXEL") \
    NCNN_CONVOLUTION_READ_GLSL(1, "weights", "vec4", "", "WEIGHTS_TEXEL") \
    "layout (constant_id = 0) const int out_block = 16;\n" \
    "layout (constant_id = 1) const int tile_block = 4;\n" \
    "layout (constant_id = 2) const int subgroup = 1;\n" \
    "const int groups = out_block / 4;\n" \
    "const int rounds = (4 * groups + subgroup - 1) / subgroup;\n" \
    "layout (binding = 2) writeonly buffer products_blob { vec4 products_data[]; };\n" \
    "layout (push_constant) uniform parameter\n" \
    "{\n" \
    "    int tiles; int tiles_padded; int c4; int blocks;\n" \
    "} p;\n" \
    "void main()\n" \
    "{\n" \
    "    int t0 = int(gl_GlobalInvocationID.x) * tile_block;\n" \
    "    int ob = int(gl_GlobalInvocationID.y);\n" \
    "    int z = int(gl_GlobalInvocationID.z);\n" \
    "    vec4 sum[groups * tile_block];\n" \
    "    [[unroll]] for (int i = 0; i < groups * tile_block; i++)\n" \
    "        sum[i] = vec4(0.0);\n" \
    "    int ti[tile_block];\n" \
    "    [[unroll]] for (int j = 0; j < tile_block; j++)\n" \
    "        ti[j] = z * p.c4 * p.tiles_padded + min(t0 + j, p.tiles - 1);\n" \
    "    int wi = (z * p.blocks + ob) * p.c4 * out_block;\n" \
    "#ifdef CONV_SUBGROUP\n" \
    "    wi += int(gl_SubgroupInvocationID);\n" \
    "#endif\n" \
    "    for (int q = 0; q < p.c4; q++)\n" \
    "    {\n" \
    "        vec4 v[tile_block];\n" \
    "        [[unroll]] for (int j = 0; j < tile_block; j++)\n" \
    "            v[j] = tiles_at(ti[j] + q * p.tiles_padded);\n" \
    "#ifdef CONV_SUBGROUP\n" \
    "        vec4 wr[rounds];\n" \
    "        [[unroll]] for (int r = 0; r < rounds; r++)\n" \
    "            wr[r] = weights_at(wi + r * subgroup);\n" \
    "#endif\n" \
    "#ifdef CONV_SUBGROUP\n" \
    "        [[unroll]] for (int i = 0; i < 4; i++)\n" \
    "        {\n" \
    "            [[unroll]] for (int g = 0; g < groups; g++)\n" \
    "            {\n" \
    "                int n = i * groups + g;\n" \
    "                vec4 k = subgroupShuffle(wr[n / subgroup], uint(n % subgroup));\n" \
    "                [[unroll]] for (int j = 0; j < tile_block; j++)\n" \
    "                    sum[g * tile_block + j] += k * v[j][i];\n" \
    "            }\n" \
    "        }\n" \
    "#else\n" \
    "        [[unroll]] for (int g = 0; g < groups; g++)\n" \
    "        {\n" \
    "            vec4 k[4];\n" \
    "            [[unroll]] for (int i = 0; i < 4; i++)\n" \
    "                k[i] = weights_at(wi + i * groups + g);\n" \
    "            [[unroll]] for (int j = 0; j < tile_block; j++)\n" \
    "                sum[g * tile_block + j] += k[0] * v[j].x + k[1] * v[j].y + k[2] * v[j].z + k[3] * v[j].w;\n" \
    "        }\n" \
    "#endif\n" \
    "        wi += out_block;\n" \
    "    }\n" \
    "    if (t0 >= p.tiles_padded)\n" \
    "        return;\n" \
    "    [[unroll]] for (int g = 0; g < groups; g++)\n" \
    "        [[unroll]] for (int j = 0; j < tile_block; j++)\n" \
    "            products_data[((z * p.blocks + ob) * groups + g) * p.tiles_padded + t0 + j] = sum[g * tile_block + j];\n" \
    "}\n"

// Output transform: invocation (tile, group of 4 output channels) computes
// A^T M A + bias with the activation and writes the part of the 2 x 2 block
// inside the output.
#define NCNN_WINOGRAD_OUTPUT_GLSL \
    NCNN_WINOGRAD_LOCAL_SIZE_GLSL \
    NCNN_CONVOLUTION_READ_GLSL(0, "products", "vec4", "", "WORKSPACE_TEXEL") \
    NCNN_CONVOLUTION_READ_GLSL(2, "bias", "vec4", "", "WEIGHTS_TEXEL") \
    "layout (constant_id = 0) const int bias_term = 0;\n" \
    "layout (constant_id = 1) const int activation_type = 0;\n" \
    "layout (constant_id = 2) const float activation_param_0 = 0;\n" \
    "layout (constant_id = 3) const float activation_param_1 = 0;\n" \
    "layout (binding = 1) writeonly buffer top_blob { float top_data[]; };\n" \
    "layout (push_constant) uniform parameter\n" \
    "{\n" \
    "    int outw; int outh; int outc; int outcstep;\n" \
    "    int tiles_x; int tile_y0; int tiles; int tiles_padded; int k4;\n" \
    "} p;\n" \
    NCNN_ACTIVATION_GLSL \
    NCNN_WINOGRAD_LINES_GLSL \
    "void main()\n" \
    "{\n" \
    "    int t = int(gl_GlobalInvocationID.x);\n" \
    "    int q = int(gl_GlobalInvocationID.y);\n" \
    "    int pi = q * p.tiles_padded + min(t, p.tiles - 1);\n" \
    "    int step = p.k4 * p.tiles_padded;\n" \
    "    vec4 v[16];\n" \
    "    [[unroll]] for (int i = 0; i < 16; i++)\n" \
    "        v[i] = products_at(pi + i * step);\n" \
    "    vec4 line[4];\n" \
    "    vec4 u[8];\n" \
    "    [[unroll]] for (int s = 0; s < 4; s++)\n" \
    "    {\n" \
    "        [[unroll]] for (int r = 0; r < 4; r++)\n" \
    "            line[r] = v[r * 4 + s];\n" \
    "        output_line(line, u[s], u[4 + s]);\n" \
    "    }\n" \
    "    vec4 b = bias_term == 1 ? bias_at(q) : vec4(0.0);\n" \
    "    if (t >= p.tiles)\n" \
    "        return;\n" \
    "    int x0 = (t % p.tiles_x) * 2;\n" \
    "    int y0 = (p.tile_y0 + t / p.tiles_x) * 2;\n" \
    "    [[unroll]] for (int i = 0; i < 2; i++)\n" \
    "    {\n" \
    "        [[unroll]] for (int s = 0; s < 4; s++)\n" \
    "            line[s] = u[i * 4 + s];\n" \
    "        vec4 y[2];\n" \
    "        output_line(line, y[0], y[1]);\n" \
    "        [[unroll]] for (int j = 0; j < 2; j++)\n" \
    "        {\n" \
    "            vec4 sum = y[j] + b;\n" \
    "            int x = x0 + j;\n" \
    "            if (x < p.outw && y0 + i < p.outh)\n" \
    "            {\n" \
    "                [[unroll]] for (int k = 0; k < 4; k++)\n" \
    "                {\n" \
    "                    if (q * 4 + k < p.outc)\n" \
    "                        top_data[(q * 4 + k) * p.outcstep + (y0 + i) * p.outw + x] = activation(sum[k]);\n" \
    "                }\n" \
    "            }\n" \
    "        }\n" \
    "    }\n" \
    "}\n"

// Prefixes the variant's name and puts its defines right after the shared #version header, since
// the #extension and #define lines they hold must come before the body.
#define NCNN_WINOGRAD_SHADER(name, defines, glsl) {"convolution_winograd_" name, NCNN_WINOGRAD_HEADER_GLSL defines glsl}
// Defining INPUT_TEXEL, WORKSPACE_TEXEL or WEIGHTS_TEXEL switches NCNN_CONVOLUTION_READ_GLSL to
// its texel buffer branch.
#define NCNN_WINOGRAD_TEXEL(flag) "#define " flag "_TEXEL 1\n"

// The names match what convolution_shader_name builds in pipelines. Input variants follow the
// input's read form. Product variants follow the workspace and weight reads, each with and without
// subgroup shuffles. Output variants follow the workspace and weight reads, the latter governing
// the bias.
extern const LayerShader convolution_winograd_shaders[] = {
    NCNN_WINOGRAD_SHADER("input_t", NCNN_WINOGRAD_TEXEL("INPUT"), NCNN_WINOGRAD_INPUT_GLSL),
    NCNN_WINOGRAD_SHADER("input_s", "", NCNN_WINOGRAD_INPUT_GLSL),
    NCNN_WINOGRAD_SHADER("product_tt", NCNN_WINOGRAD_TEXEL("WORKSPACE") NCNN_WINOGRAD_TEXEL("WEIGHTS"), NCNN_WINOGRAD_PRODUCT_GLSL),
    NCNN_WINOGRAD_SHADER("product_ts", NCNN_WINOGRAD_TEXEL("WORKSPACE"), NCNN_WINOGRAD_PRODUCT_GLSL),
    NCNN_WINOGRAD_SHADER("product_st", NCNN_WINOGRAD_TEXEL("WEIGHTS"), NCNN_WINOGRAD_PRODUCT_GLSL),
    NCNN_WINOGRAD_SHADER("product_ss", "", NCNN_WINOGRAD_PRODUCT_GLSL),
    NCNN_WINOGRAD_SHADER("product_tt_subgroup", NCNN_CONVOLUTION_SUBGROUP_DEFINES NCNN_WINOGRAD_TEXEL("WORKSPACE") NCNN_WINOGRAD_TEXEL("WEIGHTS"), NCNN_WINOGRAD_PRODUCT_GLSL),
    NCNN_WINOGRAD_SHADER("product_ts_subgroup", NCNN_CONVOLUTION_SUBGROUP_DEFINES NCNN_WINOGRAD_TEXEL("WORKSPACE"), NCNN_WINOGRAD_PRODUCT_GLSL),
    NCNN_WINOGRAD_SHADER("product_st_subgroup", NCNN_CONVOLUTION_SUBGROUP_DEFINES NCNN_WINOGRAD_TEXEL("WEIGHTS"), NCNN_WINOGRAD_PRODUCT_GLSL),
    NCNN_WINOGRAD_SHADER("product_ss_subgroup", NCNN_CONVOLUTION_SUBGROUP_DEFINES, NCNN_WINOGRAD_PRODUCT_GLSL),
    NCNN_WINOGRAD_SHADER("output_tt", NCNN_WINOGRAD_TEXEL("WORKSPACE") NCNN_WINOGRAD_TEXEL("WEIGHTS"), NCNN_WINOGRAD_OUTPUT_GLSL),
    NCNN_WINOGRAD_SHADER("output_ts", NCNN_WINOGRAD_TEXEL("WORKSPACE"), NCNN_WINOGRAD_OUTPUT_GLSL),
    NCNN_WINOGRAD_SHADER("output_st", NCNN_WINOGRAD_TEXEL("WEIGHTS"), NCNN_WINOGRAD_OUTPUT_GLSL),
    NCNN_WINOGRAD_SHADER("output_ss", "", NCNN_WINOGRAD_OUTPUT_GLSL),
};
// Counts the array, here 14 variants.
extern const int convolution_winograd_shader_count = (int)(sizeof(convolution_winograd_shaders) / sizeof(convolution_winograd_shaders[0]));

namespace {

// G of F(2x2, 3x3)
const double kG[4][3] = {{1.0, 0.0, 0.0}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {0.0, 0.0, 1.0}};

// The 16 positions of a 4x4 transformed tile; each is its own product over the channels.
const int kPositions = 16;

// Example: round_up(10, 4) is 12.
int round_up(int v, int n)
{
    return (v + n - 1) / n * n;
}

} // namespace

// Workspace budget of 8 << 20 bytes. Every pipeline slot starts null, so pipelines() builds on
// first use and the destructor can delete all of them.
ConvolutionWinograd::ConvolutionWinograd(const Convolution& _layer, const ConvolutionPlan& _plan)
    : max_workspace_bytes(8u << 20), layer(_layer), plan(_plan), num_input(0)
{
    for (int r = 0; r < 2; r++)
    {
        pipelines_input[r] = 0;
        pipelines_product[r] = 0;
        pipelines_output[r] = 0;
    }
}

ConvolutionWinograd::~ConvolutionWinograd()
{
    // Deleting a slot never built does nothing.
    for (int r = 0; r < 2; r++)
    {
        delete pipelines_input[r];
        delete pipelines_product[r];
        delete pipelines_output[r];
    }
}

// Returns the input, product and output pipelines for this form, building missing ones under
// pipelines_lock so concurrent forward calls build each slot once. Input pipelines are keyed by
// form.input, the other two by form.workspace; the weight read comes from the plan and is the same
// for every form. A failed build leaves its slot null and returns false, so the next call tries
// again.
bool ConvolutionWinograd::pipelines(const ConvolutionForm& form, const Option& opt, const Pipeline** stages) const
{
    MutexLockGuard guard(pipelines_lock);
    Pipeline*& input = pipelines_input[form.input];
    if (!input)
        input = create_layer_pipeline(layer.vkdev, convolution_shader_name("convolution_winograd_input", {form.input}).c_str(), opt, {}, 64, 1, 1);
    Pipeline*& product = pipelines_product[form.workspace];
    if (!product)
    {
        // Product constants: out_block, tile_block and the subgroup size, which is 1 without
        // subgroups so each invocation fetches all 4 * groups weight vec4s itself.
        const std::vector<vk_specialization_type> specs = {spec_int(plan.winograd_out_block), spec_int(plan.winograd_tile_block), spec_int(plan.subgroup > 0 ? plan.subgroup : 1)};
        // work groups of one subgroup on lavapipe (faster there than larger
        // ones, and filled by the tile blocks of small outputs)
        const std::string name = convolution_shader_name("convolution_winograd_product", {form.workspace, plan.winograd_weights}, plan.subgroup > 0);
        product = create_layer_pipeline(layer.vkdev, name.c_str(), opt, specs, 8, 1, 1);
    }
    Pipeline*& output = pipelines_output[form.workspace];
    if (!output)
    {
        float p0, p1;
        activation_params_of(layer.activation_type, layer.activation_params, &p0, &p1);
        // Output constants 0 to 3: the bias flag and the activation, as in the block shaders.
        const std::vector<vk_specialization_type> specs = {spec_int(layer.bias_term ? 1 : 0), spec_int(layer.activation_type), spec_float(p0), spec_float(p1)};
        const std::string name = convolution_shader_name("convolution_winograd_output", {form.workspace, plan.winograd_weights});
        output = create_layer_pipeline(layer.vkdev, name.c_str(), opt, specs, 64, 1, 1);
    }
    stages[0] = input;
    stages[1] = product;
    stages[2] = output;
    return input && product && output;
}

int ConvolutionWinograd::create_pipeline(const Option& opt)
{
    // upload_model and forward both use num_input, so this must run before them.
    num_input = convolution_input_channels(layer);
    ConvolutionForm form;
    // Reads through texel buffers when the device supports them. forward may ask for other forms,
    // which are built when first requested.
    form.input = form.workspace = layer.vkdev->info.support_uniform_texel_buffer() ? CONVOLUTION_READ_TEXEL : CONVOLUTION_READ_STORAGE;
    const Pipeline* stages[3];
    return pipelines(form, opt, stages) ? 0 : -1;
}

int ConvolutionWinograd::upload_model(VkTransfer& cmd, const Option& opt)
{
    const int num_output = layer.num_output;
    const int out_block = plan.winograd_out_block;
    // Needs all 3x3 weights and, with bias_term, one bias per output. The check also fails when
    // create_pipeline never ran and num_input is still 0.
    if (num_input <= 0 || layer.weight_data.total() < (size_t)num_output * num_input * 9 || (layer.bias_term && layer.bias_data.total() < (size_t)num_output))
    {
        NCNN_LOGE("ConvolutionWinograd: %s has no weights to transform", layer.name.c_str());
        return -1;
    }
    // Example: 8 input channels give c4 2; 20 outputs with out_block 16 give 2 blocks.
    const int c4 = (num_input + 3) / 4;
    const int blocks = (num_output + out_block - 1) / out_block;

    // U = G g G^T (in double, rounded once) as [position][block][channel][out_block];
    // lanes of the last subgroup read up to a subgroup of vec4s past the end
    const size_t per_position = (size_t)blocks * c4 * 4 * out_block;
    Mat u((int)(per_position * kPositions / 4 + plan.subgroup), (size_t)16u, 4);
    if (u.empty())
        return -100;
    // The zero fill makes padded channels and outputs contribute nothing to the sums.
    u.fill(0.f);
    float* ud = u;
    const float* wd = layer.weight_data;
    for (int k = 0; k < num_output; k++)
    {
        for (int c = 0; c < num_input; c++)
        {
            const float* g = wd + ((size_t)k * num_input + c) * 9;
            double gg[4][3];
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 3; j++)
                    gg[i][j] = kG[i][0] * g[j] + kG[i][1] * g[3 + j] + kG[i][2] * g[6 + j];
            // Example: out_block 16, c4 2, output 20, channel 5: (1 * 8 + 5) * 16 + 4 = 212
            // floats, component 0 of vec4 53. The product shader reaches it as block 1 (wi 32),
            // channel group 1 (+16), then i * groups + g = 1 * 4 + 1.
            const size_t offset = ((size_t)(k / out_block) * c4 * 4 + c) * out_block + k % out_block;
            for (int i = 0; i < 4; i++)
                for (int j = 0; j < 4; j++)
                    ud[(size_t)(i * 4 + j) * per_position + offset] = (float)(gg[i][0] * kG[j][0] + gg[i][1] * kG[j][1] + gg[i][2] * kG[j][2]);
        }
    }
    // A failed upload shows as an empty weight_data_gpu.
    cmd.record_upload(u, weight_data_gpu, opt, false);
    if (weight_data_gpu.empty())
        return -100;

    if (layer.bias_term)
    {
        // Biases are padded to whole vec4s with zeros, as the output shader reads one vec4 per
        // group of 4 outputs.
        Mat b((num_output + 3) / 4, (size_t)16u, 4);
        if (b.empty())
            return -100;
        b.fill(0.f);
        const float* src = layer.bias_data;
        std::copy(src, src + num_output, (float*)b);
        cmd.record_upload(b, bias_data_gpu, opt, false);
        if (bias_data_gpu.empty())
            return -100;
    }
    return 0;
}

int ConvolutionWinograd::forward(const VkMat& bottom_blob, VkMat& top_blob, const ConvolutionGeometry& g, const ConvolutionForm& form, VkCompute& cmd, const Option& opt) const
{
    const Pipeline* stages[3];
    // -1 when a pipeline for this form cannot be built or no weights were uploaded.
    if (!pipelines(form, opt, stages) || weight_data_gpu.empty())
        return -1;
    const int out_block = plan.winograd_out_block;
    const int tile_block = plan.winograd_tile_block;
    // Tiles round up: outw 5 gives 3 tiles, the last writing only its left column.
    const int tiles_x = (g.outw + 1) / 2;
    const int tiles_y = (g.outh + 1) / 2;
    const int c4 = (num_input + 3) / 4;
    const int blocks = (layer.num_output + out_block - 1) / out_block;
    // groups_out also counts padded output channels; it is the products' stride per position (k4
    // in the output shader).
    const int groups_out = blocks * out_block / 4;

    // bands of tile rows: the larger workspace tensor (transformed inputs or
    // products) within the byte budget and one binding in the form it is read
    const size_t row_bytes = (size_t)kPositions * round_up(tiles_x, tile_block) * std::max(c4, groups_out) * 16;
    // Capped by the binding limit for the workspace's read form as well as by the budget.
    const size_t limit = std::min(max_workspace_bytes, convolution_binding_limit(layer.vkdev->info, form.workspace));
    // Stride 1 and extent 1 make each unit one tile row, at least 1 and at most tiles_y.
    const int rows_per_band = convolution_band_units(row_bytes, tiles_y, 1, 1, limit);

    // One pair of workspace tensors serves every band. When there are several,
    // each takes at least the whole budget, so that the memory used never
    // shrinks as the output grows.
    const size_t band_tiles = (size_t)kPositions * round_up(rows_per_band * tiles_x, tile_block);
    // In vec4s. It is 0 when one band covers every row, so the tensors then take only what that
    // band needs.
    const size_t budget = rows_per_band < tiles_y ? limit / 16 : 0;
    // Falls back to the blob allocator when no workspace allocator is set.
    VkAllocator* workspace = opt.workspace_vkallocator ? opt.workspace_vkallocator : opt.blob_vkallocator;
    VkMat tiles_data;
    // 16 positions of c4 channel groups, each tiles_padded vec4s long, which the input stage
    // writes at (position * c4 + group) * tiles_padded + tile.
    tiles_data.create((int)std::max(band_tiles * c4, budget), (size_t)16u, 4, workspace);
    VkMat products;
    // Indexed ((position * blocks + block) * groups + group) * tiles_padded + tile, which is 16 *
    // groups_out * tiles_padded vec4s per band.
    products.create((int)std::max(band_tiles * groups_out, budget), (size_t)16u, 4, workspace);
    if (tiles_data.empty() || products.empty())
    {
        NCNN_LOGE("%s: out of device memory for the transformed tiles", layer.name.c_str());
        return -100;
    }
    // Every band reuses the same two tensors, and all three of a band's dispatches are recorded
    // before the next band's.
    for (int y0 = 0; y0 < tiles_y; y0 += rows_per_band)
    {
        // The last band may be shorter: tiles_y 100 in bands of 73 gives 73 rows, then 27.
        const int rows = std::min(tiles_y - y0, rows_per_band);
        const int tiles = rows * tiles_x;
        // Rounded so that each product invocation has a full tile_block. The output stage clamps
        // its reads to tile tiles - 1 and returns for t >= tiles, so the padded products are never
        // read.
        const int tiles_padded = round_up(tiles, tile_block);

        // The order matches the input shader's push constants. c is num_input and tile_y0 the
        // band's first tile row, so the shader starts at input row (tile_y0 + ty) * 2 - pad_top.
        std::vector<vk_constant_type> input_constants = {
            constant_int(g.w), constant_int(g.h), constant_int(num_input), constant_int((int)bottom_blob.cstep),
            constant_int(tiles_x), constant_int(y0), constant_int(rows), constant_int(tiles_padded), constant_int(c4),
            constant_int(g.pads[0]), constant_int(g.pads[2]), constant_float(layer.pad_value),
        };
        // Each input invocation covers 2 x 2 tiles: tiles_x 3 and rows 3 give 2 * 2 = 4
        // invocations per channel group.
        const int blocks_2x2 = (tiles_x + 1) / 2 * ((rows + 1) / 2);
        // The y extent is c4, one channel group per invocation row.
        cmd.record_pipeline(stages[0], {bottom_blob, tiles_data}, input_constants, dispatch_extent(blocks_2x2, c4, 1));

        std::vector<vk_constant_type> product_constants = {
            constant_int(tiles), constant_int(tiles_padded), constant_int(c4), constant_int(blocks),
        };
        // One invocation per tile_block tiles in x, per output block in y and per position in z.
        // The shader checks t0 against tiles_padded only after the channel loop, so invocations
        // past the end still take part in the subgroup shuffles.
        cmd.record_pipeline(stages[1], {tiles_data, weight_data_gpu, products}, product_constants,
                            dispatch_extent(tiles_padded / tile_block, blocks, kPositions));

        std::vector<vk_constant_type> output_constants = {
            constant_int(g.outw), constant_int(g.outh), constant_int(layer.num_output), constant_int((int)top_blob.cstep),
            constant_int(tiles_x), constant_int(y0), constant_int(tiles), constant_int(tiles_padded), constant_int(groups_out),
        };
        // One invocation per tile and per group of 4 real output channels. k4 is groups_out, so a
        // tile's 16 products are read groups_out * tiles_padded apart.
        cmd.record_pipeline(stages[2], {products, top_blob, bias_data_gpu}, output_constants, dispatch_extent(tiles, (layer.num_output + 3) / 4, 1));
    }
    return 0;
}

} // namespace ncnn
