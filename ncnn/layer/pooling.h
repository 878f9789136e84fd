#ifndef NCNN_LAYER_POOLING_H
#define NCNN_LAYER_POOLING_H

#include "layer.h"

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

    // The vec4 form of windowed pooling reads the input through a uniform
    // texel buffer; tests clear it before create_pipeline for the
    // storage-buffer form. Cleared there on devices without fp32 texel buffers.
    bool texel_reads;

    Pipeline* pipeline_pooling;
    // the vec4 form with bounds checks, and without for windows within the input
    Pipeline* pipeline_pooling_vec4[2];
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
