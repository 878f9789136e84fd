#ifndef NCNN_LAYER_PADDING_H
#define NCNN_LAYER_PADDING_H

#include "layer.h"
#include "layer/layer_form.h"

namespace ncnn {

class Pipeline;

// Border of a constant, the replicated edge or the reflection.
class Padding : public Layer
{
public:
    Padding();

    int load_param(const ParamDict& pd) override;
    int load_model(const ModelBin& mb) override;
    int upload_model(VkTransfer& cmd, const Option& opt) override;
    int create_pipeline(const Option& opt) override;
    int destroy_pipeline(const Option& opt) override;

    int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const override;

    // The form that forward takes to pad bottom_blob into top_blob.
    LayerForm form(const VkMat& bottom_blob, const VkMat& top_blob) const;

public:
    int top;
    int bottom;
    int left;
    int right;
    // 0 constant, 1 replicate, 2 reflect
    int type;
    float value;
    int per_channel_pad_data_size;
    int front;
    int behind;

    Mat per_channel_pad_data;
    VkMat per_channel_pad_data_gpu;

    Pipeline* pipeline_padding;
    // the vec4 form reading through storage buffers and through a texel
    // buffer; either may be null
    Pipeline* pipeline_padding_vec4;
    Pipeline* pipeline_padding_vec4_texel;
};

} // namespace ncnn

#endif // NCNN_LAYER_PADDING_H
