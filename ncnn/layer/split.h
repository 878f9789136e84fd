#ifndef NCNN_LAYER_SPLIT_H
#define NCNN_LAYER_SPLIT_H

#include "layer.h"

namespace ncnn {

// Every top is a reference to the bottom's data.
class Split : public Layer
{
public:
    Split();

    int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const override;
    int forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& cmd, const Option& opt) const override;
};

} // namespace ncnn

#endif // NCNN_LAYER_SPLIT_H
