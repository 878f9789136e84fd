/*
 * Holds a constant tensor from the model. load_model picks the loader by the first nonzero of d,
 * c, h and w in that order, upload_model copies the tensor to the GPU, and each forward, which
 * takes no inputs, hands out a fresh copy from the CPU or GPU side.
 */
#include "memorydata.h"

#include "command.h"

namespace ncnn {

MemoryData::MemoryData()
{
    support_vulkan = true;
    w = h = d = c = 0;
    load_type = 1;
}

int MemoryData::load_param(const ParamDict& pd)
{
    w = pd.get(0, 0);
    h = pd.get(1, 0);
    d = pd.get(11, 0);
    c = pd.get(2, 0);
    load_type = pd.get(21, 1);
    return 0;
}

int MemoryData::load_model(const ModelBin& mb)
{
    if (d != 0)
        data = mb.load(w, h, d, c, load_type);
    else if (c != 0)
        data = mb.load(w, h, c, load_type);
    else if (h != 0)
        data = mb.load(w, h, load_type);
    else if (w != 0)
        data = mb.load(w, load_type);
    else
    {
        // With every dimension zero the tensor is a single 0.
        data.create(1);
        if (!data.empty())
            data.fill(0.f);
    }
    // -100 reports that loading or allocation gave nothing.
    return data.empty() ? -100 : 0;
}

int MemoryData::upload_model(VkTransfer& cmd, const Option& opt)
{
    cmd.record_upload(data, data_gpu, opt, false);
    return data_gpu.empty() ? -100 : 0;
}

int MemoryData::forward(const std::vector<Mat>& bottom_blobs, std::vector<Mat>& top_blobs, const Option& opt) const
{
    if (!bottom_blobs.empty() || top_blobs.size() != 1)
        return -1;
    // A clone gives each call its own tensor, so a later layer writing to the output leaves data
    // unchanged.
    top_blobs[0] = data.clone(opt.blob_allocator);
    return top_blobs[0].empty() ? -100 : 0;
}

int MemoryData::forward(const std::vector<VkMat>& bottom_blobs, std::vector<VkMat>& top_blobs, VkCompute& cmd, const Option& opt) const
{
    if (!bottom_blobs.empty() || top_blobs.size() != 1)
        return -1;
    // Fails when upload_model has not filled the GPU copy.
    if (data_gpu.empty())
        return -100;
    cmd.record_clone(data_gpu, top_blobs[0], opt);
    return top_blobs[0].empty() ? -100 : 0;
}

Layer* create_layer_memorydata()
{
    return new MemoryData;
}

} // namespace ncnn
