/*
 * Reads a layer's weight and optional bias through the model reader, then records their upload to
 * device mats; both steps return 0 on success and -100 when any resulting mat is empty.
 */
#include "layer/weight_bias.h"

#include "command.h"
#include "modelbin.h"
#include "option.h"

namespace ncnn {

int load_weight_bias(const ModelBin& mb, int weight_size, int bias_term, int num_output, Mat& weight, Mat& bias)
{
    weight = mb.load(weight_size, 0);
    if (weight.empty())
        return -100;
    if (bias_term)
    {
        bias = mb.load(num_output, 1);
        if (bias.empty())
            return -100;
    }
    return 0;
}

int upload_weight_bias(VkTransfer& cmd, const Option& opt, Mat& weight, Mat& bias, VkMat& weight_gpu, VkMat& bias_gpu)
{
    const bool has_bias = !bias.empty();
    cmd.record_upload(weight, weight_gpu, opt);
    if (has_bias)
        cmd.record_upload(bias, bias_gpu, opt);
    if (weight_gpu.empty() || (has_bias && bias_gpu.empty()))
        return -100;
    // Host copies are released only after the device mats pass the check, so on failure the caller
    // still holds weight and bias.
    if (opt.lightmode)
    {
        weight.release();
        bias.release();
    }
    return 0;
}

} // namespace ncnn
