/*
 * Compute shaders and the Vulkan path of an element-wise binary operation, either between two
 * blobs with broadcasting or between one blob and a scalar. load_param fixes the operation and the
 * mode, and create_pipeline then builds either the scalar pipeline alone or the general strided
 * pipeline plus up to three vec4 variants. The two-input forward aligns the ranks of the operands
 * through binaryop_align, checks that they broadcast and creates the output. choose then records a
 * vec4 pipeline when the operand layouts allow it, and otherwise the general one. destroy_pipeline
 * frees every pipeline and leaves null pointers behind.
 */
#include "binaryop.h"

#include "layer/vulkan_util.h"

namespace ncnn {

// op_type is a specialization constant, so each pipeline sees a single branch. The R-variants swap
// the operands. Op 14 shifts by the larger value so that exp never sees a positive argument: with
// a=1000 and b=999 it evaluates exp(-1) rather than exp(1000). Any op_type outside 0 to 17 falls
// through to op 18, and load_param admits only 0 to 18.
#define BINARYOP_FUNCTIONS \
    "float op(float a, float b)\n" \
    "{\n" \
    "    if (op_type == 0) return a + b;\n" \
    "    if (op_type == 1) return a - b;\n" \
    "    if (op_type == 2) return a * b;\n" \
    "    if (op_type == 3) return a / b;\n" \
    "    if (op_type == 4) return max(a, b);\n" \
    "    if (op_type == 5) return min(a, b);\n" \
    "    if (op_type == 6) return pow(a, b);\n" \
    "    if (op_type == 7) return b - a;\n" \
    "    if (op_type == 8) return b / a;\n" \
    "    if (op_type == 9) return pow(b, a);\n" \
    "    if (op_type == 10) return atan(a, b);\n" \
    "    if (op_type == 11) return atan(b, a);\n" \
    "    if (op_type == 12) return a - b * trunc(a / b);\n" \
    "    if (op_type == 13) return b - a * trunc(b / a);\n" \
    "    if (op_type == 14) { float hi = max(a, b); float lo = min(a, b); return hi + log(1.0 + exp(lo - hi)); }\n" \
    "    if (op_type == 15) return floor(a / b);\n" \
    "    if (op_type == 16) return floor(b / a);\n" \
    "    if (op_type == 17) return a - b * roundEven(a / b);\n" \
    "    return b - a * roundEven(b / a);\n" \
    "}\n"

// One invocation per output element in flat (w, h, d, c) order. Each operand is read through its
// own strides, where a broadcast axis has stride 0. The result goes to channel times cstep plus
// the offset within the plane, because output channels lie cstep apart. The guard drops
// invocations past the last element.
extern const char binaryop_comp[] = "#version 450\n"
"layout (constant_id = 0) const int op_type = 0;\n"
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n"
"layout (binding = 0) readonly buffer a_blob { float a_data[]; };\n"
"layout (binding = 1) readonly buffer b_blob { float b_data[]; };\n"
"layout (binding = 2) writeonly buffer top_blob { float top_data[]; };\n"
"layout (push_constant) uniform parameter\n"
"{\n"
"    int w; int h; int d; int c; int cstep;\n"
"    int asx; int asy; int asz; int asc;\n"
"    int bsx; int bsy; int bsz; int bsc;\n"
"} p;\n"
BINARYOP_FUNCTIONS
NCNN_FLAT_INDEX_GLSL
"void main()\n"
"{\n"
"    int i = flat_index();\n"
"    int plane = p.w * p.h * p.d;\n"
"    if (i >= plane * p.c)\n"
"        return;\n"
"    ivec4 o = unflatten(i, p.w, p.h, p.d);\n"
"    float a = a_data[o.x * p.asx + o.y * p.asy + o.z * p.asz + o.w * p.asc];\n"
"    float b = b_data[o.x * p.bsx + o.y * p.bsy + o.z * p.bsz + o.w * p.bsc];\n"
"    top_data[o.w * p.cstep + i % plane] = op(a, b);\n"
"}\n";

// Reads and writes the same index, so the output is assumed to share the input's plane and cstep
// layout. Only the scalar b comes from the push constants.
extern const char binaryop_scalar_comp[] = "#version 450\n"
"layout (constant_id = 0) const int op_type = 0;\n"
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n"
"layout (binding = 0) readonly buffer bottom_blob { float bottom_data[]; };\n"
"layout (binding = 1) writeonly buffer top_blob { float top_data[]; };\n"
"layout (push_constant) uniform parameter\n"
"{\n"
"    int plane; int c; int cstep; float b;\n"
"} p;\n"
BINARYOP_FUNCTIONS
NCNN_FLAT_INDEX_GLSL
"void main()\n"
"{\n"
"    int i = flat_index();\n"
"    if (i >= p.plane * p.c)\n"
"        return;\n"
"    int index = (i / p.plane) * p.cstep + i % p.plane;\n"
"    top_data[index] = op(bottom_data[index], p.b);\n"
"}\n";

// Vec4 form, for outputs whose channels are whole vec4s and operands that are
// either laid out as the output or one value per channel (or a single value):
// invocation (x, y) writes vec4s 4x to 4x + 3 of output channel y, reading the
// former operands a vec4 at a time (through RGBA texel views where the device
// allows) and the latter once.
#define NCNN_BINARYOP_VEC4_GLSL \
"layout (constant_id = 0) const int op_type = 0;\n" \
"// 0 laid out as the output, 1 one value per channel\n" \
"layout (constant_id = 1) const int a_mode = 0;\n" \
"layout (constant_id = 2) const int b_mode = 0;\n" \
"layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;\n" \
"#ifdef TEXEL_READ\n" \
"layout (binding = 0) uniform samplerBuffer a_blob;\n" \
"layout (binding = 1) uniform samplerBuffer b_blob;\n" \
"vec4 a_vec4(int i) { return texelFetch(a_blob, i); }\n" \
"vec4 b_vec4(int i) { return texelFetch(b_blob, i); }\n" \
"float a_one(int i) { return texelFetch(a_blob, i).r; }\n" \
"float b_one(int i) { return texelFetch(b_blob, i).r; }\n" \
"#else\n" \
"layout (binding = 0) readonly buffer a_blob { float a_data[]; };\n" \
"layout (binding = 1) readonly buffer b_blob { float b_data[]; };\n" \
"vec4 a_vec4(int i) { return vec4(a_data[i * 4], a_data[i * 4 + 1], a_data[i * 4 + 2], a_data[i * 4 + 3]); }\n" \
"vec4 b_vec4(int i) { return vec4(b_data[i * 4], b_data[i * 4 + 1], b_data[i * 4 + 2], b_data[i * 4 + 3]); }\n" \
"float a_one(int i) { return a_data[i]; }\n" \
"float b_one(int i) { return b_data[i]; }\n" \
"#endif\n" \
"layout (binding = 2) writeonly buffer top_blob { vec4 top_data[]; };\n" \
"layout (push_constant) uniform parameter\n" \
"{\n" \
"    int cstep; int asc; int bsc;\n" \
"} p;\n" \
BINARYOP_FUNCTIONS \
"vec4 op4(vec4 a, vec4 b)\n" \
"{\n" \
"    return vec4(op(a.x, b.x), op(a.y, b.y), op(a.z, b.z), op(a.w, b.w));\n" \
"}\n" \
"void main()\n" \
"{\n" \
"    int cstep4 = p.cstep / 4;\n" \
"    int i4 = int(gl_GlobalInvocationID.x) * 4;\n" \
"    int q = int(gl_GlobalInvocationID.y);\n" \
"    if (i4 >= cstep4)\n" \
"        return;\n" \
"    vec4 a = a_mode == 1 ? vec4(a_one(q * p.asc)) : vec4(0.0);\n" \
"    vec4 b = b_mode == 1 ? vec4(b_one(q * p.bsc)) : vec4(0.0);\n" \
"    for (int j = 0; j < 4; j++)\n" \
"    {\n" \
"        int i = q * cstep4 + min(i4 + j, cstep4 - 1);\n" \
"        if (a_mode == 0)\n" \
"            a = a_vec4(i);\n" \
"        if (b_mode == 0)\n" \
"            b = b_vec4(i);\n" \
"        if (i4 + j < cstep4)\n" \
"            top_data[i] = op4(a, b);\n" \
"    }\n" \
"}\n"

// Storage-buffer form: operands are read a float at a time and gathered into vec4s.
extern const char binaryop_vec4_comp[] = "#version 450\n" NCNN_BINARYOP_VEC4_GLSL;
// The same text with TEXEL_READ defined, which binds both operands as sampler buffers read by
// texelFetch.
extern const char binaryop_vec4_texel_comp[] = "#version 450\n#define TEXEL_READ 1\n" NCNN_BINARYOP_VEC4_GLSL;

// All pipelines start null, so destroy_pipeline and choose can test or delete them without a prior
// create_pipeline.
BinaryOp::BinaryOp()
{
    support_vulkan = true;
    op_type = 0;
    with_scalar = 0;
    b = 0.f;
    pipeline_binaryop = 0;
    pipeline_binaryop_scalar = 0;
    for (int i = 0; i < 3; i++)
        pipeline_binaryop_vec4[i] = pipeline_binaryop_vec4_texel[i] = 0;
}

// Parameter 0 is the operation, 1 selects scalar mode and 2 is the scalar. The accepted range 0 to
// 18 matches OperationType.
int BinaryOp::load_param(const ParamDict& pd)
{
    op_type = pd.get(0, 0);
    with_scalar = pd.get(1, 0);
    b = pd.get(2, 0.f);
    if (op_type < 0 || op_type > 18)
    {
        NCNN_LOGE("BinaryOp op_type %d not supported", op_type);
        return -1;
    }
    // Scalar mode takes one input, so the single-blob forward is the one that runs.
    one_blob_only = with_scalar != 0;
    return 0;
}

int BinaryOp::create_pipeline(const Option& opt)
{
    if (!vkdev)
        return 0;
    // Specialization constant 0 is op_type in every shader here.
    std::vector<vk_specialization_type> specs = {spec_int(op_type)};
    if (with_scalar)
    {
        pipeline_binaryop_scalar = create_layer_pipeline(vkdev, "binaryop_scalar", opt, specs, 64, 1, 1);
        // Scalar mode builds only this pipeline, so the general and vec4 pipelines stay null.
        return pipeline_binaryop_scalar ? 0 : -1;
    }
    pipeline_binaryop = create_layer_pipeline(vkdev, "binaryop", opt, specs, 64, 1, 1);
    // Only the general pipeline is required: a missing vec4 pipeline makes choose fall back to it.
    if (!pipeline_binaryop)
        return -1;
    // the vec4 form for each pairing of operand kinds but both per channel
    for (int i = 0; i < 3; i++)
    {
        // Index i gives a_mode = i & 1 and b_mode = i >> 1, so 0 means both operands are laid out
        // as the output, 1 means a is per channel and 2 means b is per channel. Index 3 is never
        // built, and choose rejects that pairing.
        std::vector<vk_specialization_type> vec4_specs = {spec_int(op_type), spec_int(i & 1), spec_int(i >> 1)};
        // Fills both the storage and the texel pointer for this pairing. Either may stay null, and
        // choose checks each before use.
        create_vec4_pipelines(vkdev, "binaryop_vec4", opt, vec4_specs, pipeline_binaryop_vec4[i], pipeline_binaryop_vec4_texel[i]);
    }
    return 0;
}

int BinaryOp::destroy_pipeline(const Option& /*opt*/)
{
    // Each pointer is zeroed after delete, so a second call deletes nothing twice.
    delete pipeline_binaryop;
    pipeline_binaryop = 0;
    delete pipeline_binaryop_scalar;
    pipeline_binaryop_scalar = 0;
    for (int i = 0; i < 3; i++)
    {
        delete pipeline_binaryop_vec4[i];
        pipeline_binaryop_vec4[i] = 0;
        delete pipeline_binaryop_vec4_texel[i];
        pipeline_binaryop_vec4_texel[i] = 0;
    }
    return 0;
}

namespace {

// strides of an operand in its own rank: w, h, d, c
void natural(const int* s, int dims, BinaryOperand& o)
{
    // Extent is w always, h from rank 2, d only at rank 4 and c from rank 3. Strides are 1, w, w*h
    // and cstep. Example: a 3-D 4x3 blob with c=2 and cstep 16 gives ext (4,3,1,2) and stride
    // (1,4,12,16).
    o.ext[0] = s[0];
    o.ext[1] = dims >= 2 ? s[1] : 1;
    o.ext[2] = dims == 4 ? s[2] : 1;
    o.ext[3] = dims >= 3 ? s[3] : 1;
    o.stride[0] = 1;
    o.stride[1] = s[0];
    o.stride[2] = s[0] * s[1];
    o.stride[3] = s[4];
}

void set_axes(BinaryOperand& o, int w, int sw, int h, int sh, int d, int sd, int c, int sc)
{
    o.ext[0] = w;
    o.ext[1] = h;
    o.ext[2] = d;
    o.ext[3] = c;
    o.stride[0] = sw;
    o.stride[1] = sh;
    o.stride[2] = sd;
    o.stride[3] = sc;
}

// lower-rank X against higher-rank Y: size-1 inner axes are appended
void align_lower(const int* x, int xdims, const int* y, int ydims, BinaryOperand& o)
{
    // ydims 2 means x is 1-D: x runs along y's h axis when x.w equals y.h, else along w. Example:
    // x.w=3 against y 5x3 gives ext (1,3,1,1) and stride (0,1,0,0).
    const int xw = x[0], xh = x[1], xc = x[3];
    if (ydims == 2)
    {
        // xdims 1
        if (xw == y[1])
            set_axes(o, 1, 0, xw, 1, 1, 0, 1, 0);
        else
            set_axes(o, xw, 1, 1, 0, 1, 0, 1, 0);
    }
    else if (ydims == 3)
    {
        // A 1-D x against 3-D is one value per channel when x.w equals y.c. A 2-D x maps its w to
        // y's h and its h to y's c, so element (row r, channel q) reads x[r + q*x.w].
        if (xdims == 1)
        {
            if (xw == y[3])
                set_axes(o, 1, 0, 1, 0, 1, 0, xw, 1);
            else
                set_axes(o, xw, 1, 1, 0, 1, 0, 1, 0);
        }
        else
        {
            // [1, x.w, x.h]
            set_axes(o, 1, 0, xw, 1, 1, 0, xh, xw);
        }
    }
    else
    {
        // Against 4-D, a 1-D x uses the same per-channel test. A 2-D x maps onto d and c. A 3-D x
        // maps w, h and c onto h, d and c, and keeps its own cstep as the channel stride.
        if (xdims == 1)
        {
            if (xw == y[3])
                set_axes(o, 1, 0, 1, 0, 1, 0, xw, 1);
            else
                set_axes(o, xw, 1, 1, 0, 1, 0, 1, 0);
        }
        else if (xdims == 2)
        {
            // [1, 1, x.w, x.h]
            set_axes(o, 1, 0, 1, 0, xw, 1, xh, xw);
        }
        else
        {
            // [1, x.w, x.h, x.c]
            set_axes(o, 1, 0, xw, 1, xh, xw, xc, x[4]);
        }
    }
}

// How the vec4 form reads operand m of the output top: 0 laid out as the
// output, 1 one value per channel, -1 not at all.
int vec4_operand(const VkMat& m, const BinaryOperand& o, const VkMat& top)
{
    // Stride 0 on w, h and d means only the channel varies, or nothing does when the channel
    // stride is 0 as well, so one value per channel is read.
    if (o.stride[0] == 0 && o.stride[1] == 0 && o.stride[2] == 0)
        return 1;
    // Otherwise the operand must match the output's shape and cstep and hold single fp32 elements,
    // so that vec4 index i addresses the same elements in both.
    if (m.dims != top.dims || m.w != top.w || m.h != top.h || m.d != top.d || m.c != top.c || m.cstep != top.cstep
            || m.elemsize != 4 || m.elempack != 1)
        return -1;
    return 0;
}

// Whether the vec4 form can read operand m of that kind through a texel
// buffer: as vec4 texels when laid out as the output.
bool operand_texel_readable(const VulkanDevice* vkdev, const VkMat& m, int mode)
{
    // Per-channel operands are fetched one float per texel, so they need only plain texel
    // readability. Laid-out operands need vec4 texel views.
    return mode == 0 ? vec4_texels_readable(vkdev, m) : texel_readable(vkdev, m);
}

// ncnn's rank alignment of a and b
int align_operands(const VkMat& a, const VkMat& b, BinaryOperand& oa, BinaryOperand& ob)
{
    // Packs each shape as (w, h, d, c, cstep), the order binaryop_align expects, narrowing cstep
    // to int.
    const int as[5] = {a.w, a.h, a.d, a.c, (int)a.cstep};
    const int bs[5] = {b.w, b.h, b.d, b.c, (int)b.cstep};
    return binaryop_align(as, a.dims, bs, b.dims, oa, ob);
}

} // namespace

int binaryop_align(const int* a_shape, int adims, const int* b_shape, int bdims, BinaryOperand& a, BinaryOperand& b)
{
    // With equal ranks each axis pairs with the same axis of the other operand, and size-1
    // broadcasting is all that reconciles them.
    if (adims == bdims)
    {
        natural(a_shape, adims, a);
        natural(b_shape, bdims, b);
    }
    else if (adims < bdims)
    {
        // The lower-rank operand is mapped onto the higher rank's axes, and the higher one keeps
        // its natural layout.
        align_lower(a_shape, adims, b_shape, bdims, a);
        natural(b_shape, bdims, b);
    }
    else
    {
        natural(a_shape, adims, a);
        align_lower(b_shape, bdims, a_shape, adims, b);
    }
    // a size-1 axis is broadcast
    for (int k = 0; k < 4; k++)
    {
        // A zero stride makes the shader read the same element all along that axis. The forward
        // pass then checks that the extents that are not 1 agree.
        if (a.ext[k] == 1)
            a.stride[k] = 0;
        if (b.ext[k] == 1)
            b.stride[k] = 0;
    }
    // The output has the higher of the two ranks.
    return adims > bdims ? adims : bdims;
}

LayerForm BinaryOp::choose(const VkMat& a, const VkMat& b, const VkMat& top, const Pipeline** vec4) const
{
    *vec4 = 0;
    // The scalar path has no vec4 form.
    if (with_scalar)
        return FORM_GENERAL;
    BinaryOperand oa, ob;
    align_operands(a, b, oa, ob);
    const int a_mode = vec4_operand(a, oa, top);
    const int b_mode = vec4_operand(b, ob, top);
    // Vec4 needs a cstep that is a multiple of 4, so that each channel is a whole number of vec4s,
    // and a channel count within the device's y workgroup limit, since channels map to the
    // dispatch's y axis. Both operands must be usable, and at most one may be per channel.
    if (top.cstep % 4 != 0 || (uint32_t)top.c > vkdev->info.max_workgroup_count_y() || a_mode < 0 || b_mode < 0 || a_mode + b_mode > 1)
        return FORM_GENERAL;
    // Maps the modes onto the creation order: (0,0) gives 0, (1,0) gives 1 and (0,1) gives 2.
    const int i = a_mode + 2 * b_mode;
    // The texel variant is preferred when it was built and both operands can be read through texel
    // views. Otherwise the storage variant is used, and the general form when that is null.
    if (pipeline_binaryop_vec4_texel[i] && operand_texel_readable(vkdev, a, a_mode) && operand_texel_readable(vkdev, b, b_mode))
    {
        *vec4 = pipeline_binaryop_vec4_texel[i];
        return FORM_VEC4_TEXEL;
    }
    *vec4 = pipeline_binaryop_vec4[i];
    return *vec4 ? FORM_VEC4_STORAGE : FORM_GENERAL;
}

LayerForm BinaryOp::form(const VkMat& a, const VkMat& b, const VkMat& top) const
{
    const Pipeline* vec4;
    // Runs the same choice as forward but discards the pipeline.
    return choose(a, b, top, &vec4);
}

int BinaryOp::forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& cmd, const Option& opt) const
{
    if (with_scalar)
    {
        // Scalar mode accepts its single input through the vector form and delegates to the
        // one-blob forward.
        if (bottom_blobs.size() != 1 || top_blobs.size() != 1)
            return -1;
        return forward(bottom_blobs[0], top_blobs[0], cmd, opt);
    }
    if (bottom_blobs.size() != 2 || top_blobs.size() != 1)
    {
        NCNN_LOGE("BinaryOp %s needs two inputs and one output", name.c_str());
        return -1;
    }
    if (!pipeline_binaryop)
        return -1;

    const VkMat& A = bottom_blobs[0];
    const VkMat& B = bottom_blobs[1];
    BinaryOperand oa, ob;
    const int outdims = align_operands(A, B, oa, ob);

    int out[4];
    // Each output extent is the larger of the two extents, and each operand's extent must be 1 or
    // equal to it. Example: a (4,3,1,2) with b (1,1,1,2) gives (4,3,1,2), while b (3,1,1,2) fails
    // on w.
    for (int k = 0; k < 4; k++)
    {
        out[k] = oa.ext[k] > ob.ext[k] ? oa.ext[k] : ob.ext[k];
        if ((oa.ext[k] != 1 && oa.ext[k] != out[k]) || (ob.ext[k] != 1 && ob.ext[k] != out[k]))
        {
            NCNN_LOGE("BinaryOp %s: shapes %d,%d,%d,%d and %d,%d,%d,%d do not broadcast", name.c_str(),
                      A.w, A.h, A.d, A.c, B.w, B.h, B.d, B.c);
            return -1;
        }
    }

    VkMat& top = top_blobs[0];
    // The extents of axes beyond the output rank are 1, as set by the alignment.
    int ret = create_blob(top, outdims, out[0], out[1], out[2], out[3], vkdev, opt, name.c_str());
    if (ret != 0)
        return ret;

    // Ordered as the general shader's push constants: output extents, cstep, then the four strides
    // of a and of b.
    std::vector<vk_constant_type> constants = {
        constant_int(out[0]), constant_int(out[1]), constant_int(out[2]), constant_int(out[3]), constant_int((int)top.cstep),
        constant_int(oa.stride[0]), constant_int(oa.stride[1]), constant_int(oa.stride[2]), constant_int(oa.stride[3]),
        constant_int(ob.stride[0]), constant_int(ob.stride[1]), constant_int(ob.stride[2]), constant_int(ob.stride[3]),
    };
    const Pipeline* vec4 = 0;
    const LayerForm f = choose(A, B, top, &vec4);
    if (f != FORM_GENERAL)
    {
        const bool texel = f == FORM_VEC4_TEXEL;
        // The vec4 shader needs only cstep and the channel strides, which it uses to find each
        // per-channel value at q times the stride.
        std::vector<vk_constant_type> vec4_constants = {constant_int((int)top.cstep), constant_int(oa.stride[3]), constant_int(ob.stride[3])};
        // Only laid-out operands are rebound as vec4 texel views. A per-channel operand is bound
        // as is and read one float at a time.
        std::vector<VkMat> bindings = {texel && vec4_operand(A, oa, top) == 0 ? vec4_texels(A) : A,
                                       texel && vec4_operand(B, ob, top) == 0 ? vec4_texels(B) : B, top};
        // Covers cstep/4 vec4s per channel over out[3] channels. Example: with cstep 24 there are
        // 6 vec4s, and the invocation at x=1 writes vec4s 4 and 5, clamps its last two reads to
        // vec4 5 and skips their writes.
        cmd.record_pipeline(vec4, bindings, vec4_constants, vec4_rows_extent((int)top.cstep, out[3]));
        return 0;
    }
    std::vector<VkMat> bindings = {A, B, top};
    // One invocation per output element. Extents beyond the rank are 1, so the product is the
    // element count.
    cmd.record_pipeline(pipeline_binaryop, bindings, constants, flat_extent(out[0] * out[1] * out[2] * out[3]));
    return 0;
}

int BinaryOp::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    // Null unless the layer was created in scalar mode.
    if (!pipeline_binaryop_scalar)
        return -1;
    int ret = create_blob(top_blob, bottom_blob.dims, bottom_blob.w, bottom_blob.h, bottom_blob.d, bottom_blob.c, vkdev, opt, name.c_str());
    if (ret != 0)
        return ret;
    // Below rank 3 a plane is w*h, and from rank 3 it also spans d, matching the shader's index of
    // channel times cstep plus offset.
    const int plane = bottom_blob.dims >= 3 ? bottom_blob.w * bottom_blob.h * bottom_blob.d : bottom_blob.w * bottom_blob.h;
    std::vector<vk_constant_type> constants = {
        constant_int(plane), constant_int(bottom_blob.c), constant_int((int)bottom_blob.cstep), constant_float(b),
    };
    std::vector<VkMat> bindings = {bottom_blob, top_blob};
    cmd.record_pipeline(pipeline_binaryop_scalar, bindings, constants, flat_extent(plane * bottom_blob.c));
    return 0;
}

// Factory that returns a BinaryOp with default parameters, before load_param.
Layer* create_layer_binaryop()
{
    return new BinaryOp;
}

} // namespace ncnn
