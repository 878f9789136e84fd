#ifndef NCNN_LAYER_H
#define NCNN_LAYER_H

#include "mat.h"
#include "modelbin.h"
#include "option.h"
#include "paramdict.h"
#include "platform.h"

#include <string>
#include <vector>

namespace ncnn {

class VkCompute;
class VkTransfer;
class VulkanDevice;

class Layer
{
public:
    Layer();
    virtual ~Layer();

    // Reads the parameters; returns 0, or non-zero for parameters the layer refuses.
    virtual int load_param(const ParamDict& pd);

    // Reads the stored arrays; returns 0, or -100 when the model data is short or invalid.
    virtual int load_model(const ModelBin& mb);

    // Compiles the shaders and uploads the weights when vkdev is set
    // and opt.use_vulkan_compute is on.
    virtual int create_pipeline(const Option& opt);
    virtual int destroy_pipeline(const Option& opt);

    // Records the upload of the weights; vulkan layers drop their cpu copies in light mode.
    virtual int upload_model(VkTransfer& cmd, const Option& opt);

public:
    bool one_blob_only;
    bool support_inplace;
    bool support_vulkan;
    bool support_packing;
    bool support_vulkan_packing;
    bool support_any_packing;
    bool support_vulkan_any_packing;
    bool support_bf16_storage;
    bool support_fp16_storage;
    bool support_int8_storage;
    bool support_tensor_storage;

    int featmask;

public:
    // CPU forward
    virtual int forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const;
    virtual int forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const;
    virtual int forward_inplace(std::vector<Mat>& bottom_top_blobs, const Option& opt) const;
    virtual int forward_inplace(Mat& bottom_top_blob, const Option& opt) const;

    // Vulkan forward: records the work into cmd
    virtual int forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& cmd, const Option& opt) const;
    virtual int forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const;
    virtual int forward_inplace(std::vector<VkMat>& bottom_top_blobs, VkCompute& cmd, const Option& opt) const;
    virtual int forward_inplace(VkMat& bottom_top_blob, VkCompute& cmd, const Option& opt) const;

public:
    const VulkanDevice* vkdev;
    void* userdata;
    int typeindex;
    std::string type;
    std::string name;
    std::vector<int> bottoms;
    std::vector<int> tops;
    std::vector<Mat> bottom_shapes;
    std::vector<Mat> top_shapes;
};

namespace LayerType {
enum LayerType
{
    Convolution = 6,
    InnerProduct = 15,
    Input = 16,
    MemoryData = 19,
    Pooling = 21,
    Reduction = 25,
    Reshape = 27,
    Split = 33,
    BinaryOp = 40,
    Padding = 43,
    ExpandDims = 45,
    Permute = 47,
    Interp = 50,
    Gemm = 74,
    CustomBit = (1 << 8),
};
} // namespace LayerType

typedef Layer* (*layer_creator_func)(void*);
typedef void (*layer_destroyer_func)(Layer*, void*);

// Index of a built-in layer type, or -1.
int layer_to_index(const char* type);

// A new layer of a built-in type, or null for an unknown type.
Layer* create_layer(const char* type);
Layer* create_layer(int index);

} // namespace ncnn

#endif // NCNN_LAYER_H
