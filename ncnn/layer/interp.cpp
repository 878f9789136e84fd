#include "interp.h"

#include "layer/vulkan_util.h"

namespace ncnn {

extern const char interp_comp[] = R"(#version 450
layout (constant_id = 0) const int resize_type = 1;
layout (constant_id = 1) const int align_corner = 0;
layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;

layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { float top_data[]; };

layout (push_constant) uniform parameter
{
    int w; int h; int c; int cstep;
    int outw; int outh; int outcstep;
    float scale_x; float scale_y;
} p;

float coord(int d, float scale)
{
    return align_corner == 1 ? float(d) * scale : (float(d) + 0.5) * scale - 0.5;
}

// bilinear source index and weight of the second tap on one axis
void linear_tap(int d, float scale, int n, out int s, out float t)
{
    float f = coord(d, scale);
    s = int(floor(f));
    t = f - float(s);
    if (s < 0)
    {
        s = 0;
        t = 0.0;
    }
    if (s >= n - 1)
    {
        s = n - 2;
        t = 1.0;
    }
}

vec4 cubic_weights(float t)
{
    const float A = -0.75;
    float t1 = t + 1.0;
    float u = 1.0 - t;
    vec4 k;
    k.x = ((A * t1 - 5.0 * A) * t1 + 8.0 * A) * t1 - 4.0 * A;
    k.y = ((A + 2.0) * t - (A + 3.0)) * t * t + 1.0;
    k.z = ((A + 2.0) * u - (A + 3.0)) * u * u + 1.0;
    k.w = 1.0 - k.x - k.y - k.z;
    return k;
}

float at(int base, int x, int y)
{
    return bottom_data[base + clamp(y, 0, p.h - 1) * p.w + clamp(x, 0, p.w - 1)];
}

void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    int gy = int(gl_GlobalInvocationID.y);
    int gz = int(gl_GlobalInvocationID.z);
    if (gx >= p.outw || gy >= p.outh || gz >= p.c)
        return;

    int base = gz * p.cstep;
    float v;
    if (resize_type == 1)
    {
        int sx = min(int(float(gx) * p.scale_x), p.w - 1);
        int sy = min(int(float(gy) * p.scale_y), p.h - 1);
        v = bottom_data[base + sy * p.w + sx];
    }
    else if (resize_type == 2)
    {
        int sx, sy;
        float tx, ty;
        linear_tap(gx, p.scale_x, p.w, sx, tx);
        linear_tap(gy, p.scale_y, p.h, sy, ty);
        float r0 = at(base, sx, sy) * (1.0 - tx) + at(base, sx + 1, sy) * tx;
        float r1 = at(base, sx, sy + 1) * (1.0 - tx) + at(base, sx + 1, sy + 1) * tx;
        v = r0 * (1.0 - ty) + r1 * ty;
    }
    else
    {
        float fx = coord(gx, p.scale_x);
        float fy = coord(gy, p.scale_y);
        int sx = int(floor(fx));
        int sy = int(floor(fy));
        vec4 kx = cubic_weights(fx - float(sx));
        vec4 ky = cubic_weights(fy - float(sy));
        v = 0.0;
        for (int j = 0; j < 4; j++)
        {
            int yy = sy - 1 + j;
            float row = at(base, sx - 1, yy) * kx.x + at(base, sx, yy) * kx.y + at(base, sx + 1, yy) * kx.z + at(base, sx + 2, yy) * kx.w;
            v += row * ky[j];
        }
    }
    top_data[gz * p.outcstep + gy * p.outw + gx] = v;
}
)";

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

    if (resize_type < 0 || resize_type > 3)
    {
        NCNN_LOGE("unsupported resize type %d", resize_type);
        return -1;
    }
    if (dynamic_target_size != 0 || !size_expr.empty())
    {
        NCNN_LOGE("Interp dynamic target size is not supported");
        return -1;
    }
    if (output_width < 0 || output_height < 0)
    {
        NCNN_LOGE("Interp invalid output size %d x %d", output_width, output_height);
        return -1;
    }
    return 0;
}

int Interp::create_pipeline(const Option& opt)
{
    if (!vkdev || resize_type == 0)
        return 0;
    std::vector<vk_specialization_type> specs = {spec_int(resize_type), spec_int(align_corner ? 1 : 0)};
    pipeline_interp = create_layer_pipeline(vkdev, "interp", opt, specs, 8, 8, 1);
    return pipeline_interp ? 0 : -1;
}

int Interp::destroy_pipeline(const Option& /*opt*/)
{
    delete pipeline_interp;
    pipeline_interp = 0;
    return 0;
}

int Interp::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    const int dims = bottom_blob.dims;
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
    if (outw == 0 || outh == 0)
    {
        const double sw = w * (double)width_scale;
        const double sh = h * (double)height_scale;
        if (!(sw < 2147483647.0 && sh < 2147483647.0))
        {
            NCNN_LOGE("Interp %s: scale %g x %g out of range", name.c_str(), width_scale, height_scale);
            return -1;
        }
        outw = (int)(w * width_scale);
        outh = (int)(h * height_scale);
    }
    if (dims == 2)
        outh = 1;
    if (outw <= 0 || outh <= 0)
    {
        NCNN_LOGE("Interp %s: invalid output size %d x %d", name.c_str(), outw, outh);
        return -1;
    }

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
    if (resize_type == 0)
        return 0;
    if (!pipeline_interp)
        return -1;

    float scale_x, scale_y;
    if (resize_type == 1)
    {
        scale_x = output_width ? w / (float)outw : 1.f / width_scale;
        scale_y = output_height ? h / (float)outh : 1.f / height_scale;
        if (dims == 2)
            scale_y = 1.f;
    }
    else if (align_corner)
    {
        scale_x = outw == 1 ? 0.f : (float)((w - 1) / (double)(outw - 1));
        scale_y = outh == 1 ? 0.f : (float)((h - 1) / (double)(outh - 1));
    }
    else
    {
        scale_x = (float)(w / (double)outw);
        scale_y = (float)(h / (double)outh);
    }

    const int outcstep = dims == 2 ? outw : (int)top_blob.cstep;
    std::vector<vk_constant_type> constants = {
        constant_int(w), constant_int(h), constant_int(c), constant_int(cstep),
        constant_int(outw), constant_int(outh), constant_int(outcstep),
        constant_float(scale_x), constant_float(scale_y),
    };
    std::vector<VkMat> bindings = {bottom_blob, top_blob};
    cmd.record_pipeline(pipeline_interp, bindings, constants, dispatch_extent(outw, outh, c));
    return 0;
}

Layer* create_layer_interp()
{
    return new Interp;
}

} // namespace ncnn
