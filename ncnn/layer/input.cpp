/*
 * Marks a net input: load_param only records the declared w, h, d and c, and both forward_inplace
 * versions return 0 and leave the blob untouched.
 */
#include "input.h"

namespace ncnn {

Input::Input()
{
    one_blob_only = true;
    support_inplace = true;
    support_vulkan = true;
    w = h = d = c = 0;
}

int Input::load_param(const ParamDict& pd)
{
    w = pd.get(0, 0);
    h = pd.get(1, 0);
    d = pd.get(11, 0);
    c = pd.get(2, 0);
    return 0;
}

int Input::forward_inplace(Mat& /*bottom_top_blob*/, const Option& /*opt*/) const
{
    return 0;
}

int Input::forward_inplace(VkMat& /*bottom_top_blob*/, VkCompute& /*cmd*/, const Option& /*opt*/) const
{
    return 0;
}

Layer* create_layer_input()
{
    return new Input;
}

} // namespace ncnn
