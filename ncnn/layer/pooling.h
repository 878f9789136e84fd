#ifndef NCNN_LAYER_POOLING_H
#define NCNN_LAYER_POOLING_H

#include "layer.h"
#include "layer/layer_form.h"

namespace ncnn {

class Pipeline;

// Max or average pooling: windowed, global or adaptive.
class Pooling : public Layer
{
public:
    Pooling();

    int load_param(const ParamDict& pd) override;
    int create_pipeline(const Option& opt) override;
    int destroy_pipeline(const Option& opt) override;

    int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const override;

    // The form that forward takes to pool bottom_blob into top_blob.
    LayerForm form(const VkMat& bottom_blob, const VkMat& top_blob) const;

    enum PoolMethod
    {
        PoolMethod_MAX = 0,
        PoolMethod_AVE = 1
    };

public:
    int pooling_type;
    int kernel_w;
    int kernel_h;
    int stride_w;
    int stride_h;
    int pad_left;
    int pad_right;
    int pad_top;
    int pad_bottom;
    int global_pooling;
    // 0 full, 1 valid, 2 same upper, 3 same lower
    int pad_mode;
    int avgpool_count_include_pad;
    int adaptive_pooling;
    int out_w;
    int out_h;

    Pipeline* pipeline_pooling;
    // the vec4 forms of windowed pooling reading through storage buffers and
    // through a texel buffer, each with bounds checks and without them for
    // windows within the input; any may be null
    Pipeline* pipeline_pooling_vec4[2];
    Pipeline* pipeline_pooling_vec4_texel[2];
    // the work-group form, made where windows may be too large for the others
    Pipeline* pipeline_pooling_workgroup;

private:
    // whether every window of windowed pooling from w x h to outw x outh lies within the input
    bool windows_inside(int w, int h, int outw, int outh) const;
    // whether the vec4 forms may take the windows, and whether windows may
    // need the work-group form
    bool vec4_windows() const;
    bool large_windows() const;
};

// Padding of windowed pooling on one axis for an input extent n: the pads
// before and after (including the extra of full mode) and the averaging
// region [count_begin, count_end) in padded coordinates.
struct PoolingPads
{
    int before;
    int after;
    int count_begin;
    int count_end;
};
PoolingPads pooling_pads(int n, int kernel, int stride, int pad_before, int pad_after, int pad_mode);

} // namespace ncnn

#endif // NCNN_LAYER_POOLING_H
