/*
 * Runs a fully connected layer on Vulkan. load_param checks the shape and options, load_model and
 * upload_model bring the weights and bias to the GPU, and create_pipeline bakes the bias flag and
 * the activation into the shader as specialization constants, so calls must come in that order
 * before forward. forward picks an input layout, allocates the output, and has SplitSum record the
 * shader once per band of rows and pass. Each invocation sums part of the num_input products for
 * one output and row, or combines earlier partial sums. An invocation whose sum stored_as_partial
 * keeps returns early; the others add the bias, apply the activation and write top_data.
 */
#include "innerproduct.h"

#include "layer/activation.h"
#include "layer/vulkan_util.h"
#include "layer/weight_bias.h"

namespace ncnn {

// Invocation (o, r, part) sums its share of the products for output o of row
// row0 + r of the band (or of the partial sums of the pass before).
extern const char innerproduct_comp[] = "#version 450\n"
"layout (constant_id = 0) const int bias_term = 0;\n"
"layout (constant_id = 1) const int activation_type = 0;\n"
"layout (constant_id = 2) const float activation_param_0 = 0;\n"
"layout (constant_id = 3) const float activation_param_1 = 0;\n"
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n"
"layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };\n"
"layout (binding = 1) writeonly buffer top_blob { float top_data[]; };\n"
"layout (binding = 2) readonly buffer weight_blob { float weight_data[]; };\n"
"layout (binding = 3) readonly buffer bias_blob { float bias_data[]; };\n"
"layout (push_constant) uniform parameter\n"
"{\n"
"    int num_input; int num_output; int row0; int rows;\n"
"    int in_plane; int in_cstep; int in_row_stride; int out_row_stride;\n"
NCNN_SPLIT_SUM_PARAMETERS_GLSL
"} p;\n"
NCNN_SPLIT_SUM_GLSL(4, 5)
NCNN_ACTIVATION_GLSL
"void main()\n"
"{\n"
"    int o = int(gl_GlobalInvocationID.x);\n"
"    int r = int(gl_GlobalInvocationID.y);\n"
"    if (o >= p.num_output || r >= p.rows)\n"
"        return;\n"
"    int row = p.row0 + r;\n"
"    int po = r * p.num_output + o;\n"
"    int count = p.rows * p.num_output;\n"
"    ivec2 range = split_range();\n"
"    float sum = 0.0;\n"
"    if (p.from_partials == 1)\n"
"    {\n"
"        sum = partial_sum(po, count, range);\n"
"    }\n"
"    else\n"
"    {\n"
"        int in_base = row * p.in_row_stride;\n"
"        int w_base = o * p.num_input;\n"
"        for (int i = range.x; i < range.y; i++)\n"
"        {\n"
"            int xi = in_base + (i / p.in_plane) * p.in_cstep + i % p.in_plane;\n"
"            sum += bottom_data[xi] * weight_data[w_base + i];\n"
"        }\n"
"    }\n"
"    if (stored_as_partial(po, count, sum))\n"
"        return;\n"
"    if (bias_term == 1)\n"
"        sum += bias_data[o];\n"
"    top_data[row * p.out_row_stride + o] = activation(sum);\n"
"}\n";

InnerProduct::InnerProduct()
{
    // forward takes exactly one input blob and gives one output blob.
    one_blob_only = true;
    support_vulkan = true;
    num_output = 0;
    bias_term = 0;
    weight_data_size = 0;
    int8_scale_term = 0;
    activation_type = 0;
    pipeline_innerproduct = 0;
}

int InnerProduct::load_param(const ParamDict& pd)
{
    num_output = pd.get(0, 0);
    bias_term = pd.get(1, 0);
    weight_data_size = pd.get(2, 0);
    int8_scale_term = pd.get(8, 0);
    activation_type = pd.get(9, 0);
    activation_params = pd.get(10, Mat());

    // forward derives num_input as weight_data_size / num_output, so the weights must divide
    // evenly: 4096 weights for 64 outputs give 64 inputs each, while 4100 is rejected here.
    if (num_output <= 0 || weight_data_size <= 0 || weight_data_size % num_output != 0)
    {
        NCNN_LOGE("InnerProduct invalid num_output %d or weight_data_size %d", num_output, weight_data_size);
        return -1;
    }
    if (int8_scale_term != 0)
    {
        NCNN_LOGE("InnerProduct int8 is not supported");
        return -1;
    }
    // activation_type reaches the shader as a specialization constant, and only 0 through 6 are
    // accepted.
    if (activation_type < 0 || activation_type > 6)
    {
        NCNN_LOGE("InnerProduct activation_type %d not supported", activation_type);
        return -1;
    }
    return 0;
}

int InnerProduct::load_model(const ModelBin& mb)
{
    // The weight count and the bias length come from load_param, so load_param must run first.
    return load_weight_bias(mb, weight_data_size, bias_term, num_output, weight_data, bias_data);
}

int InnerProduct::upload_model(VkTransfer& cmd, const Option& opt)
{
    return upload_weight_bias(cmd, opt, weight_data, bias_data, weight_data_gpu, bias_data_gpu);
}

int InnerProduct::create_pipeline(const Option& opt)
{
    // Without a Vulkan device no pipeline is built and this still succeeds; forward then fails
    // because pipeline_innerproduct stays null.
    if (!vkdev)
        return 0;
    float p0, p1;
    // The activation parameters are reduced to two floats, which become specialization constants 2
    // and 3 after bias_term and activation_type, in the shader's constant_id order.
    activation_params_of(activation_type, activation_params, &p0, &p1);
    std::vector<vk_specialization_type> specs = {spec_int(bias_term ? 1 : 0), spec_int(activation_type), spec_float(p0), spec_float(p1)};
    // The 64x1x1 local size lays workgroups along x, which the shader reads as the output index o.
    pipeline_innerproduct = create_layer_pipeline(vkdev, "innerproduct", opt, specs, 64, 1, 1);
    return pipeline_innerproduct ? 0 : -1;
}

int InnerProduct::destroy_pipeline(const Option& /*opt*/)
{
    delete pipeline_innerproduct;
    pipeline_innerproduct = 0;
    return 0;
}

int InnerProduct::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    // Fails when create_pipeline built nothing or upload_model has not filled the GPU weights.
    if (!pipeline_innerproduct || weight_data_gpu.empty())
        return -1;
    const int num_input = weight_data_size / num_output;
    const int dims = bottom_blob.dims;

    int rows, in_plane, in_cstep, in_row_stride;
    int ret;
    // A 2-D input whose width matches num_input is a batch of vectors: w=128, h=10 with 128 inputs
    // gives a num_output x 10 output, one result row per input row.
    if (dims == 2 && bottom_blob.w == num_input)
    {
        // each row is its own vector
        rows = bottom_blob.h;
        in_plane = num_input;
        // in_plane equals num_input here, so i / in_plane is 0 for every term index and the
        // channel step never enters the shader's index.
        in_cstep = 0;
        in_row_stride = bottom_blob.w;
        ret = create_blob(top_blob, 2, num_output, rows, 1, 1, vkdev, opt, name.c_str());
    }
    else
    {
        // flattened channel-major, channel padding skipped
        const int plane = dims >= 3 ? bottom_blob.w * bottom_blob.h * bottom_blob.d : bottom_blob.w * bottom_blob.h;
        // The product is taken in 64 bits so that a huge blob cannot overflow before the size
        // check.
        const long long total = (long long)plane * bottom_blob.c;
        if (total != num_input)
        {
            NCNN_LOGE("InnerProduct %s: input of %lld values, weights for %d", name.c_str(), total, num_input);
            return -1;
        }
        rows = 1;
        in_plane = plane;
        // Channels of a 3-D or 4-D blob may be padded to cstep, so the shader places term i at (i
        // / in_plane) * in_cstep + i % in_plane: with a 3x3 plane and cstep 12, term 10 reads 12 +
        // 1 = 13.
        in_cstep = dims >= 3 ? (int)bottom_blob.cstep : plane;
        // The flattened input is a single row, so the row offset is always 0.
        in_row_stride = 0;
        ret = create_blob(top_blob, 1, num_output, 1, 1, 1, vkdev, opt, name.c_str());
    }
    if (ret != 0)
        return ret;

    SplitSum split(num_input, split_limits, vkdev);
    return split.record_bands(rows, num_output, opt, name.c_str(), [&](int row0, int band_rows, const SplitSumPass& pass) {
        // Order matches the shader's push constant block; the last value is the output row stride,
        // which is num_output because output rows are packed.
        std::vector<vk_constant_type> constants = {
            constant_int(num_input), constant_int(num_output), constant_int(row0), constant_int(band_rows),
            constant_int(in_plane), constant_int(in_cstep), constant_int(in_row_stride), constant_int(num_output),
        };
        // The split-sum fields are appended after these eight, where
        // NCNN_SPLIT_SUM_PARAMETERS_GLSL sits in the block.
        split.append_constants(pass, constants);
        // Bindings 0 to 3 are the shader's input, output, weights and bias; the partial-sum
        // buffers go to 4 and 5, the bindings given to NCNN_SPLIT_SUM_GLSL.
        std::vector<VkMat> bindings = {bottom_blob, top_blob, weight_data_gpu, bias_data_gpu, pass.partials_in, pass.partials_out};
        // The grid is num_output across, band_rows down and pass.parts deep.
        cmd.record_pipeline(pipeline_innerproduct, bindings, constants, dispatch_extent(num_output, band_rows, pass.parts));
    });
}

Layer* create_layer_innerproduct()
{
    return new InnerProduct;
}

} // namespace ncnn
