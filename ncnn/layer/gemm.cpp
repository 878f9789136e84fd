/*
 * Computes Y = alpha * (op(A) op(B) + beta * C) on the GPU with one compute shader, where each of
 * A, B and C is either stored with the layer or an input blob, op transposes when transA or transB
 * is set, and C is broadcast from a scalar, column, row or full matrix. Parameters are checked at
 * load, stored operands are read by load_model and uploaded by upload_model, and create_pipeline
 * must build the shader before forward can record it. forward derives M, N and K from the operand
 * shapes and turns transposes and broadcasts into element strides passed as push constants.
 * SplitSum then records the output in bands of rows, with the K sum split into parts whose partial
 * sums a later pass adds. alpha and the C term are applied only where a final sum is written.
 */
#include "gemm.h"

#include "layer/vulkan_util.h"

namespace ncnn {

// Invocation (j, r, part) sums its share of A[i][k] B[k][j] for output row
// i = row0 + r of the band (or of the partial sums of the pass before).
extern const char gemm_comp[] = R"(#version 450
layout (local_size_x_id = 233, local_size_y_id = 234, local_size_z_id = 235) in;

layout (binding = 0) readonly buffer a_blob { float a_data[]; };
layout (binding = 1) readonly buffer b_blob { float b_data[]; };
layout (binding = 2) readonly buffer c_blob { float c_data[]; };
layout (binding = 3) writeonly buffer top_blob { float top_data[]; };

layout (push_constant) uniform parameter
{
    int M; int N; int K;
    // element strides: A[i][k], B[k][j], C[i][j], Y[i][j]
    int a_si; int a_sk;
    int b_sk; int b_sj;
    int c_si; int c_sj;
    int y_si; int y_sj;
    int has_c;
    float alpha; float beta;
    int row0; int rows;
)" NCNN_SPLIT_SUM_PARAMETERS_GLSL R"(
} p;

)" NCNN_SPLIT_SUM_GLSL(4, 5) R"(
void main()
{
    int j = int(gl_GlobalInvocationID.x);
    int r = int(gl_GlobalInvocationID.y);
    if (j >= p.N || r >= p.rows)
        return;
    int i = p.row0 + r;
    int o = r * p.N + j;
    int count = p.rows * p.N;
    ivec2 range = split_range();
    float sum = 0.0;
    if (p.from_partials == 1)
        sum = partial_sum(o, count, range);
    else
        for (int k = range.x; k < range.y; k++)
            sum += a_data[i * p.a_si + k * p.a_sk] * b_data[k * p.b_sk + j * p.b_sj];
    if (stored_as_partial(o, count, sum))
        return;
    if (p.has_c == 1)
        sum += p.beta * c_data[i * p.c_si + j * p.c_sj];
    top_data[i * p.y_si + j * p.y_sj] = p.alpha * sum;
}
)";

Gemm::Gemm()
{
    support_vulkan = true;
    alpha = beta = 1.f;
    transA = transB = 0;
    constantA = constantB = constantC = 0;
    constantM = constantN = constantK = 0;
    constant_broadcast_type_C = 0;
    output_N1M = output_elempack = output_elemtype = output_transpose = 0;
    int8_scale_term = 0;
    pipeline_gemm = 0;
}

int Gemm::load_param(const ParamDict& pd)
{
    alpha = pd.get(0, 1.f);
    beta = pd.get(1, 1.f);
    transA = pd.get(2, 0);
    transB = pd.get(3, 0);
    constantA = pd.get(4, 0);
    constantB = pd.get(5, 0);
    constantC = pd.get(6, 0);
    constantM = pd.get(7, 0);
    constantN = pd.get(8, 0);
    constantK = pd.get(9, 0);
    constant_broadcast_type_C = pd.get(10, 0);
    output_N1M = pd.get(11, 0);
    output_elempack = pd.get(12, 0);
    output_elemtype = pd.get(13, 0);
    output_transpose = pd.get(14, 0);
    int8_scale_term = pd.get(18, 0);

    // A stored operand is loaded with fixed dimensions, so its M, N and K must be given here;
    // forward cannot infer them.
    if ((constantA && (constantM <= 0 || constantK <= 0)) || (constantB && (constantN <= 0 || constantK <= 0)))
    {
        NCNN_LOGE("Gemm constant operand needs M, N and K");
        return -1;
    }
    // Broadcast type -1 means C is declared constant but nothing is stored, so no sizes are needed
    // and no C is added.
    if (constantC && constant_broadcast_type_C != -1 && (constantM <= 0 || constantN <= 0))
    {
        NCNN_LOGE("Gemm constant C needs M and N");
        return -1;
    }
    if (constant_broadcast_type_C < -1 || constant_broadcast_type_C > 4)
    {
        NCNN_LOGE("Gemm constant_broadcast_type_C %d not supported", constant_broadcast_type_C);
        return -1;
    }
    if (int8_scale_term != 0)
    {
        NCNN_LOGE("Gemm int8 is not supported");
        return -1;
    }

    // Exactly two stored operands leave a single input blob, which forward(VkMat) passes as the
    // only bottom.
    one_blob_only = (!constantA && constantB && constantC) || (constantA && !constantB && constantC) || (constantA && constantB && !constantC);
    return 0;
}

int Gemm::load_model(const ModelBin& mb)
{
    const int M = constantM, N = constantN, K = constantK;
    if (constantA)
    {
        // mb.load(w, h) reads h rows of w, so a transposed A is stored as K rows of M and a plain
        // one as M rows of K; B is laid out the same way.
        A_data = transA ? mb.load(M, K, 0) : mb.load(K, M, 0);
        if (A_data.empty())
            return -100;
    }
    if (constantB)
    {
        B_data = transB ? mb.load(K, N, 0) : mb.load(N, K, 0);
        if (B_data.empty())
            return -100;
    }
    if (constantC && constant_broadcast_type_C != -1)
    {
        // Stored C shapes by broadcast type: 0 a scalar, 1 a vector of M, 2 an M x 1 column, 3 the
        // full M x N, 4 a 1 x N row.
        switch (constant_broadcast_type_C)
        {
        case 0:
            C_data = mb.load(1, 0);
            break;
        case 1:
            C_data = mb.load(M, 0);
            break;
        case 2:
            C_data = mb.load(1, M, 0);
            break;
        case 3:
            C_data = mb.load(N, M, 0);
            break;
        default:
            C_data = mb.load(N, 1, 0);
            break;
        }
        if (C_data.empty())
            return -100;
    }
    return 0;
}

int Gemm::upload_model(VkTransfer& cmd, const Option& opt)
{
    // 2-D operands are dense (rows of w), so flattening keeps the element order
    if (constantA)
        cmd.record_upload(A_data, A_data_gpu, opt);
    if (constantB)
        cmd.record_upload(B_data, B_data_gpu, opt);
    if (!C_data.empty())
        cmd.record_upload(C_data, C_data_gpu, opt);
    if ((constantA && A_data_gpu.empty()) || (constantB && B_data_gpu.empty()) || (!C_data.empty() && C_data_gpu.empty()))
        return -100;
    return 0;
}

int Gemm::create_pipeline(const Option& opt)
{
    // Without a device no pipeline is made, and forward then returns -1.
    if (!vkdev)
        return 0;
    pipeline_gemm = create_layer_pipeline(vkdev, "gemm", opt, std::vector<vk_specialization_type>(), 8, 8, 1);
    return pipeline_gemm ? 0 : -1;
}

int Gemm::destroy_pipeline(const Option& /*opt*/)
{
    delete pipeline_gemm;
    pipeline_gemm = 0;
    return 0;
}

namespace {

// rows, columns and row stride of a matrix operand
struct MatrixView
{
    int rows;
    int cols;
    int row_stride;
};

MatrixView view_of(const VkMat& m)
{
    MatrixView v;
    // A 3-D blob is read as one row per channel of w elements, rows cstep apart, so its h and d
    // are ignored; lower ranks are dense rows of w.
    if (m.dims == 3)
    {
        v.rows = m.c;
        v.cols = m.w;
        v.row_stride = (int)m.cstep;
    }
    else
    {
        v.rows = m.dims == 2 ? m.h : 1;
        v.cols = m.w;
        v.row_stride = m.w;
    }
    return v;
}

} // namespace

int Gemm::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    std::vector<VkMat> bottoms(1, bottom_blob);
    std::vector<VkMat> tops(1);
    int ret = forward(bottoms, tops, cmd, opt);
    top_blob = tops[0];
    return ret;
}

int Gemm::forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& cmd, const Option& opt) const
{
    if (!pipeline_gemm || top_blobs.size() != 1)
        return -1;

    const size_t nb = bottom_blobs.size();
    // Inputs come in the order A, B, C with stored operands skipped; C is optional, so only the
    // non-stored ones among A and B are required.
    const size_t needed = (constantA ? 0 : 1) + (constantB ? 0 : 1);
    if (nb < needed)
    {
        NCNN_LOGE("Gemm %s needs %d inputs", name.c_str(), (int)needed);
        return -1;
    }

    const VkMat& A = constantA ? A_data_gpu : bottom_blobs[0];
    const VkMat& B = constantB ? B_data_gpu : (constantA ? bottom_blobs[0] : bottom_blobs[1]);

    MatrixView av;
    MatrixView bv;
    if (constantA)
    {
        // Stored operands use the layer's constant sizes laid out as loaded, so their row stride
        // is their column count.
        av.rows = transA ? constantK : constantM;
        av.cols = transA ? constantM : constantK;
        av.row_stride = av.cols;
    }
    else
    {
        av = view_of(A);
    }
    if (constantB)
    {
        bv.rows = transB ? constantN : constantK;
        bv.cols = transB ? constantK : constantN;
        bv.row_stride = bv.cols;
    }
    else
    {
        bv = view_of(B);
    }

    // A transposed operand is stored with rows and columns swapped: transA with a view of 4 rows
    // by 6 columns gives M = 6 and K = 4.
    const int M = transA ? av.cols : av.rows;
    const int K = transA ? av.rows : av.cols;
    const int N = transB ? bv.rows : bv.cols;
    const int Kb = transB ? bv.cols : bv.rows;
    if (K != Kb || M <= 0 || N <= 0 || K <= 0)
    {
        NCNN_LOGE("Gemm %s: A is %d x %d, B is %d x %d", name.c_str(), M, K, Kb, N);
        return -1;
    }

    // C and its broadcast
    VkMat C;
    int c_si = 0, c_sj = 0;
    bool has_c = false;
    if (constantC)
    {
        if (constant_broadcast_type_C != -1)
        {
            if (M != constantM || N != constantN)
            {
                NCNN_LOGE("Gemm %s: stored C is for %d x %d, output is %d x %d", name.c_str(), constantM, constantN, M, N);
                return -1;
            }
            C = C_data_gpu;
            has_c = true;
            const int t = constant_broadcast_type_C;
            // The strides make every broadcast a plain index: a scalar uses (0, 0), a vector or
            // column of M uses (1, 0), the full C uses (N, 1) and a row of N uses (0, 1).
            c_si = (t == 1 || t == 2) ? 1 : t == 3 ? N : 0;
            c_sj = (t == 3 || t == 4) ? 1 : 0;
        }
    }
    else
    {
        // C is the input right after the non-stored operands among A and B; without that input no
        // C term is added.
        size_t ci = constantA && constantB ? 0 : (constantA || constantB) ? 1 : 2;
        if (nb > ci)
        {
            C = bottom_blobs[ci];
            int t = -1;
            // Later matches override earlier ones, so when M equals N a 1-D C of that length is
            // taken as a row vector indexed by j, and when M = N = 1 a single element ends as type
            // 4.
            if (C.dims == 1 && C.w == 1)
                t = 0;
            if (C.dims == 1 && C.w == M)
                t = 1;
            if (C.dims == 1 && C.w == N)
                t = 4;
            if (C.dims == 2 && C.w == 1 && C.h == M)
                t = 2;
            if (C.dims == 2 && C.w == N && C.h == M)
                t = 3;
            if (C.dims == 2 && C.w == N && C.h == 1)
                t = 4;
            if (t < 0)
            {
                NCNN_LOGE("Gemm %s: C of shape %d x %d does not broadcast to %d x %d", name.c_str(), C.w, C.h, M, N);
                return -1;
            }
            has_c = true;
            // For a full input C the row stride is its own width, which equals N here.
            c_si = (t == 1 || t == 2) ? 1 : t == 3 ? C.w : 0;
            c_sj = (t == 3 || t == 4) ? 1 : 0;
        }
    }
    // output
    VkMat& top = top_blobs[0];
    const int rows = output_transpose ? N : M;
    const int cols = output_transpose ? M : N;
    // With output_N1M each output row gets its own channel, so the row stride becomes cstep
    // instead of cols.
    int ret = output_N1M ? create_blob(top, 3, cols, 1, 1, rows, vkdev, opt, name.c_str())
                         : create_blob(top, 2, cols, rows, 1, 1, vkdev, opt, name.c_str());
    if (ret != 0)
        return ret;
    const int row_stride = output_N1M ? (int)top.cstep : cols;
    // A transposed output swaps the strides: Y[i][j] lands at j * row_stride + i, giving the N x M
    // layout.
    const int y_si = output_transpose ? 1 : row_stride;
    const int y_sj = output_transpose ? row_stride : 1;

    // SplitSum divides the K loop into parts within split_limits and calls the lambda for each
    // band of output rows and pass it records, so the constants are rebuilt each time with that
    // band's row0 and rows.
    SplitSum split(K, split_limits, vkdev);
    return split.record_bands(M, N, opt, name.c_str(), [&](int row0, int rows, const SplitSumPass& pass) {
        // Operand strides: a plain A[i][k] sits at i * row_stride + k and a transposed one at k *
        // row_stride + i; B is indexed the same way with k and j.
        std::vector<vk_constant_type> constants = {
            constant_int(M), constant_int(N), constant_int(K),
            constant_int(transA ? 1 : av.row_stride), constant_int(transA ? av.row_stride : 1),
            constant_int(transB ? 1 : bv.row_stride), constant_int(transB ? bv.row_stride : 1),
            constant_int(c_si), constant_int(c_sj),
            constant_int(y_si), constant_int(y_sj),
            constant_int(has_c ? 1 : 0),
            constant_float(alpha), constant_float(beta),
            constant_int(row0), constant_int(rows),
        };
        split.append_constants(pass, constants);
        std::vector<VkMat> bindings = {A, B, C, top, pass.partials_in, pass.partials_out};
        // The grid covers N columns, the band's rows and one layer per K part; the partial buffers
        // let one pass hand its sums to the next.
        cmd.record_pipeline(pipeline_gemm, bindings, constants, dispatch_extent(N, rows, pass.parts));
    });
}

Layer* create_layer_gemm()
{
    return new Gemm;
}

} // namespace ncnn
