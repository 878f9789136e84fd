/*
 * Split assigns its single input blob to every output slot, for both Mat and VkMat, through one
 * shared template. The outputs share the input's data, and nothing is computed or recorded.
 */
#include "split.h"

namespace ncnn {

Split::Split()
{
    support_vulkan = true;
}

namespace {

template<typename T>
int share(const char* name, const std::vector<T>& bottom_blobs, std::vector<T>& top_blobs)
{
    // Any other input count fails with -1; zero outputs succeeds and does nothing.
    if (bottom_blobs.size() != 1)
    {
        NCNN_LOGE("Split %s needs one input", name);
        return -1;
    }
    for (size_t i = 0; i < top_blobs.size(); i++)
        top_blobs[i] = bottom_blobs[0];
    return 0;
}

} // namespace

int Split::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& /*opt*/) const
{
    return share(name.c_str(), bottom_blobs, top_blobs);
}

int Split::forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& /*cmd*/, const Option& /*opt*/) const
{
    return share(name.c_str(), bottom_blobs, top_blobs);
}

Layer* create_layer_split()
{
    return new Split;
}

} // namespace ncnn
