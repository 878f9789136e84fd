/*
 * Transposes a blob on the GPU by reading each output element from a strided position in the
 * input. permute_order maps order_type and the input's rank to one input-axis letter per output
 * axis. forward turns those letters into output extents and input strides, creates the output
 * blob, and records one dispatch of permute_comp with them as push constants. load_param must run
 * before forward, and create_pipeline must have made pipeline_permute on a Vulkan device; identity
 * orders and 1-D inputs skip the shader.
 */
#include "permute.h"

#include "layer/vulkan_util.h"

#include <string.h>

namespace ncnn {

// Each invocation splits its flat output index into (x, y, z, q) and reads the input at x*sx +
// y*sy + z*sz + q*sq. An axis the input lacks has extent 1 and stride 0, so it adds nothing.
// Output channels lie outcstep apart, while the remainder r stays dense within a channel.
extern const char permute_comp[] = R"(#version 450
layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;

layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { float top_data[]; };

layout (push_constant) uniform parameter
{
    int outw; int outh; int outd; int outc; int outcstep;
    // input element strides along output axes w, h, d, c
    int sx; int sy; int sz; int sq;
} p;
)" NCNN_FLAT_INDEX_GLSL R"(
void main()
{
    int gi = flat_index();
    int plane = p.outw * p.outh * p.outd;
    if (gi >= plane * p.outc)
        return;
    ivec4 o = unflatten(gi, p.outw, p.outh, p.outd);
    int x = o.x, y = o.y, z = o.z, q = o.w;
    int r = gi % plane;
    top_data[q * p.outcstep + r] = bottom_data[x * p.sx + y * p.sy + z * p.sz + q * p.sq];
}
)";

// The first entry of each table is the identity order. A rank has 2, 6 or 24 orders, so an
// order_type can exist for a 4-D input and be missing for a 3-D one. Negative order types and
// ranks outside 1 to 4 give null.
const char* permute_order(int dims, int order_type)
{
    static const char* const orders2[] = {"wh", "hw"};
    static const char* const orders3[] = {"whc", "hwc", "wch", "cwh", "hcw", "chw"};
    static const char* const orders4[] = {"whdc", "hwdc", "wdhc", "dwhc", "hdwc", "dhwc", "whcd", "hwcd",
                                          "wchd", "cwhd", "hcwd", "chwd", "wdch", "dwch", "wcdh", "cwdh",
                                          "dcwh", "cdwh", "hdcw", "dhcw", "hcdw", "chdw", "dchw", "cdhw"};
    if (order_type < 0)
        return 0;
    if (dims == 1)
        return "w";
    if (dims == 2)
        return order_type < 2 ? orders2[order_type] : 0;
    if (dims == 3)
        return order_type < 6 ? orders3[order_type] : 0;
    if (dims == 4)
        return order_type < 24 ? orders4[order_type] : 0;
    return 0;
}

Permute::Permute()
{
    one_blob_only = true;
    support_vulkan = true;
    order_type = 0;
    pipeline_permute = 0;
}

int Permute::load_param(const ParamDict& pd)
{
    order_type = pd.get(0, 0);
    if (order_type < 0 || order_type > 23)
    {
        NCNN_LOGE("Permute order_type %d not supported", order_type);
        return -1;
    }
    return 0;
}

int Permute::create_pipeline(const Option& opt)
{
    if (!vkdev)
        return 0;
    pipeline_permute = create_layer_pipeline(vkdev, "permute", opt, std::vector<vk_specialization_type>(), 64, 1, 1);
    return pipeline_permute ? 0 : -1;
}

int Permute::destroy_pipeline(const Option& /*opt*/)
{
    delete pipeline_permute;
    pipeline_permute = 0;
    return 0;
}

int Permute::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    const int dims = bottom_blob.dims;
    const char* order = permute_order(dims, order_type);
    if (!order)
    {
        NCNN_LOGE("Permute %s: order_type %d does not exist for %d-D input", name.c_str(), order_type, dims);
        return -1;
    }
    // Identity orders and 1-D inputs hand back the input blob itself rather than dispatching the
    // shader.
    if (dims == 1 || order_type == 0)
    {
        top_blob = bottom_blob;
        return 0;
    }
    if (!pipeline_permute)
        return -1;

    const int w = bottom_blob.w, h = bottom_blob.h, d = bottom_blob.d, c = bottom_blob.c;
    auto extent = [&](char a) { return a == 'w' ? w : a == 'h' ? h : a == 'd' ? d : c; };
    // Input stride of each axis letter, in elements: w is 1, h is one row, d is one plane, and c
    // is the channel step of the input.
    auto stride = [&](char a) { return a == 'w' ? 1 : a == 'h' ? w : a == 'd' ? w * h : (dims == 2 ? w : (int)bottom_blob.cstep); };

    // output axes in w, h, d, c order
    char axes[4] = {'1', '1', '1', '1'};
    // Unused slots stay '1'. A 3-D order names output w, h and c, so its third letter goes to slot
    // 3 and d stays absent. Example: 3-D order_type 3, "cwh", gives extents {c, w, 1, h} and
    // strides {cstep, 1, 0, w}, so output (x, y, 0, q) reads input channel x, row q, column y.
    if (dims == 2)
    {
        axes[0] = order[0];
        axes[1] = order[1];
    }
    else if (dims == 3)
    {
        axes[0] = order[0];
        axes[1] = order[1];
        axes[3] = order[2];
    }
    else
    {
        memcpy(axes, order, 4);
    }
    int ext[4], str[4];
    for (int k = 0; k < 4; k++)
    {
        ext[k] = axes[k] == '1' ? 1 : extent(axes[k]);
        str[k] = axes[k] == '1' ? 0 : stride(axes[k]);
    }

    int ret = create_blob(top_blob, dims, ext[0], ext[1], ext[2], ext[3], vkdev, opt, name.c_str());
    if (ret != 0)
        return ret;

    // The fifth constant is the output channel step; a 2-D output has a single channel, so its
    // plane size stands in.
    std::vector<vk_constant_type> constants = {
        constant_int(ext[0]), constant_int(ext[1]), constant_int(ext[2]), constant_int(ext[3]),
        constant_int(dims >= 3 ? (int)top_blob.cstep : ext[0] * ext[1]),
        constant_int(str[0]), constant_int(str[1]), constant_int(str[2]), constant_int(str[3]),
    };
    std::vector<VkMat> bindings = {bottom_blob, top_blob};
    // The dispatch covers every output element, and the shader drops invocations past that count.
    cmd.record_pipeline(pipeline_permute, bindings, constants, flat_extent(ext[0] * ext[1] * ext[2] * ext[3]));
    return 0;
}

Layer* create_layer_permute()
{
    return new Permute;
}

} // namespace ncnn
