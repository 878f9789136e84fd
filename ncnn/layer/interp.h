#ifndef NCNN_LAYER_INTERP_H
#define NCNN_LAYER_INTERP_H

#include "layer.h"

namespace ncnn {

class Pipeline;

// Resize by nearest, bilinear or bicubic sampling.
class Interp : public Layer
{
public:
    Interp();

    int load_param(const ParamDict& pd) override;
    int create_pipeline(const Option& opt) override;
    int destroy_pipeline(const Option& opt) override;

    int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const override;

public:
    // 0 none, 1 nearest, 2 bilinear, 3 bicubic
    int resize_type;
    float width_scale;
    float height_scale;
    int output_width;
    int output_height;
    int dynamic_target_size;
    int align_corner;
    std::string size_expr;

    // The vec4 form reads the input through a uniform texel buffer; tests
    // clear it before create_pipeline for the storage-buffer form. Cleared
    // there on devices without fp32 texel buffers.
    bool texel_reads;

    Pipeline* pipeline_interp;
    Pipeline* pipeline_interp_vec4;
};

} // namespace ncnn

#endif // NCNN_LAYER_INTERP_H
