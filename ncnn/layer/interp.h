#ifndef NCNN_LAYER_INTERP_H
#define NCNN_LAYER_INTERP_H

#include "layer.h"
#include "layer/layer_form.h"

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

    // The form that forward takes to resize bottom_blob into top_blob.
    LayerForm form(const VkMat& bottom_blob, const VkMat& top_blob) const;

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

    Pipeline* pipeline_interp;
    // the vec4 form reading through storage buffers and through a texel
    // buffer; either may be null
    Pipeline* pipeline_interp_vec4;
    Pipeline* pipeline_interp_vec4_texel;
};

} // namespace ncnn

#endif // NCNN_LAYER_INTERP_H
