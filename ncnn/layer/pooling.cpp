/*
 * Pools a 3-D blob on the GPU by maximum or average over windowed, global or adaptive windows.
 * load_param reads and checks the parameters. create_pipeline always builds the general shader,
 * adds the work-group shader where windows may be large, and adds the vec4 shaders for small fixed
 * windows. forward sizes the output, pushes one set of constants shared by all shaders, and lets
 * form pick the pipeline to record. pooling_pads turns pad_mode and the given pads into actual
 * pads and an averaging region, and the general and work-group shaders share one GLSL definition
 * of windows and averages.
 */
#include "pooling.h"

#include "layer/vulkan_util.h"

namespace ncnn {

// GLSL shared by all forms.
#define NCNN_POOLING_PARAMETERS_GLSL \
"layout (push_constant) uniform parameter\n" \
"{\n" \
"    int w; int h; int c; int cstep;\n" \
"    int outw; int outh; int outcstep;\n" \
"    int kernel_w; int kernel_h; int stride_w; int stride_h;\n" \
"    int pad_left; int pad_top;\n" \
"    int count_x0; int count_x1; int count_y0; int count_y1;\n" \
"} p;\n" \
"const float FLT_MAX = 3.402823466e+38;\n"

// GLSL shared by the general and the work-group forms: the window of output
// (x, y) as (x0, x1, y0, y1), its part within the input (the border adds
// nothing to a maximum or a sum), and the pooled value from the maximum and
// the sum over the window.
#define NCNN_POOLING_WINDOW_GLSL \
"layout (constant_id = 0) const int pooling_type = 0;\n" \
"// 0 windowed, 1 global, 2 adaptive\n" \
"layout (constant_id = 1) const int kind = 0;\n" \
"layout (constant_id = 2) const int count_include_pad = 0;\n" \
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n" \
"layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };\n" \
"layout (binding = 1) writeonly buffer top_blob { float top_data[]; };\n" \
NCNN_POOLING_PARAMETERS_GLSL \
"ivec4 window(int x, int y)\n" \
"{\n" \
"    if (kind == 1)\n" \
"        return ivec4(0, p.w, 0, p.h);\n" \
"    if (kind == 2)\n" \
"        return ivec4(x * p.w / p.outw, ((x + 1) * p.w + p.outw - 1) / p.outw, y * p.h / p.outh, ((y + 1) * p.h + p.outh - 1) / p.outh);\n" \
"    int x0 = x * p.stride_w - p.pad_left;\n" \
"    int y0 = y * p.stride_h - p.pad_top;\n" \
"    return ivec4(x0, x0 + p.kernel_w, y0, y0 + p.kernel_h);\n" \
"}\n" \
"ivec4 within_input(ivec4 win)\n" \
"{\n" \
"    return ivec4(max(win.x, 0), min(win.y, p.w), max(win.z, 0), min(win.w, p.h));\n" \
"}\n" \
"float pooled(float m, float s, ivec4 win)\n" \
"{\n" \
"    if (pooling_type == 0)\n" \
"        return m;\n" \
"    if (kind != 0)\n" \
"        return s / float((win.y - win.x) * (win.w - win.z));\n" \
"    if (count_include_pad == 1)\n" \
"        return s / float(p.kernel_w * p.kernel_h);\n" \
"    int nx = min(win.y + p.pad_left, p.count_x1) - max(win.x + p.pad_left, p.count_x0);\n" \
"    int ny = min(win.w + p.pad_top, p.count_y1) - max(win.z + p.pad_top, p.count_y0);\n" \
"    return nx > 0 && ny > 0 ? s / float(nx * ny) : 0.0;\n" \
"}\n"

// General form: one output element per invocation.
extern const char pooling_comp[] = "#version 450\n" NCNN_POOLING_WINDOW_GLSL R"(
void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    int gy = int(gl_GlobalInvocationID.y);
    int gz = int(gl_GlobalInvocationID.z);
    if (gx >= p.outw || gy >= p.outh || gz >= p.c)
        return;

    ivec4 win = window(gx, gy);
    ivec4 r = within_input(win);
    float m = -FLT_MAX;
    float s = 0.0;
    for (int y = r.z; y < r.w; y++)
    {
        for (int x = r.x; x < r.y; x++)
        {
            float v = bottom_data[gz * p.cstep + y * p.w + x];
            m = max(m, v);
            s += v;
        }
    }
    top_data[gz * p.outcstep + gy * p.outw + gx] = pooled(m, s, win);
}
)";

// Work-group form, for windows of more elements than one invocation may loop
// over: work group (x, y, z) pools output (x, y) of channel z, its
// invocations taking the window's elements in turn and combining their
// partial results pairwise.
extern const char pooling_workgroup_comp[] = "#version 450\n" NCNN_POOLING_WINDOW_GLSL R"(
// the largest work group the layer asks for
shared float partial_max[1024];
shared float partial_sum[1024];

void main()
{
    int gx = int(gl_WorkGroupID.x);
    int gy = int(gl_WorkGroupID.y);
    int gz = int(gl_WorkGroupID.z);
    int l = int(gl_LocalInvocationID.x);
    int n = int(gl_WorkGroupSize.x);

    ivec4 win = window(gx, gy);
    ivec4 r = within_input(win);
    int rw = r.y - r.x;
    int area = max(rw, 0) * max(r.w - r.z, 0);
    float m = -FLT_MAX;
    float s = 0.0;
    for (int i = l; i < area; i += n)
    {
        int dy = i / rw;
        float v = bottom_data[gz * p.cstep + (r.z + dy) * p.w + r.x + i - dy * rw];
        m = max(m, v);
        s += v;
    }
    partial_max[l] = m;
    partial_sum[l] = s;
    barrier();
    for (int step = 1; step < n; step *= 2)
    {
        if (l % (2 * step) == 0 && l + step < n)
        {
            partial_max[l] = max(partial_max[l], partial_max[l + step]);
            partial_sum[l] += partial_sum[l + step];
        }
        barrier();
    }
    if (l == 0)
        top_data[gz * p.outcstep + gy * p.outw + gx] = pooled(partial_max[0], partial_sum[0], win);
}
)";

// Vec4 form (NCNN_VEC4_ROWS_MAIN_GLSL) of windowed pooling, the window's size
// and stride fixed at pipeline creation; without bounds checks (half its time
// on lavapipe) where every window lies within the input.
#define NCNN_POOLING_VEC4_GLSL \
"layout (constant_id = 0) const int pooling_type = 0;\n" \
"layout (constant_id = 1) const int count_include_pad = 0;\n" \
"layout (constant_id = 2) const int kernel_w = 1;\n" \
"layout (constant_id = 3) const int kernel_h = 1;\n" \
"layout (constant_id = 4) const int stride_w = 1;\n" \
"layout (constant_id = 5) const int stride_h = 1;\n" \
"// 1 when every window lies within the input\n" \
"layout (constant_id = 6) const int windows_inside = 0;\n" \
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n" \
NCNN_READ_BLOB_GLSL(0, "bottom") \
"layout (binding = 1) writeonly buffer top_blob { vec4 top_data[]; };\n" \
NCNN_POOLING_PARAMETERS_GLSL \
"struct Row { int base; int y0; };\n" \
"Row row_of(int q, int y)\n" \
"{\n" \
"    Row r;\n" \
"    r.base = q * p.cstep;\n" \
"    r.y0 = y * stride_h - p.pad_top;\n" \
"    return r;\n" \
"}\n" \
"float element(Row r, int x)\n" \
"{\n" \
"    int x0 = x * stride_w - p.pad_left;\n" \
"    int y0 = r.y0;\n" \
"    float m = -FLT_MAX;\n" \
"    float s = 0.0;\n" \
"    int count = 0;\n" \
"    for (int ky = 0; ky < kernel_h; ky++)\n" \
"    {\n" \
"        for (int kx = 0; kx < kernel_w; kx++)\n" \
"        {\n" \
"            int ix = x0 + kx;\n" \
"            int iy = y0 + ky;\n" \
"            bool inside = windows_inside == 1 || (ix >= 0 && ix < p.w && iy >= 0 && iy < p.h);\n" \
"            float v = bottom_at(inside ? r.base + iy * p.w + ix : 0);\n" \
"            v = inside ? v : pooling_type == 0 ? -FLT_MAX : 0.0;\n" \
"            m = max(m, v);\n" \
"            s += v;\n" \
"            int px = ix + p.pad_left;\n" \
"            int py = iy + p.pad_top;\n" \
"            if (px >= p.count_x0 && px < p.count_x1 && py >= p.count_y0 && py < p.count_y1)\n" \
"                count++;\n" \
"        }\n" \
"    }\n" \
"    if (pooling_type == 0)\n" \
"        return m;\n" \
"    if (count_include_pad == 1)\n" \
"        return s / float(kernel_w * kernel_h);\n" \
"    return count > 0 ? s / float(count) : 0.0;\n" \
"}\n" \
NCNN_VEC4_ROWS_MAIN_GLSL

// For each output element, element() visits every kernel position. Positions outside the input
// read element 0 and replace it with -FLT_MAX for maximum or 0 for average. Positions inside the
// averaging region are counted, which gives the same divisor as the general form's overlap.
extern const char pooling_vec4_comp[] = "#version 450\n" NCNN_POOLING_VEC4_GLSL;
// The texel-buffer variant is the same source with TEXEL_READ defined first.
extern const char pooling_vec4_texel_comp[] = "#version 450\n#define TEXEL_READ 1\n" NCNN_POOLING_VEC4_GLSL;

// Defaults are max pooling, no kernel, stride 1, no pads and full pad mode. Windowed pooling needs
// load_param to set the kernel. All pipelines start null, so destroy_pipeline's deletes are
// harmless before create_pipeline.
Pooling::Pooling()
{
    one_blob_only = true;
    support_vulkan = true;
    pooling_type = 0;
    kernel_w = kernel_h = 0;
    stride_w = stride_h = 1;
    pad_left = pad_right = pad_top = pad_bottom = 0;
    global_pooling = 0;
    pad_mode = 0;
    avgpool_count_include_pad = 0;
    adaptive_pooling = 0;
    out_w = out_h = 0;
    pipeline_pooling = 0;
    pipeline_pooling_vec4[0] = pipeline_pooling_vec4[1] = 0;
    pipeline_pooling_vec4_texel[0] = pipeline_pooling_vec4_texel[1] = 0;
    pipeline_pooling_workgroup = 0;
}

// Missing ids fall back to a related value: kernel_h to kernel_w, stride_h to stride_w, pad_right
// and pad_top to pad_left, pad_bottom to pad_top, and out_h to out_w. Kernel and stride are
// checked only for windowed pooling, because global and adaptive windows do not use them.
int Pooling::load_param(const ParamDict& pd)
{
    pooling_type = pd.get(0, 0);
    kernel_w = pd.get(1, 0);
    kernel_h = pd.get(11, kernel_w);
    stride_w = pd.get(2, 1);
    stride_h = pd.get(12, stride_w);
    pad_left = pd.get(3, 0);
    pad_right = pd.get(14, pad_left);
    pad_top = pd.get(13, pad_left);
    pad_bottom = pd.get(15, pad_top);
    global_pooling = pd.get(4, 0);
    pad_mode = pd.get(5, 0);
    avgpool_count_include_pad = pd.get(6, 0);
    adaptive_pooling = pd.get(7, 0);
    out_w = pd.get(8, 0);
    out_h = pd.get(18, out_w);

    if (pooling_type < 0 || pooling_type > 1 || pad_mode < 0 || pad_mode > 3)
    {
        NCNN_LOGE("Pooling type %d pad_mode %d not supported", pooling_type, pad_mode);
        return -1;
    }
    if (!global_pooling && !adaptive_pooling && (kernel_w <= 0 || kernel_h <= 0 || stride_w <= 0 || stride_h <= 0))
    {
        NCNN_LOGE("Pooling invalid kernel %d x %d or stride %d x %d", kernel_w, kernel_h, stride_w, stride_h);
        return -1;
    }
    if (pad_left < 0 || pad_right < 0 || pad_top < 0 || pad_bottom < 0)
    {
        NCNN_LOGE("Pooling negative pads are not supported");
        return -1;
    }
    // keeps the padded extents within int
    const int limit = 1 << 24;
    if (kernel_w > limit || kernel_h > limit || stride_w > limit || stride_h > limit
            || pad_left > limit || pad_right > limit || pad_top > limit || pad_bottom > limit)
    {
        NCNN_LOGE("Pooling kernel, stride or pads out of range");
        return -1;
    }
    return 0;
}

// Mode 0 grows the after pad until padded extent minus kernel is a multiple of the stride,
// covering a last partial window. For n = 6, kernel 3, stride 2 and no pads, tail is 1, so after
// becomes 1 and there are 3 outputs instead of 2. Mode 1 keeps the given pads. Modes 2 and 3
// ignore them and pad for ceil(n / stride) outputs: n = 5, kernel 3, stride 2 gives total 2, split
// 1 and 1. An odd total puts the larger half after in mode 2 and before in mode 3.
PoolingPads pooling_pads(int n, int kernel, int stride, int pad_before, int pad_after, int pad_mode)
{
    PoolingPads pads;
    pads.before = pad_before;
    pads.after = pad_after;
    int tail_extra = 0;
    if (pad_mode == 0)
    {
        int tail = (n + pad_before + pad_after - kernel) % stride;
        if (tail != 0)
            tail_extra = stride - tail;
        pads.after += tail_extra;
    }
    else if (pad_mode == 2 || pad_mode == 3)
    {
        int total = kernel + (n - 1) / stride * stride - n;
        pads.before = 0;
        pads.after = 0;
        if (total > 0)
        {
            pads.before = pad_mode == 2 ? total / 2 : total - total / 2;
            pads.after = total - pads.before;
        }
    }
    // For modes 0 and 1 the region works out to [pad_before, pad_before + n), which is the input
    // itself. Averages without count_include_pad therefore divide by the window's overlap with it,
    // and a window with no overlap averages to 0. Example: with pad 1 and kernel 3, the first
    // window spans padded [0, 3) and overlaps [1, 1 + n) in 2 elements.
    pads.count_begin = pad_before;
    pads.count_end = n + pads.before + pads.after - pad_after - tail_extra;
    return pads;
}

namespace {

// Loop iterations that an invocation of the general or the vec4 form may
// run: lavapipe ends an invocation's loops after 65,535 iterations in all,
// counting each row of a loop nest as its columns and two more. Half that
// leaves a margin.
const long long invocation_loop_limit = 32768;

// The iterations of a loop nest over a window of ww x wh elements.
long long window_loop(long long ww, long long wh)
{
    // A 3 x 3 window counts 3 * (3 + 2) = 15 iterations.
    return wh * (ww + 2);
}

} // namespace

// Only windowed pooling qualifies, since its window size is fixed at pipeline creation, and only
// while sixteen times its loop fits the limit. A 3 x 3 window needs 240; the largest square kernel
// allowed is 44 x 44, at 16 * 44 * 46 = 32384.
bool Pooling::vec4_windows() const
{
    return !global_pooling && !adaptive_pooling && 16 * window_loop(kernel_w, kernel_h) <= invocation_loop_limit;
}

bool Pooling::large_windows() const
{
    // Global and adaptive windows depend on the input size, which is not known here, so they
    // always get the work-group pipeline. A windowed kernel needs it only past the limit, e.g. 256
    // x 256 at 256 * 258 = 66048.
    return global_pooling || adaptive_pooling || window_loop(kernel_w, kernel_h) > invocation_loop_limit;
}

int Pooling::create_pipeline(const Option& opt)
{
    if (!vkdev)
        return 0;
    int kind = global_pooling ? 1 : adaptive_pooling ? 2 : 0;
    // These three constants fill ids 0 to 2 of both the general and the work-group shader, so one
    // list serves both.
    std::vector<vk_specialization_type> specs = {spec_int(pooling_type), spec_int(kind), spec_int(avgpool_count_include_pad ? 1 : 0)};
    // The general pipeline uses 8 x 8 x 1 work groups and is the only one whose failure fails the
    // layer. A null work-group pipeline just keeps form from choosing that form.
    pipeline_pooling = create_layer_pipeline(vkdev, "pooling", opt, specs, 8, 8, 1);
    if (!pipeline_pooling)
        return -1;
    if (large_windows())
        pipeline_pooling_workgroup = create_layer_pipeline(vkdev, "pooling_workgroup", opt, specs, 1024, 1, 1);
    if (!vec4_windows())
        return 0;
    // Index 0 keeps bounds checks. Index 1 drops them and is recorded only when windows_inside
    // holds for the input.
    for (int inside = 0; inside < 2; inside++)
    {
        std::vector<vk_specialization_type> vec4_specs = {
            spec_int(pooling_type), spec_int(avgpool_count_include_pad ? 1 : 0),
            spec_int(kernel_w), spec_int(kernel_h), spec_int(stride_w), spec_int(stride_h), spec_int(inside),
        };
        create_vec4_pipelines(vkdev, "pooling_vec4", opt, vec4_specs, pipeline_pooling_vec4[inside], pipeline_pooling_vec4_texel[inside]);
    }
    return 0;
}

int Pooling::destroy_pipeline(const Option& /*opt*/)
{
    delete pipeline_pooling;
    pipeline_pooling = 0;
    for (int i = 0; i < 2; i++)
    {
        delete pipeline_pooling_vec4[i];
        pipeline_pooling_vec4[i] = 0;
        delete pipeline_pooling_vec4_texel[i];
        pipeline_pooling_vec4_texel[i] = 0;
    }
    delete pipeline_pooling_workgroup;
    pipeline_pooling_workgroup = 0;
    return 0;
}

bool Pooling::windows_inside(int w, int h, int outw, int outh) const
{
    const PoolingPads px = pooling_pads(w, kernel_w, stride_w, pad_left, pad_right, pad_mode);
    const PoolingPads py = pooling_pads(h, kernel_h, stride_h, pad_top, pad_bottom, pad_mode);
    // Holds only with no leading pad and with the last window ending within the input; 64-bit
    // products keep large strides from overflowing. Example: w = 7, kernel 3, stride 2, mode 1
    // gives outw 3 and 2 * 2 + 3 = 7, so it is inside. With w = 6 in mode 0, outw is also 3, but 7
    // > 6 because the last window reaches the added tail pad.
    return px.before == 0 && py.before == 0 && (long long)(outw - 1) * stride_w + kernel_w <= w
           && (long long)(outh - 1) * stride_h + kernel_h <= h;
}

LayerForm Pooling::form(const VkMat& bottom_blob, const VkMat& top_blob) const
{
    const int w = bottom_blob.w, h = bottom_blob.h, c = bottom_blob.c;
    // Global pooling treats outw and outh as 1 because its output blob is 1-D.
    const int outw = global_pooling ? 1 : top_blob.w;
    const int outh = global_pooling ? 1 : top_blob.h;
    // The vec4 forms are tried first, and vec4_rows_form declines by returning FORM_GENERAL.
    if (vec4_windows())
    {
        const int inside = windows_inside(w, h, outw, outh) ? 1 : 0;
        const LayerForm f = vec4_rows_form(vkdev, 3, outw, (int)top_blob.cstep, c, bottom_blob, pipeline_pooling_vec4[inside],
                                           pipeline_pooling_vec4_texel[inside]);
        if (f != FORM_GENERAL)
            return f;
    }
    // the largest window's extents within the input
    long long ww = global_pooling ? w : adaptive_pooling ? (w + outw - 1) / outw + 1 : kernel_w;
    long long wh = global_pooling ? h : adaptive_pooling ? (h + outh - 1) / outh + 1 : kernel_h;
    ww = ww < w ? ww : w;
    wh = wh < h ? wh : h;
    const GpuInfo& info = vkdev->info;
    // The work-group form runs one work group per output element, so outw, outh and c must fit the
    // device's work-group counts. Example: global pooling of a 256 x 256 plane loops 66048 times,
    // past the limit.
    if (window_loop(ww, wh) > invocation_loop_limit && pipeline_pooling_workgroup && (uint32_t)outw <= info.max_workgroup_count_x()
            && (uint32_t)outh <= info.max_workgroup_count_y() && (uint32_t)c <= info.max_workgroup_count_z())
        return FORM_WORKGROUP;
    return FORM_GENERAL;
}

int Pooling::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    if (bottom_blob.dims != 3)
    {
        NCNN_LOGE("Pooling %s needs a 3-D input", name.c_str());
        return -1;
    }
    if (!pipeline_pooling)
        return -1;

    const int w = bottom_blob.w, h = bottom_blob.h, c = bottom_blob.c;
    int outw, outh;
    PoolingPads px = {0, 0, 0, 0}, py = {0, 0, 0, 0};
    int ret;
    if (global_pooling)
    {
        outw = outh = 1;
        ret = create_blob(top_blob, 1, c, 1, 1, 1, vkdev, opt, name.c_str());
    }
    else if (adaptive_pooling)
    {
        // -233 keeps that input extent. Output x pools input columns [floor(x * w / outw), ceil((x
        // + 1) * w / outw)), so w = 5, outw = 3 gives [0, 2), [1, 4) and [3, 5). Averages divide
        // by each window's own area.
        outw = out_w == -233 ? w : out_w;
        outh = out_h == -233 ? h : out_h;
        if (outw <= 0 || outh <= 0)
        {
            NCNN_LOGE("Pooling %s: invalid output size %d x %d", name.c_str(), outw, outh);
            return -1;
        }
        // the shader finds window bounds in 32-bit ints, as far as outw * w + outw - 1
        if ((long long)outw * w + outw - 1 > 0x7fffffff || (long long)outh * h + outh - 1 > 0x7fffffff)
        {
            NCNN_LOGE("Pooling %s: adaptive pooling of %d x %d to %d x %d is beyond the supported range", name.c_str(), w, h, outw, outh);
            return -1;
        }
        // An unchanged size returns the input blob itself, since every window would hold one
        // element.
        if (outw == w && outh == h)
        {
            top_blob = bottom_blob;
            return 0;
        }
        ret = create_blob(top_blob, 3, outw, outh, 1, c, vkdev, opt, name.c_str());
    }
    else
    {
        px = pooling_pads(w, kernel_w, stride_w, pad_left, pad_right, pad_mode);
        py = pooling_pads(h, kernel_h, stride_h, pad_top, pad_bottom, pad_mode);
        // Extents are computed in 64 bits because pooling_pads may add a tail pad on top of the
        // given pads and an int extent.
        long long wpad = (long long)w + px.before + px.after;
        long long hpad = (long long)h + py.before + py.after;
        if (wpad < kernel_w || hpad < kernel_h || wpad > 0x7fffffff || hpad > 0x7fffffff)
        {
            NCNN_LOGE("Pooling %s: input %d x %d does not fit the kernel and pads", name.c_str(), w, h);
            return -1;
        }
        // Example: w = 6, kernel 3, stride 2, mode 0, no pads gives wpad 7 and outw (7 - 3) / 2 +
        // 1 = 3.
        outw = (int)((wpad - kernel_w) / stride_w + 1);
        outh = (int)((hpad - kernel_h) / stride_h + 1);
        ret = create_blob(top_blob, 3, outw, outh, 1, c, vkdev, opt, name.c_str());
    }
    if (ret != 0)
        return ret;

    // One constant layout serves every shader. Global pooling pushes an output channel step of 1,
    // so channel z lands at element z of the 1-D output. Global and adaptive pooling push zero
    // pads and regions, which their windows and averages never read. The vec4 shaders take kernel
    // and stride from specialization constants instead.
    std::vector<vk_constant_type> constants = {
        constant_int(w), constant_int(h), constant_int(c), constant_int((int)bottom_blob.cstep),
        constant_int(outw), constant_int(outh), constant_int(global_pooling ? 1 : (int)top_blob.cstep),
        constant_int(kernel_w), constant_int(kernel_h), constant_int(stride_w), constant_int(stride_h),
        constant_int(px.before), constant_int(py.before),
        constant_int(px.count_begin), constant_int(px.count_end), constant_int(py.count_begin), constant_int(py.count_end),
    };
    std::vector<VkMat> bindings = {bottom_blob, top_blob};
    const LayerForm f = form(bottom_blob, top_blob);
    if (f == FORM_GENERAL)
    {
        // One invocation per output element loops over the window's part within the input, keeping
        // both maximum and sum, and pooled picks the result.
        cmd.record_pipeline(pipeline_pooling, bindings, constants, dispatch_extent(outw, outh, c));
        return 0;
    }
    if (f == FORM_WORKGROUP)
    {
        const int local = (int)pipeline_pooling_workgroup->local_size_x();
        // The x extent is outw times the work-group width, giving each output element its own work
        // group. Invocation l takes window elements l, l + n, l + 2n and so on, then partial
        // results are combined pairwise in shared memory. With 4 invocations, step 1 combines 0
        // with 1 and 2 with 3, step 2 combines 0 with 2, and invocation 0 writes the result.
        cmd.record_pipeline(pipeline_pooling_workgroup, bindings, constants, dispatch_extent(outw * local, outh, c));
        return 0;
    }
    // This is the same windows_inside test as in form, so the recorded pipeline is the one form
    // checked.
    const int inside = windows_inside(w, h, outw, outh) ? 1 : 0;
    cmd.record_pipeline(f == FORM_VEC4_TEXEL ? pipeline_pooling_vec4_texel[inside] : pipeline_pooling_vec4[inside], bindings,
                        constants, vec4_rows_extent((int)top_blob.cstep, c));
    return 0;
}

Layer* create_layer_pooling()
{
    return new Pooling;
}

} // namespace ncnn
