/*
 * Reduces a CPU blob of one to four dimensions over all or chosen axes, then scales the result by
 * coeff. forward maps the axis list onto flags for w, h, d and c and sizes the output with or
 * without the reduced axes. It accumulates every input into a dense buffer indexed by the output
 * extents. It then applies each op's finishing step (log, square root, mean, scale) while writing
 * into the output's channel layout.
 */
#include "reduction.h"

#include <float.h>
#include <math.h>

#include <vector>

namespace ncnn {

Reduction::Reduction()
{
    one_blob_only = true;
    support_inplace = false;
    operation = 0;
    // reduce_all starts at 1, so a layer with no params reduces every axis.
    reduce_all = 1;
    coeff = 1.f;
    keepdims = 0;
    fixbug0 = 0;
}

int Reduction::load_param(const ParamDict& pd)
{
    operation = pd.get(0, 0);
    reduce_all = pd.get(1, 1);
    coeff = pd.get(2, 1.f);
    axes = pd.get(3, Mat());
    keepdims = pd.get(4, 0);
    fixbug0 = pd.get(5, 0);

    if (operation < 0 || operation > 10)
    {
        NCNN_LOGE("Reduction operation %d not supported", operation);
        return -1;
    }
    if (!axes.empty() && fixbug0 == 0)
    {
        NCNN_LOGE("param is too old, please regenerate!");
        return -1;
    }
    return 0;
}

namespace {

// Starting value of each accumulator: -FLT_MAX for maximum, FLT_MAX for minimum, 1 for product and
// 0 for the sums.
float reduce_init(int op)
{
    if (op == Reduction::ReductionOp_MAX)
        return -FLT_MAX;
    if (op == Reduction::ReductionOp_MIN)
        return FLT_MAX;
    if (op == Reduction::ReductionOp_PROD)
        return 1.f;
    return 0.f;
}

// Ops missing from the switch, such as ReductionOp_MEAN and ReductionOp_LogSum, accumulate a plain
// sum; forward applies their finishing step afterwards.
float reduce_step(int op, float acc, float v)
{
    switch (op)
    {
    case Reduction::ReductionOp_ASUM:
    case Reduction::ReductionOp_L1:
        return acc + fabsf(v);
    case Reduction::ReductionOp_SUMSQ:
    case Reduction::ReductionOp_L2:
        return acc + v * v;
    case Reduction::ReductionOp_MAX:
        return v > acc ? v : acc;
    case Reduction::ReductionOp_MIN:
        return v < acc ? v : acc;
    case Reduction::ReductionOp_PROD:
        return acc * v;
    case Reduction::ReductionOp_LogSumExp:
        return acc + expf(v);
    default:
        return acc + v;
    }
}

} // namespace

int Reduction::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    const int dims = bottom_blob.dims;
    if (dims < 1 || dims > 4)
        return -1;

    // extents and reduce flags indexed w, h, d, c
    const int ext[4] = {bottom_blob.w, dims >= 2 ? bottom_blob.h : 1, dims == 4 ? bottom_blob.d : 1, dims >= 3 ? bottom_blob.c : 1};
    bool reduce[4] = {false, false, false, false};

    // a 1-D input is always reduced over w
    if (dims == 1 || reduce_all)
        reduce[0] = reduce[1] = reduce[2] = reduce[3] = true;
    // axes numbers axes outermost first, and negative values count from the end: in 3-D, 0 is c, 1
    // is h, and 2 or -1 is w. A repeated axis sets the same flag again. With reduce_all 0 and no
    // axes, nothing is reduced, and each output is the op applied to a single input element.
    if (!reduce_all && dims > 1)
    {
        // outermost first: 2-D h w; 3-D c h w; 4-D c d h w
        static const int axis_map[5][4] = {{0}, {0}, {1, 0}, {3, 1, 0}, {3, 2, 1, 0}};
        const int* axes_ptr = axes;
        for (int i = 0; i < (axes.empty() ? 0 : axes.w); i++)
        {
            int axis = axes_ptr[i];
            if (axis < 0)
                axis += dims;
            if (axis < 0 || axis >= dims)
            {
                NCNN_LOGE("Reduction %s: invalid axis %d", name.c_str(), axes_ptr[i]);
                return -1;
            }
            reduce[axis_map[dims][axis]] = true;
        }
    }

    int out_ext[4];
    // reduced_count is the number of inputs folded into each output, used by the mean: 4 x 3 x 2
    // (w, h, c) reduced over c gives 2.
    long long reduced_count = 1;
    for (int a = 0; a < 4; a++)
    {
        out_ext[a] = reduce[a] ? 1 : ext[a];
        if (reduce[a])
            reduced_count *= ext[a];
    }

    Mat out;
    // keepdims keeps the input's rank with reduced extents set to 1; a 3-D output takes its
    // channel count from slot 3.
    if (keepdims)
    {
        if (dims == 1)
            out.create(out_ext[0], 4u, opt.blob_allocator);
        else if (dims == 2)
            out.create(out_ext[0], out_ext[1], 4u, opt.blob_allocator);
        else if (dims == 3)
            out.create(out_ext[0], out_ext[1], out_ext[3], 4u, opt.blob_allocator);
        else
            out.create(out_ext[0], out_ext[1], out_ext[2], out_ext[3], 4u, opt.blob_allocator);
    }
    else
    {
        // the kept extents, packed in w, h, d, c order
        static const int present[5][4] = {{0}, {0}, {0, 1}, {0, 1, 3}, {0, 1, 2, 3}};
        int kept[4];
        int nkept = 0;
        for (int i = 0; i < dims; i++)
        {
            int a = present[dims][i];
            if (!reduce[a])
                kept[nkept++] = ext[a];
        }
        // Reducing every axis without keepdims leaves a 1-D output of one element. Example: 3-D w
        // 4, h 3, c 2 reduced over h keeps {4, 2}, a 2-D output 4 wide and 2 high.
        if (nkept == 0)
            out.create(1, 4u, opt.blob_allocator);
        else if (nkept == 1)
            out.create(kept[0], 4u, opt.blob_allocator);
        else if (nkept == 2)
            out.create(kept[0], kept[1], 4u, opt.blob_allocator);
        else if (nkept == 3)
            out.create(kept[0], kept[1], kept[2], 4u, opt.blob_allocator);
        else
            out.create(kept[0], kept[1], kept[2], kept[3], 4u, opt.blob_allocator);
    }
    // -100 reports a failed allocation.
    if (out.empty())
        return -100;

    // accumulate in a dense buffer indexed like the output extents
    const size_t out_count = (size_t)out_ext[0] * out_ext[1] * out_ext[2] * out_ext[3];
    std::vector<float> acc(out_count, reduce_init(operation));
    const float* in = bottom_blob;
    for (int q = 0; q < ext[3]; q++)
    {
        for (int z = 0; z < ext[2]; z++)
        {
            for (int y = 0; y < ext[1]; y++)
            {
                // Within a channel, rows are read as contiguous runs of w elements, h rows per
                // depth slice; channels lie cstep apart.
                const float* row = in + q * bottom_blob.cstep + ((size_t)z * ext[1] + y) * ext[0];
                for (int x = 0; x < ext[0]; x++)
                {
                    // A reduced axis contributes index 0, so all of its inputs fold into the same
                    // accumulator.
                    size_t o = (((size_t)(reduce[3] ? 0 : q) * out_ext[2] + (reduce[2] ? 0 : z)) * out_ext[1] + (reduce[1] ? 0 : y)) * out_ext[0] + (reduce[0] ? 0 : x);
                    acc[o] = reduce_step(operation, acc[o], row[x]);
                }
            }
        }
    }

    float scale = coeff;
    // Mean multiplies the sum by coeff / reduced_count, e.g. 1/6 for six inputs with coeff 1.
    if (operation == ReductionOp_MEAN)
        scale /= (float)reduced_count;

    // copy to the output layout: channels of out are the outermost kept extent
    const int out_plane = out.dims >= 3 ? out.w * out.h * out.d : (int)out_count;
    float* outptr = out;
    for (size_t i = 0; i < out_count; i++)
    {
        float r = acc[i];
        if (operation == ReductionOp_LogSum || operation == ReductionOp_LogSumExp)
            r = logf(r);
        // L2 takes the square root of the sum of squares and gives 0 for sums below FLT_MIN.
        if (operation == ReductionOp_L2)
            r = r < FLT_MIN ? 0.f : sqrtf(r);
        if (scale != 1.f)
            r *= scale;
        outptr[(i / out_plane) * out.cstep + i % out_plane] = r;
    }

    top_blob = out;
    return 0;
}

Layer* create_layer_reduction()
{
    return new Reduction;
}

} // namespace ncnn
