/*
 * Reshapes a blob's logical row-major data to a target shape, on the CPU or with Vulkan.
 * load_param reads up to four target extents and derives the rank ndim from which ones are
 * present. reshape_resolve turns them, for a given input, into concrete extents. The CPU forward
 * passes those to Mat::reshape. The Vulkan forward either reuses the input buffer when its channel
 * layout already matches, or copies every element with the reshape shader, which needs
 * create_pipeline to have run first.
 */
#include "reshape.h"

#include "layer/vulkan_util.h"

namespace ncnn {

// Each invocation maps flat index i through both channel layouts: with in_plane 6 and in_cstep 8,
// i = 7 reads offset 1 * 8 + 1 = 9. Setting a plane to total makes that side contiguous, since i /
// total is then 0.
extern const char reshape_comp[] = R"(#version 450
layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;

layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };
layout (binding = 1) writeonly buffer top_blob { float top_data[]; };

layout (push_constant) uniform parameter
{
    int total;
    int in_plane;
    int in_cstep;
    int out_plane;
    int out_cstep;
} p;

)" NCNN_FLAT_INDEX_GLSL R"(
// copies element i of the logical row-major order from one layout to the other
void main()
{
    int i = flat_index();
    if (i >= p.total)
        return;
    int src = (i / p.in_plane) * p.in_cstep + i % p.in_plane;
    int dst = (i / p.out_plane) * p.out_cstep + i % p.out_plane;
    top_data[dst] = bottom_data[src];
}
)";

Reshape::Reshape()
{
    one_blob_only = true;
    support_vulkan = true;
    // -233 marks an extent as absent, matching the defaults load_param uses.
    w = h = d = c = -233;
    ndim = 0;
    pipeline_reshape = 0;
}

int Reshape::load_param(const ParamDict& pd)
{
    w = pd.get(0, -233);
    h = pd.get(1, -233);
    d = pd.get(11, -233);
    c = pd.get(2, -233);
    shape_expr = pd.get(6, std::string());
    if (!shape_expr.empty())
    {
        NCNN_LOGE("Reshape shape_expr is not supported");
        return -1;
    }

    // Later checks override earlier ones, so the outermost-listed absent extent decides: w and h
    // given with c absent gives rank 2 even when d is set, and an absent w gives 0, which is
    // rejected.
    ndim = 4;
    if (d == -233)
        ndim = 3;
    if (c == -233)
        ndim = 2;
    if (h == -233)
        ndim = 1;
    if (w == -233)
        ndim = 0;
    if (ndim == 0)
    {
        NCNN_LOGE("Reshape needs a target shape");
        return -1;
    }
    return 0;
}

bool reshape_resolve(int ndim, int w, int h, int d, int c, int in_w, int in_h, int in_d, int in_c, int in_dims,
                     int* out_w, int* out_h, int* out_d, int* out_c)
{
    (void)in_dims;
    long long total = (long long)in_w * in_h * in_d * in_c;

    // Axes beyond the rank count as 1; d is used only at rank 4 and c from rank 3, while the order
    // stays w, h, d, c.
    long long ext[4] = {w, ndim >= 2 ? h : 1, ndim >= 4 ? d : 1, ndim >= 3 ? c : 1};
    const int in_ext[4] = {in_w, in_h, in_d, in_c};
    int infer = -1;
    long long known = 1;
    for (int a = 0; a < 4; a++)
    {
        if (ext[a] == 0)
            ext[a] = in_ext[a];
        if (ext[a] == -1)
        {
            if (infer >= 0)
                return false;
            infer = a;
            continue;
        }
        // This also rejects any extent that would push the known product past total, which keeps
        // known within total and free of overflow.
        if (ext[a] <= 0 || ext[a] > total / known)
            return false;
        known *= ext[a];
    }
    // Example: a 24-element input at rank 2 with w = 4 and h = -1 gives known = 4; 24 % 4 is 0, so
    // h becomes 6.
    if (infer >= 0)
    {
        if (known == 0 || total % known != 0)
            return false;
        ext[infer] = total / known;
        known = total;
    }
    // Without an inferred axis the extents must multiply exactly to total; an empty input always
    // fails.
    if (known != total || total <= 0)
        return false;

    *out_w = (int)ext[0];
    *out_h = (int)ext[1];
    *out_d = (int)ext[2];
    *out_c = (int)ext[3];
    return true;
}

int Reshape::create_pipeline(const Option& opt)
{
    if (!vkdev)
        return 0;
    pipeline_reshape = create_layer_pipeline(vkdev, "reshape", opt, std::vector<vk_specialization_type>(), 64, 1, 1);
    return pipeline_reshape ? 0 : -1;
}

int Reshape::destroy_pipeline(const Option& /*opt*/)
{
    delete pipeline_reshape;
    pipeline_reshape = 0;
    return 0;
}

namespace {

// With the element count fixed by reshape_resolve, an equal rank and an equal outermost extent
// leave each channel's plane the same size, so only w, h and d need rewriting.
bool same_layout(int ndim, const int* in, int in_dims, int out_w, int out_h, int out_c)
{
    // the input data can be shared as it is
    if (ndim == 1)
        return in_dims == 1 && in[0] == out_w;
    if (ndim == 2)
        return in_dims == 2 && in[1] == out_h;
    if (ndim == 3)
        return in_dims == 3 && in[3] == out_c;
    return in_dims == 4 && in[3] == out_c;
}

} // namespace

int Reshape::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    int ow, oh, od, oc;
    if (!reshape_resolve(ndim, w, h, d, c, bottom_blob.w, bottom_blob.h, bottom_blob.d, bottom_blob.c, bottom_blob.dims, &ow, &oh, &od, &oc))
    {
        NCNN_LOGE("Reshape %s: cannot reshape %d x %d x %d x %d", name.c_str(), bottom_blob.w, bottom_blob.h, bottom_blob.d, bottom_blob.c);
        return -100;
    }
    if (ndim == 1)
        top_blob = bottom_blob.reshape(ow, opt.blob_allocator);
    else if (ndim == 2)
        top_blob = bottom_blob.reshape(ow, oh, opt.blob_allocator);
    else if (ndim == 3)
        top_blob = bottom_blob.reshape(ow, oh, oc, opt.blob_allocator);
    else
        top_blob = bottom_blob.reshape(ow, oh, od, oc, opt.blob_allocator);
    return top_blob.empty() ? -100 : 0;
}

int Reshape::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    int ow, oh, od, oc;
    if (!reshape_resolve(ndim, w, h, d, c, bottom_blob.w, bottom_blob.h, bottom_blob.d, bottom_blob.c, bottom_blob.dims, &ow, &oh, &od, &oc))
    {
        NCNN_LOGE("Reshape %s: cannot reshape %d x %d x %d x %d", name.c_str(), bottom_blob.w, bottom_blob.h, bottom_blob.d, bottom_blob.c);
        return -100;
    }

    const int in[4] = {bottom_blob.w, bottom_blob.h, bottom_blob.d, bottom_blob.c};
    if (same_layout(ndim, in, bottom_blob.dims, ow, oh, oc))
    {
        // The output shares the input buffer and keeps its dims, c and cstep; only the row extents
        // change.
        top_blob = bottom_blob;
        top_blob.w = ow;
        top_blob.h = oh;
        top_blob.d = od;
        return 0;
    }

    // No pipeline exists when create_pipeline found no device or failed to build the shader.
    if (!pipeline_reshape)
        return -1;
    int ret = create_blob(top_blob, ndim, ow, oh, od, oc, vkdev, opt, name.c_str());
    if (ret != 0)
        return ret;

    int total = ow * oh * od * oc;
    int in_plane = bottom_blob.w * bottom_blob.h * bottom_blob.d;
    // The constants follow the order of the shader's parameter block. A side of rank 2 or less has
    // one channel, so its plane is total and its cstep goes unused.
    std::vector<vk_constant_type> constants = {
        constant_int(total),
        constant_int(bottom_blob.dims <= 2 ? total : in_plane),
        constant_int((int)bottom_blob.cstep),
        constant_int(ndim <= 2 ? total : ow * oh * od),
        constant_int((int)top_blob.cstep),
    };
    std::vector<VkMat> bindings = {bottom_blob, top_blob};
    cmd.record_pipeline(pipeline_reshape, bindings, constants, flat_extent(total));
    return 0;
}

Layer* create_layer_reshape()
{
    return new Reshape;
}

} // namespace ncnn
