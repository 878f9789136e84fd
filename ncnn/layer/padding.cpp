/*
 * Pads a blob on Vulkan with a constant, replicated-edge or reflected border. forward views the
 * input as w, h, d and c, decides from dims which pads act on which axis, checks sizes, allocates
 * the output and records one shader. form() picks between the general shader, one element per
 * invocation, and a vec4 row shader. Both map each output coordinate back through source(), which
 * yields -1 for the constant border and otherwise an index kept inside the extent. Per-channel
 * border values, when the model gives them, replace value and are indexed by output channel.
 * create_pipeline must run before forward.
 */
#include "padding.h"

#include "layer/vulkan_util.h"

namespace ncnn {

// GLSL shared by both forms: the push constants, and the source index on one
// axis, or -1 for the constant border.
#define NCNN_PADDING_PARAMETERS_GLSL \
"layout (push_constant) uniform parameter\n" \
"{\n" \
"    int w; int h; int d; int c; int cstep;\n" \
"    int outw; int outh; int outd; int outc; int outcstep;\n" \
"    int left; int top; int front_d; int front_c;\n" \
"    float value;\n" \
"} p;\n"
// Type 0 returns -1 outside the extent, type 1 clamps, so i = -2 reads 0, and type 2 reflects
// without repeating the edge: with n = 4, i = -2 reads 2 and i = 5 reads 2 * 3 - 5 = 1. One
// reflection lands inside because forward requires each reflect pad to be below its extent.
#define NCNN_PADDING_SOURCE_GLSL \
"int source(int i, int n)\n" \
"{\n" \
"    if (type == 0)\n" \
"        return i >= 0 && i < n ? i : -1;\n" \
"    if (type == 2)\n" \
"        i = i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i;\n" \
"    return clamp(i, 0, n - 1);\n" \
"}\n"

// General form: one element per invocation.
extern const char padding_comp[] = R"(#version 450
layout (constant_id = 0) const int type = 0;
layout (constant_id = 1) const int per_channel_pad = 0;
layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;

layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { float top_data[]; };
layout (binding = 2) readonly buffer pad_blob { float pad_data[]; };

)" NCNN_PADDING_PARAMETERS_GLSL NCNN_PADDING_SOURCE_GLSL NCNN_FLAT_INDEX_GLSL R"(
void main()
{
    int gi = flat_index();
    int plane = p.outw * p.outh * p.outd;
    if (gi >= plane * p.outc)
        return;
    ivec4 o = unflatten(gi, p.outw, p.outh, p.outd);
    int x = o.x, y = o.y, z = o.z, q = o.w;
    int r = gi % plane;

    int sx = source(x - p.left, p.w);
    int sy = source(y - p.top, p.h);
    int sz = source(z - p.front_d, p.d);
    int sq = source(q - p.front_c, p.c);

    float v = per_channel_pad == 1 ? pad_data[q] : p.value;
    if (sx >= 0 && sy >= 0 && sz >= 0 && sq >= 0)
        v = bottom_data[sq * p.cstep + (sz * p.h + sy) * p.w + sx];
    top_data[q * p.outcstep + r] = v;
}
)";

// Vec4 form (NCNN_VEC4_ROWS_MAIN_GLSL).
#define NCNN_PADDING_VEC4_GLSL \
"layout (constant_id = 0) const int type = 0;\n" \
"layout (constant_id = 1) const int per_channel_pad = 0;\n" \
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n" \
NCNN_READ_BLOB_GLSL(0, "bottom") \
"layout (binding = 1) writeonly buffer top_blob { vec4 top_data[]; };\n" \
"layout (binding = 2) readonly buffer pad_blob { float pad_data[]; };\n" \
NCNN_PADDING_PARAMETERS_GLSL \
NCNN_PADDING_SOURCE_GLSL \
"// the first source element of the row, or -1 for a border row\n" \
"struct Row { int base; float border; };\n" \
"Row row_of(int q, int y)\n" \
"{\n" \
"    int sq = source(q - p.front_c, p.c);\n" \
"    int sy = source(y - p.top, p.h);\n" \
"    Row r;\n" \
"    r.base = sq >= 0 && sy >= 0 ? sq * p.cstep + sy * p.w : -1;\n" \
"    r.border = per_channel_pad == 1 ? pad_data[q] : p.value;\n" \
"    return r;\n" \
"}\n" \
"float element(Row r, int x)\n" \
"{\n" \
"    int sx = source(x - p.left, p.w);\n" \
"    bool inside = type != 0 || (r.base >= 0 && sx >= 0);\n" \
"    float v = bottom_at(inside ? r.base + sx : 0);\n" \
"    return inside ? v : r.border;\n" \
"}\n" \
NCNN_VEC4_ROWS_MAIN_GLSL

// The two vec4 shaders share one body and differ only by the TEXEL_READ define placed before it.
extern const char padding_vec4_comp[] = "#version 450\n" NCNN_PADDING_VEC4_GLSL;
extern const char padding_vec4_texel_comp[] = "#version 450\n#define TEXEL_READ 1\n" NCNN_PADDING_VEC4_GLSL;

Padding::Padding()
{
    one_blob_only = true;
    support_vulkan = true;
    top = bottom = left = right = 0;
    type = 0;
    value = 0.f;
    per_channel_pad_data_size = 0;
    front = behind = 0;
    pipeline_padding = 0;
    pipeline_padding_vec4 = 0;
    pipeline_padding_vec4_texel = 0;
}

int Padding::load_param(const ParamDict& pd)
{
    top = pd.get(0, 0);
    bottom = pd.get(1, 0);
    left = pd.get(2, 0);
    right = pd.get(3, 0);
    type = pd.get(4, 0);
    value = pd.get(5, 0.f);
    per_channel_pad_data_size = pd.get(6, 0);
    front = pd.get(7, 0);
    behind = pd.get(8, 0);

    // Only growth is supported; negative pads are rejected rather than cropping.
    if (top < 0 || bottom < 0 || left < 0 || right < 0 || front < 0 || behind < 0)
    {
        NCNN_LOGE("Padding negative pads are not supported");
        return -1;
    }
    // Types are 0 constant, 1 replicate and 2 reflect, matching the branches in source().
    if (type < 0 || type > 2 || per_channel_pad_data_size < 0)
    {
        NCNN_LOGE("Padding type %d not supported", type);
        return -1;
    }
    return 0;
}

int Padding::load_model(const ModelBin& mb)
{
    // Without per-channel values nothing is loaded or uploaded; the shaders then read pad_data
    // only when per_channel_pad is 1, which is never the case here.
    if (per_channel_pad_data_size == 0)
        return 0;
    per_channel_pad_data = mb.load(per_channel_pad_data_size, 1);
    return per_channel_pad_data.empty() ? -100 : 0;
}

int Padding::upload_model(VkTransfer& cmd, const Option& opt)
{
    if (per_channel_pad_data_size == 0)
        return 0;
    cmd.record_upload(per_channel_pad_data, per_channel_pad_data_gpu, opt);
    return per_channel_pad_data_gpu.empty() ? -100 : 0;
}

int Padding::create_pipeline(const Option& opt)
{
    if (!vkdev)
        return 0;
    // per_channel_pad is 1 exactly when the model gave per-channel values; order follows the
    // shader's constant_id 0 and 1.
    std::vector<vk_specialization_type> specs = {spec_int(type), spec_int(per_channel_pad_data_size > 0 ? 1 : 0)};
    // The 64x1x1 local size suits the general shader's flat index over all output elements.
    pipeline_padding = create_layer_pipeline(vkdev, "padding", opt, specs, 64, 1, 1);
    create_vec4_pipelines(vkdev, "padding_vec4", opt, specs, pipeline_padding_vec4, pipeline_padding_vec4_texel);
    return pipeline_padding ? 0 : -1;
}

int Padding::destroy_pipeline(const Option& /*opt*/)
{
    delete pipeline_padding;
    pipeline_padding = 0;
    delete pipeline_padding_vec4;
    pipeline_padding_vec4 = 0;
    delete pipeline_padding_vec4_texel;
    pipeline_padding_vec4_texel = 0;
    return 0;
}

LayerForm Padding::form(const VkMat& bottom_blob, const VkMat& top_blob) const
{
    // Below 3-D the output is packed, so a channel spans w * h, the same value forward passes to
    // the shader.
    const int outcstep = top_blob.dims >= 3 ? (int)top_blob.cstep : top_blob.w * top_blob.h;
    return vec4_rows_form(vkdev, top_blob.dims, top_blob.w, outcstep, top_blob.c, bottom_blob, pipeline_padding_vec4,
                          pipeline_padding_vec4_texel);
}

int Padding::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    // With no padding the input blob is handed back as it is and no shader runs.
    if (top == 0 && bottom == 0 && left == 0 && right == 0 && front == 0 && behind == 0)
    {
        top_blob = bottom_blob;
        return 0;
    }
    if (!pipeline_padding)
        return -1;

    const int dims = bottom_blob.dims;
    const int w = bottom_blob.w;
    // Axes the blob lacks count as 1, so one index formula serves every dims.
    const int h = dims >= 2 ? bottom_blob.h : 1;
    const int d = dims == 4 ? bottom_blob.d : 1;
    const int c = dims >= 3 ? bottom_blob.c : 1;

    // 1-D pads only w; 3-D front/behind add channels; 4-D front/behind pad d
    const int pad_top = dims >= 2 ? top : 0;
    const int pad_bottom = dims >= 2 ? bottom : 0;
    const int front_d = dims == 4 ? front : 0;
    const int behind_d = dims == 4 ? behind : 0;
    const int front_c = dims == 3 ? front : 0;
    const int behind_c = dims == 3 ? behind : 0;

    // Sums are formed in 64 bits: w = 2147483640 with left = right = 10 exceeds the int range and
    // is rejected rather than wrapping.
    const long long outw_ll = (long long)w + left + right;
    const long long outh_ll = (long long)h + pad_top + pad_bottom;
    const long long outd_ll = (long long)d + front_d + behind_d;
    const long long outc_ll = (long long)c + front_c + behind_c;
    if (outw_ll > 0x7fffffff || outh_ll > 0x7fffffff || outd_ll > 0x7fffffff || outc_ll > 0x7fffffff)
    {
        NCNN_LOGE("Padding %s: padded shape too large", name.c_str());
        return -100;
    }
    const int outw = (int)outw_ll;
    const int outh = (int)outh_ll;
    const int outd = (int)outd_ll;
    const int outc = (int)outc_ll;

    // Reflection needs a pad below its extent: with w = 4, left 3 reaches i = -3, which reflects
    // to 3, the last element, while left 4 would need a second bounce.
    if (type == 2 && (left >= w || right >= w || pad_top >= h || pad_bottom >= h || front_d >= d || behind_d >= d || front_c >= c || behind_c >= c))
    {
        NCNN_LOGE("Padding %s: reflect pad must be smaller than the extent", name.c_str());
        return -1;
    }
    // The shader reads pad_data at the output channel, so at least outc values are needed; below
    // 3-D outc is 1.
    if (per_channel_pad_data_size > 0 && per_channel_pad_data_size < outc)
    {
        NCNN_LOGE("Padding %s: %d per-channel values for %d channels", name.c_str(), per_channel_pad_data_size, outc);
        return -1;
    }

    int ret = create_blob(top_blob, dims, outw, outh, outd, outc, vkdev, opt, name.c_str());
    if (ret != 0)
        return ret;

    const int outcstep = dims >= 3 ? (int)top_blob.cstep : outw * outh;
    // Order matches NCNN_PADDING_PARAMETERS_GLSL; the input channel step below 3-D is w * h
    // because those rows are packed.
    std::vector<vk_constant_type> constants = {
        constant_int(w), constant_int(h), constant_int(d), constant_int(c), constant_int(dims >= 3 ? (int)bottom_blob.cstep : w * h),
        constant_int(outw), constant_int(outh), constant_int(outd), constant_int(outc), constant_int(outcstep),
        constant_int(left), constant_int(pad_top), constant_int(front_d), constant_int(front_c),
        constant_float(value),
    };
    // Binding 2 is always bound, even when it holds no per-channel values.
    std::vector<VkMat> bindings = {bottom_blob, top_blob, per_channel_pad_data_gpu};
    const LayerForm f = form(bottom_blob, top_blob);
    if (f == FORM_GENERAL)
        cmd.record_pipeline(pipeline_padding, bindings, constants, flat_extent(outw * outh * outd * outc));
    else
        cmd.record_pipeline(f == FORM_VEC4_TEXEL ? pipeline_padding_vec4_texel : pipeline_padding_vec4, bindings, constants,
                            vec4_rows_extent(outcstep, outc));
    return 0;
}

Layer* create_layer_padding()
{
    return new Padding;
}

} // namespace ncnn
