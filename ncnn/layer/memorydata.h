#ifndef NCNN_LAYER_MEMORYDATA_H
#define NCNN_LAYER_MEMORYDATA_H

#include "layer.h"

namespace ncnn {

// A constant tensor stored in the model; forward hands out a copy.
class MemoryData : public Layer
{
public:
    MemoryData();

    int load_param(const ParamDict& pd) override;
    int load_model(const ModelBin& mb) override;
    int upload_model(VkTransfer& cmd, const Option& opt) override;

    int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const override;
    int forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& cmd, const Option& opt) const override;

public:
    int w;
    int h;
    int d;
    int c;
    int load_type;

    Mat data;
    VkMat data_gpu;
};

} // namespace ncnn

#endif // NCNN_LAYER_MEMORYDATA_H
