#ifndef NCNN_NET_H
#define NCNN_NET_H

#include "blob.h"
#include "layer.h"
#include "mat.h"
#include "option.h"
#include "platform.h"

#include <stdio.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace ncnn {

class DataReader;
class Extractor;
class VkAllocator;
class VkCompute;
class VulkanDevice;

class Net
{
public:
    Net();
    virtual ~Net();

public:
    // set before load_param; an extractor takes a copy when it is created
    Option opt;

    void set_vulkan_device(int device_index);
    void set_vulkan_device(const VulkanDevice* vkdev);
    const VulkanDevice* vulkan_device() const;

    // Text .param. Return 0, or -1 with a message on stderr (the net is left empty).
    int load_param(const DataReader& dr);
    int load_param(FILE* fp);
    int load_param(const char* protopath);
    int load_param_mem(const char* mem);

    // .bin weights, after load_param. With Vulkan compute on this also builds the
    // layers' pipelines and uploads their weights. Return 0 or -1.
    int load_model(const DataReader& dr);
    int load_model(FILE* fp);
    int load_model(const char* modelpath);
    // Returns the number of bytes consumed; the data is not bounded, so the caller
    // compares the count with the buffer size.
    size_t load_model(const unsigned char* mem);

    // Releases every layer, pipeline and weight.
    void clear();

    Extractor create_extractor() const;

    const std::vector<Blob>& blobs() const;
    const std::vector<Layer*>& layers() const;
    std::vector<Blob>& mutable_blobs();
    std::vector<Layer*>& mutable_layers();

    std::vector<int> input_indexes() const;
    std::vector<int> output_indexes() const;
    std::vector<const char*> input_names() const;
    std::vector<const char*> output_names() const;

    // Linear search by name; -1 (and a message) when absent.
    int find_blob_index_by_name(const char* name) const;
    int find_layer_index_by_name(const char* name) const;

protected:
    friend class Extractor;

    // Runs the layers that the blob needs and that have not run yet, in order.
    int forward_blob(int blob_index, std::vector<Mat>& blob_mats, std::vector<VkMat>& blob_mats_gpu, VkCompute* cmd, const Option& opt) const;
    int forward_layer(int layer_index, std::vector<Mat>& blob_mats, std::vector<VkMat>& blob_mats_gpu, VkCompute* cmd, const Option& opt) const;

private:
    Net(const Net&) = delete;
    Net& operator=(const Net&) = delete;

    int load_param_layers(const DataReader& dr);
    int find_blob_for_bottom(const char* name) const;
    int prepare_vulkan();
    int upload_layers();

    std::vector<Blob> blobs_;
    std::vector<Layer*> layers_;
    std::unordered_map<std::string, int> blob_index_by_name;

    const VulkanDevice* vkdev;
    VkAllocator* weight_vkallocator;
    VkAllocator* weight_staging_vkallocator;
    bool model_ready;
};

class Extractor
{
public:
    virtual ~Extractor();
    Extractor(const Extractor&);
    Extractor& operator=(const Extractor&);

    // Releases every blob this extractor holds.
    void clear();

    void set_light_mode(bool enable);

    void set_blob_allocator(Allocator* allocator);
    void set_workspace_allocator(Allocator* allocator);
    void set_blob_vkallocator(VkAllocator* allocator);
    void set_workspace_vkallocator(VkAllocator* allocator);
    void set_staging_vkallocator(VkAllocator* allocator);

    // Stores a reference to the data in the blob's slot. 0, or -1 for an unknown name.
    int input(const char* blob_name, const Mat& in);
    int input(const char* blob_name, const VkMat& in);
    int input(int blob_index, const Mat& in);
    int input(int blob_index, const VkMat& in);

    // Records the layers the blob needs into cmd; the caller submits.
    // 0, -1 for an unknown name, or the failing layer's error.
    int extract(const char* blob_name, VkMat& feat, VkCompute& cmd);
    int extract(int blob_index, VkMat& feat, VkCompute& cmd);

protected:
    friend Extractor Net::create_extractor() const;
    Extractor(const Net* net, size_t blob_count);

private:
    const Net* net;
    std::vector<Mat> blob_mats;
    std::vector<VkMat> blob_mats_gpu;
    Option opt;
};

} // namespace ncnn

#endif // NCNN_NET_H
