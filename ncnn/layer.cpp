/*
 * Gives the base Layer its defaults and a small registry that maps built-in layer names to type
 * indices and creator functions. The default forward methods, CPU and Vulkan, turn an out-of-place
 * call into a clone of each input followed by forward_inplace, which a subclass overrides; the
 * base forward_inplace returns -1. create_layer(const char*) goes from name to index through
 * layer_to_index, then from index to a new layer through create_layer(int), which stamps typeindex
 * and type on it.
 */
#include "layer.h"

#include "command.h"

#include <string.h>

namespace ncnn {

Layer::Layer()
{
    // Every capability flag starts off, so a subclass opts in to in-place, Vulkan, packing and
    // storage formats by setting them in its constructor.
    one_blob_only = false;
    support_inplace = false;
    support_vulkan = false;
    support_packing = false;
    support_vulkan_packing = false;
    support_any_packing = false;
    support_vulkan_any_packing = false;
    support_bf16_storage = false;
    support_fp16_storage = false;
    support_int8_storage = false;
    support_tensor_storage = false;
    featmask = 0;
    vkdev = 0;
    userdata = 0;
    // -1 stays for a layer not made through create_layer(int), which sets the registry index.
    typeindex = -1;
}

Layer::~Layer()
{
}

int Layer::load_param(const ParamDict& /*pd*/)
{
    return 0;
}

int Layer::load_model(const ModelBin& /*mb*/)
{
    return 0;
}

int Layer::create_pipeline(const Option& /*opt*/)
{
    return 0;
}

int Layer::destroy_pipeline(const Option& /*opt*/)
{
    return 0;
}

int Layer::upload_model(VkTransfer& /*cmd*/, const Option& /*opt*/)
{
    return 0;
}

int Layer::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    // Without in-place support there is no route from forward to forward_inplace, so the base
    // reports -1 and the subclass must override forward itself.
    if (!support_inplace)
        return -1;
    top_blobs.resize(bottom_blobs.size());
    for (size_t i = 0; i < bottom_blobs.size(); i++)
    {
        top_blobs[i] = bottom_blobs[i].clone(opt.blob_allocator);
        // An empty clone means the allocation failed; -100 is returned before forward_inplace sees
        // an empty blob, and clones made earlier stay in top_blobs.
        if (top_blobs[i].empty())
            return -100;
    }
    return forward_inplace(top_blobs, opt);
}

int Layer::forward(const Mat& bottom_blob, Mat& top_blob, const Option& opt) const
{
    if (!support_inplace)
        return -1;
    top_blob = bottom_blob.clone(opt.blob_allocator);
    if (top_blob.empty())
        return -100;
    return forward_inplace(top_blob, opt);
}

int Layer::forward_inplace(std::vector<Mat>& /*bottom_top_blobs*/, const Option& /*opt*/) const
{
    return -1;
}

int Layer::forward_inplace(Mat& /*bottom_top_blob*/, const Option& /*opt*/) const
{
    return -1;
}

int Layer::forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& cmd, const Option& opt) const
{
    if (!support_inplace)
        return -1;
    top_blobs.resize(bottom_blobs.size());
    // The clones are only recorded into cmd, not run; forward_inplace then records its work on the
    // same command, so it executes after the copies. No empty check is made here, unlike the CPU
    // path.
    for (size_t i = 0; i < bottom_blobs.size(); i++)
        cmd.record_clone(bottom_blobs[i], top_blobs[i], opt);
    return forward_inplace(top_blobs, cmd, opt);
}

int Layer::forward(const VkMat& bottom_blob, VkMat& top_blob, VkCompute& cmd, const Option& opt) const
{
    if (!support_inplace)
        return -1;
    cmd.record_clone(bottom_blob, top_blob, opt);
    return forward_inplace(top_blob, cmd, opt);
}

int Layer::forward_inplace(std::vector<VkMat>& /*bottom_top_blobs*/, VkCompute& /*cmd*/, const Option& /*opt*/) const
{
    return -1;
}

int Layer::forward_inplace(VkMat& /*bottom_top_blob*/, VkCompute& /*cmd*/, const Option& /*opt*/) const
{
    return -1;
}

// built-in layers, defined in layer/*.cpp
Layer* create_layer_binaryop();
Layer* create_layer_convolution();
Layer* create_layer_expanddims();
Layer* create_layer_gemm();
Layer* create_layer_innerproduct();
Layer* create_layer_input();
Layer* create_layer_interp();
Layer* create_layer_memorydata();
Layer* create_layer_padding();
Layer* create_layer_permute();
Layer* create_layer_pooling();
Layer* create_layer_reduction();
Layer* create_layer_reshape();
Layer* create_layer_split();

namespace {

struct LayerEntry
{
    const char* name;
    int index;
    Layer* (*creator)();
};

// Lookups scan in order and stop at the first match, so a name or index listed twice resolves to
// its first entry.
const LayerEntry layer_registry[] = {
    {"Convolution", LayerType::Convolution, create_layer_convolution},
    {"InnerProduct", LayerType::InnerProduct, create_layer_innerproduct},
    {"Input", LayerType::Input, create_layer_input},
    {"MemoryData", LayerType::MemoryData, create_layer_memorydata},
    {"Pooling", LayerType::Pooling, create_layer_pooling},
    {"Reduction", LayerType::Reduction, create_layer_reduction},
    {"Reshape", LayerType::Reshape, create_layer_reshape},
    {"Split", LayerType::Split, create_layer_split},
    {"BinaryOp", LayerType::BinaryOp, create_layer_binaryop},
    {"Padding", LayerType::Padding, create_layer_padding},
    {"ExpandDims", LayerType::ExpandDims, create_layer_expanddims},
    {"Permute", LayerType::Permute, create_layer_permute},
    {"Interp", LayerType::Interp, create_layer_interp},
    {"Gemm", LayerType::Gemm, create_layer_gemm},
};

} // namespace

int layer_to_index(const char* type)
{
    // A null name gives -1, the same as an unknown name.
    if (!type)
        return -1;
    for (const LayerEntry& e : layer_registry)
    {
        if (strcmp(e.name, type) == 0)
            return e.index;
    }
    return -1;
}

Layer* create_layer(int index)
{
    for (const LayerEntry& e : layer_registry)
    {
        if (e.index == index)
        {
            Layer* layer = e.creator();
            // Both fields come from the matching entry, so the layer carries the registry's name
            // and index whatever the creator set.
            layer->typeindex = index;
            layer->type = e.name;
            return layer;
        }
    }
    // Null when no entry has this index; an unknown or null name reaches create_layer(int) as -1
    // and is looked up like any other index.
    return 0;
}

Layer* create_layer(const char* type)
{
    return create_layer(layer_to_index(type));
}

} // namespace ncnn
