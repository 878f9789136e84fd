#ifndef NCNN_LAYER_WEIGHT_BIAS_H
#define NCNN_LAYER_WEIGHT_BIAS_H

#include "mat.h"

namespace ncnn {

class ModelBin;
class Option;
class VkTransfer;

// The weight array (tagged, weight_size values), then with bias_term the
// num_output raw float biases. Returns 0 or -100.
int load_weight_bias(const ModelBin& mb, int weight_size, int bias_term, int num_output, Mat& weight, Mat& bias);

// Records their upload; in light mode the host copies are dropped. Returns 0 or -100.
int upload_weight_bias(VkTransfer& cmd, const Option& opt, Mat& weight, Mat& bias, VkMat& weight_gpu, VkMat& bias_gpu);

} // namespace ncnn

#endif // NCNN_LAYER_WEIGHT_BIAS_H
