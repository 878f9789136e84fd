/*
 * Resizes a blob on Vulkan by nearest, bilinear or bicubic sampling. forward views a 1-, 2- or 3-D
 * input as c channels of w x h planes, works out the output size and the source step per axis,
 * allocates the output and records one shader. form() picks between the general shader, one output
 * element per invocation, and a vec4 row shader. Both shaders share row_of, which works out once
 * per output row what its elements share, and element, which samples one output x from that.
 * create_pipeline must run before forward; with resize_type 0 no pipeline is built and forward
 * only allocates the output.
 */
#include "interp.h"

#include "layer/vulkan_util.h"

namespace ncnn {

// GLSL shared by both forms: output element x of a row is element(row_of(q, y), x).
#define NCNN_INTERP_ROWS_GLSL \
"layout (push_constant) uniform parameter\n" \
"{\n" \
"    int w; int h; int c; int cstep;\n" \
"    int outw; int outh; int outcstep;\n" \
"    float scale_x; float scale_y;\n" \
"} p;\n" \
"float coord(int d, float scale)\n" \
"{\n" \
"    return align_corner == 1 ? float(d) * scale : (float(d) + 0.5) * scale - 0.5;\n" \
"}\n" \
"// bilinear source index and weight of the second tap on one axis\n" \
"void linear_tap(int d, float scale, int n, out int s, out float t)\n" \
"{\n" \
"    float f = coord(d, scale);\n" \
"    s = int(floor(f));\n" \
"    t = f - float(s);\n" \
"    t = s < 0 ? 0.0 : t;\n" \
"    s = max(s, 0);\n" \
"    t = s >= n - 1 ? 1.0 : t;\n" \
"    s = s >= n - 1 ? n - 2 : s;\n" \
"}\n" \
"vec4 cubic_weights(float t)\n" \
"{\n" \
"    const float A = -0.75;\n" \
"    float t1 = t + 1.0;\n" \
"    float u = 1.0 - t;\n" \
"    vec4 k;\n" \
"    k.x = ((A * t1 - 5.0 * A) * t1 + 8.0 * A) * t1 - 4.0 * A;\n" \
"    k.y = ((A + 2.0) * t - (A + 3.0)) * t * t + 1.0;\n" \
"    k.z = ((A + 2.0) * u - (A + 3.0)) * u * u + 1.0;\n" \
"    k.w = 1.0 - k.x - k.y - k.z;\n" \
"    return k;\n" \
"}\n" \
"// what the elements of output row y of channel q share: the source row (of\n" \
"// nearest), the two rows and the second one's weight (bilinear), or the\n" \
"// channel, the first row and the rows' weights (bicubic)\n" \
"struct Row { int r0; int r1; float ty; int sy; vec4 ky; };\n" \
"Row row_of(int q, int y)\n" \
"{\n" \
"    Row r = Row(q * p.cstep, 0, 0.0, 0, vec4(0.0));\n" \
"    if (resize_type == 1)\n" \
"    {\n" \
"        r.r0 += min(int(float(y) * p.scale_y), p.h - 1) * p.w;\n" \
"    }\n" \
"    else if (resize_type == 2)\n" \
"    {\n" \
"        int sy;\n" \
"        linear_tap(y, p.scale_y, p.h, sy, r.ty);\n" \
"        r.r1 = r.r0 + clamp(sy + 1, 0, p.h - 1) * p.w;\n" \
"        r.r0 += clamp(sy, 0, p.h - 1) * p.w;\n" \
"    }\n" \
"    else\n" \
"    {\n" \
"        float fy = coord(y, p.scale_y);\n" \
"        r.sy = int(floor(fy));\n" \
"        r.ky = cubic_weights(fy - float(r.sy));\n" \
"    }\n" \
"    return r;\n" \
"}\n" \
"float element(Row r, int x)\n" \
"{\n" \
"    if (resize_type == 1)\n" \
"        return bottom_at(r.r0 + min(int(float(x) * p.scale_x), p.w - 1));\n" \
"    if (resize_type == 2)\n" \
"    {\n" \
"        int sx;\n" \
"        float tx;\n" \
"        linear_tap(x, p.scale_x, p.w, sx, tx);\n" \
"        int x0 = clamp(sx, 0, p.w - 1);\n" \
"        int x1 = clamp(sx + 1, 0, p.w - 1);\n" \
"        float v0 = bottom_at(r.r0 + x0) * (1.0 - tx) + bottom_at(r.r0 + x1) * tx;\n" \
"        float v1 = bottom_at(r.r1 + x0) * (1.0 - tx) + bottom_at(r.r1 + x1) * tx;\n" \
"        return v0 * (1.0 - r.ty) + v1 * r.ty;\n" \
"    }\n" \
"    float fx = coord(x, p.scale_x);\n" \
"    int sx = int(floor(fx));\n" \
"    vec4 kx = cubic_weights(fx - float(sx));\n" \
"    int c0 = clamp(sx - 1, 0, p.w - 1);\n" \
"    int c1 = clamp(sx, 0, p.w - 1);\n" \
"    int c2 = clamp(sx + 1, 0, p.w - 1);\n" \
"    int c3 = clamp(sx + 2, 0, p.w - 1);\n" \
"    float v = 0.0;\n" \
"    for (int j = 0; j < 4; j++)\n" \
"    {\n" \
"        int row = r.r0 + clamp(r.sy - 1 + j, 0, p.h - 1) * p.w;\n" \
"        float s = bottom_at(row + c0) * kx.x + bottom_at(row + c1) * kx.y + bottom_at(row + c2) * kx.z + bottom_at(row + c3) * kx.w;\n" \
"        v += s * r.ky[j];\n" \
"    }\n" \
"    return v;\n" \
"}\n"

// The header shared by all three shaders; resize_type and align_corner are specialization
// constants fixed when the pipelines are created, so each branch on them resolves at pipeline
// creation.
#define NCNN_INTERP_HEAD_GLSL \
"#version 450\n" \
"layout (constant_id = 0) const int resize_type = 1;\n" \
"layout (constant_id = 1) const int align_corner = 0;\n" \
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n"

// General form: one output element per invocation.
extern const char interp_comp[] = NCNN_INTERP_HEAD_GLSL
NCNN_READ_BLOB_GLSL(0, "bottom")
"layout (binding = 1) writeonly buffer top_blob { float top_data[]; };\n"
NCNN_INTERP_ROWS_GLSL
"void main()\n"
"{\n"
"    int gx = int(gl_GlobalInvocationID.x);\n"
"    int gy = int(gl_GlobalInvocationID.y);\n"
"    int gz = int(gl_GlobalInvocationID.z);\n"
"    if (gx >= p.outw || gy >= p.outh || gz >= p.c)\n"
"        return;\n"
"    top_data[gz * p.outcstep + gy * p.outw + gx] = element(row_of(gz, gy), gx);\n"
"}\n";

// Vec4 form (NCNN_VEC4_ROWS_MAIN_GLSL).
#define NCNN_INTERP_VEC4_GLSL \
NCNN_READ_BLOB_GLSL(0, "bottom") \
"layout (binding = 1) writeonly buffer top_blob { vec4 top_data[]; };\n" \
NCNN_INTERP_ROWS_GLSL \
NCNN_VEC4_ROWS_MAIN_GLSL

// The two vec4 shaders share one body and differ only by the TEXEL_READ define placed before it.
extern const char interp_vec4_comp[] = NCNN_INTERP_HEAD_GLSL NCNN_INTERP_VEC4_GLSL;
extern const char interp_vec4_texel_comp[] = NCNN_INTERP_HEAD_GLSL "#define TEXEL_READ 1\n" NCNN_INTERP_VEC4_GLSL;

Interp::Interp()
{
    one_blob_only = true;
    support_vulkan = true;
    resize_type = 0;
    width_scale = 1.f;
    height_scale = 1.f;
    output_width = 0;
    output_height = 0;
    dynamic_target_size = 0;
    align_corner = 0;
    pipeline_interp = 0;
    pipeline_interp_vec4 = 0;
    pipeline_interp_vec4_texel = 0;
}

int Interp::load_param(const ParamDict& pd)
{
    resize_type = pd.get(0, 0);
    height_scale = pd.get(1, 1.f);
    width_scale = pd.get(2, 1.f);
    output_height = pd.get(3, 0);
    output_width = pd.get(4, 0);
    dynamic_target_size = pd.get(5, 0);
    align_corner = pd.get(6, 0);
    size_expr = pd.get(9, std::string());

    // 0 through 3 are accepted; 0 resamples nothing, so create_pipeline builds no pipeline for it.
    if (resize_type < 0 || resize_type > 3)
    {
        NCNN_LOGE("unsupported resize type %d", resize_type);
        return -1;
    }
    // The output size must be fixed at load time; forward reads only the stored size or the
    // scales.
    if (dynamic_target_size != 0 || !size_expr.empty())
    {
        NCNN_LOGE("Interp dynamic target size is not supported");
        return -1;
    }
    // Zero is allowed and means the size comes from the scales in forward.
    if (output_width < 0 || output_height < 0)
    {
        NCNN_LOGE("Interp invalid output size %d x %d", output_width, output_height);
        return -1;
    }
    return 0;
}

int Interp::create_pipeline(const Option& opt)
{
    // With no device, or resize_type 0, there is nothing to build and this still succeeds.
    if (!vkdev || resize_type == 0)
        return 0;
    // Order follows constant_id 0 and 1 in NCNN_INTERP_HEAD_GLSL.
    std::vector<vk_specialization_type> specs = {spec_int(resize_type), spec_int(align_corner ? 1 : 0)};
    // The 8x8 local size matches the general shader's grid of output x by output y by channel.
    pipeline_interp = create_layer_pipeline(vkdev, "interp", opt, specs, 8, 8, 1);
    // Either vec4 pipeline may stay null, so only the general pipeline decides success.
    create_vec4_pipelines(vkdev, "interp_vec4", opt, specs, pipeline_interp_vec4, pipeline_interp_vec4_texel);
    return pipeline_interp ? 0 : -1;
}

int Interp::destroy_pipeline(const Option& /*opt*/)
{
    delete pipeline_interp;
    pipeline_interp = 0;
    delete pipeline_interp_vec4;
    pipeline_interp_vec4 = 0;
    delete pipeline_interp_vec4_texel;
    pipeline_interp_vec4_texel = 0;
    return 0;
}

LayerForm Interp::form(const VkMat& bottom_blob, const VkMat& top_blob) const
{
    // a 2-D output is rows resized in width, each a channel
    const int outcstep = top_blob.dims == 2 ? top_blob.w : (int)top_blob.cstep;
    const int outc = top_blob.dims == 2 ? top_blob.h : top_blob.c;
    return vec4_rows_form(vkdev, top_blob.dims, top_blob.w, outcstep, outc, bottom_blob, pipeline_interp_vec4,
                          pipeline_interp_vec4_texel);
}

int Interp::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    const int dims = bottom_blob.dims;
    // 4-D blobs are rejected; the shaders only address c planes of w x h.
    if (dims < 1 || dims > 3)
    {
        NCNN_LOGE("Interp %s: %d-D input not supported", name.c_str(), dims);
        return -1;
    }

    // the resized plane is w x h; 1-D input is w channels of 1x1, 2-D input h rows of w x 1
    const int w = dims == 1 ? 1 : bottom_blob.w;
    const int h = dims == 3 ? bottom_blob.h : 1;
    const int c = dims == 1 ? bottom_blob.w : dims == 2 ? bottom_blob.h : bottom_blob.c;
    const int cstep = dims == 1 ? 1 : dims == 2 ? bottom_blob.w : (int)bottom_blob.cstep;

    int outw = output_width;
    int outh = output_height;
    // If either fixed dimension is zero, both come from the scales and the other fixed one is
    // ignored: w = 10 with width_scale 2.5 gives outw 25.
    if (outw == 0 || outh == 0)
    {
        const double sw = w * (double)width_scale;
        const double sh = h * (double)height_scale;
        // Checked in double before the cast to int; the negated test also rejects NaN.
        if (!(sw < 2147483647.0 && sh < 2147483647.0))
        {
            NCNN_LOGE("Interp %s: scale %g x %g out of range", name.c_str(), width_scale, height_scale);
            return -1;
        }
        outw = (int)(w * width_scale);
        outh = (int)(h * height_scale);
    }
    // A 2-D input is resized along its width only, so its single output row is kept.
    if (dims == 2)
        outh = 1;
    // Small scales can round to zero: w = 10 with width_scale 0.05 gives outw 0 and fails here.
    if (outw <= 0 || outh <= 0)
    {
        NCNN_LOGE("Interp %s: invalid output size %d x %d", name.c_str(), outw, outh);
        return -1;
    }

    // An unchanged size hands back the input blob itself, whatever the resize type; 1-D inputs
    // always go through the shader.
    if ((dims == 3 && outw == w && outh == h) || (dims == 2 && outw == w))
    {
        top_blob = bottom_blob;
        return 0;
    }

    int ret;
    if (dims == 2)
        ret = create_blob(top_blob, 2, outw, c, 1, 1, vkdev, opt, name.c_str());
    else
        ret = create_blob(top_blob, 3, outw, outh, 1, c, vkdev, opt, name.c_str());
    if (ret != 0)
        return ret;
    // resize_type 0 returns here with the output allocated and no shader recorded.
    if (resize_type == 0)
        return 0;
    if (!pipeline_interp)
        return -1;

    float scale_x, scale_y;
    if (resize_type == 1)
    {
        // Nearest reads source min(int(x * scale), w - 1). With a fixed size the step is w / outw,
        // otherwise the inverse scale: w = 10 at width_scale 2.5 gives 0.4, so output 24 reads
        // min(9, 9) = 9.
        scale_x = output_width ? w / (float)outw : 1.f / width_scale;
        scale_y = output_height ? h / (float)outh : 1.f / height_scale;
        // A 2-D plane has one row, so a y step of 1 keeps output row 0 on source row 0.
        if (dims == 2)
            scale_y = 1.f;
    }
    else if (align_corner)
    {
        // Align corners maps output 0 and outw - 1 onto source 0 and w - 1: w = 4, outw = 7 gives
        // 0.5, so output 6 samples 3.0. A single output column takes step 0 and reads source 0, so
        // no division by zero occurs.
        scale_x = outw == 1 ? 0.f : (float)((w - 1) / (double)(outw - 1));
        scale_y = outh == 1 ? 0.f : (float)((h - 1) / (double)(outh - 1));
    }
    else
    {
        // Half-pixel mapping samples (x + 0.5) * step - 0.5: w = 4, outw = 8 gives 0.5. Bilinear
        // then clamps output 0 (at -0.25) to source 0 with weight 0, and output 7 (at 3.25) to the
        // pair 2 and 3 with full weight on 3. Bicubic takes four taps clamped to the edges with
        // kernel A = -0.75, its last weight set to one minus the others so they sum to 1.
        scale_x = (float)(w / (double)outw);
        scale_y = (float)(h / (double)outh);
    }

    // 2-D output rows are packed, so their channel step is outw.
    const int outcstep = dims == 2 ? outw : (int)top_blob.cstep;
    // Order matches the push constant block in NCNN_INTERP_ROWS_GLSL.
    std::vector<vk_constant_type> constants = {
        constant_int(w), constant_int(h), constant_int(c), constant_int(cstep),
        constant_int(outw), constant_int(outh), constant_int(outcstep),
        constant_float(scale_x), constant_float(scale_y),
    };
    std::vector<VkMat> bindings = {bottom_blob, top_blob};
    const LayerForm f = form(bottom_blob, top_blob);
    // The general form covers outw x outh x c invocations, matching its 8x8x1 local size.
    if (f == FORM_GENERAL)
        cmd.record_pipeline(pipeline_interp, bindings, constants, dispatch_extent(outw, outh, c));
    else
        cmd.record_pipeline(f == FORM_VEC4_TEXEL ? pipeline_interp_vec4_texel : pipeline_interp_vec4, bindings, constants,
                            vec4_rows_extent(outcstep, c));
    return 0;
}

Layer* create_layer_interp()
{
    return new Interp;
}

} // namespace ncnn
