#ifndef NCNN_LAYER_PADDING_H
#define NCNN_LAYER_PADDING_H

#include "layer.h"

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

    // The vec4 form reads the input through a uniform texel buffer; tests
    // clear it before create_pipeline for the storage-buffer form. Cleared
    // there on devices without fp32 texel buffers.
    bool texel_reads;

    Pipeline* pipeline_padding;
    Pipeline* pipeline_padding_vec4;
};

} // namespace ncnn

#endif // NCNN_LAYER_PADDING_H
