/*
 * Inserts size-1 axes into a blob of up to four dimensions: the axes are checked against the
 * output rank, the output shape is built outermost first, and the input is reshaped to it.
 */
#include "expanddims.h"

namespace ncnn {

ExpandDims::ExpandDims()
{
    one_blob_only = true;
    support_inplace = false;
}

int ExpandDims::load_param(const ParamDict& pd)
{
    axes = pd.get(3, Mat());
    return 0;
}

int ExpandDims::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    const int dims = bottom_blob.dims;
    const int naxes = axes.empty() ? 0 : axes.w;
    // With no axes the output shares the input unchanged.
    if (naxes == 0)
    {
        top_blob = bottom_blob;
        return 0;
    }

    const int outdims = dims + naxes;
    if (dims < 1 || outdims > 4)
    {
        NCNN_LOGE("ExpandDims %s: cannot expand a %d-D blob by %d axes", name.c_str(), dims, naxes);
        return -1;
    }

    // shapes outermost first
    int in_shape[4];
    if (dims == 1)
    {
        in_shape[0] = bottom_blob.w;
    }
    else if (dims == 2)
    {
        in_shape[0] = bottom_blob.h;
        in_shape[1] = bottom_blob.w;
    }
    else
    {
        int n = 0;
        in_shape[n++] = bottom_blob.c;
        if (dims == 4)
            in_shape[n++] = bottom_blob.d;
        in_shape[n++] = bottom_blob.h;
        in_shape[n++] = bottom_blob.w;
    }

    bool inserted[4] = {false, false, false, false};
    const int* axes_ptr = axes;
    for (int i = 0; i < naxes; i++)
    {
        int axis = axes_ptr[i];
        // Negative axes count from the end of the output: a 2-D input with one axis has outdims 3,
        // so -1 becomes 2.
        if (axis < 0)
            axis += outdims;
        if (axis < 0 || axis >= outdims || inserted[axis])
        {
            NCNN_LOGE("ExpandDims %s: invalid axis %d", name.c_str(), axes_ptr[i]);
            return -1;
        }
        inserted[axis] = true;
    }

    int out_shape[4];
    // Inserted slots get 1 and the rest take the input sizes in order; an h 3, w 5 input with axes
    // [0] gives [1, 3, 5], reshaped as w 5, h 3, c 1.
    for (int i = 0, j = 0; i < outdims; i++)
        out_shape[i] = inserted[i] ? 1 : in_shape[j++];

    // outdims is at least 2 here because dims and naxes are both at least 1.
    if (outdims == 2)
        top_blob = bottom_blob.reshape(out_shape[1], out_shape[0], opt.blob_allocator);
    else if (outdims == 3)
        top_blob = bottom_blob.reshape(out_shape[2], out_shape[1], out_shape[0], opt.blob_allocator);
    else
        top_blob = bottom_blob.reshape(out_shape[3], out_shape[2], out_shape[1], out_shape[0], opt.blob_allocator);
    return top_blob.empty() ? -100 : 0;
}

Layer* create_layer_expanddims()
{
    return new ExpandDims;
}

} // namespace ncnn
