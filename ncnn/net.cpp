/*
 * Builds a network graph from a text parameter stream, loads its weights, and runs only what a
 * requested blob needs. load_param_layers reads the layers in order and links blobs by index: each
 * top becomes a new Blob that records its producer, and each bottom must name an earlier top and
 * records the layer that reads it last. load_model feeds every layer from one
 * ModelBinFromDataReader, then builds pipelines and, when there is a Vulkan device, uploads the
 * weights. An Extractor keeps a Mat and a VkMat slot per blob. extract walks back from the wanted
 * blob, and forward_layer runs each needed layer on the CPU or GPU, moving bottoms between the two
 * sides through the command buffer.
 */
#include "net.h"

#include "allocator.h"
#include "command.h"
#include "datareader.h"
#include "gpu.h"
#include "modelbin.h"
#include "paramdict.h"

#include <string.h>

#include <algorithm>

namespace ncnn {

namespace {

// The first integer of a param stream must equal this value, and any other value is rejected as an
// older format.
const int PARAM_MAGIC = 7767517;
// bottoms or tops of one layer
const int MAX_LAYER_BLOBS = 1024;

// Opens path for binary reading and runs load on it; -1 when it cannot be
// opened.
template<typename F>
int load_from_file(const char* path, F load)
{
    FILE* fp = fopen(path, "rb");
    if (!fp)
    {
        NCNN_LOGE("fopen %s failed", path);
        return -1;
    }
    int ret = load(fp);
    // The file is closed whatever load returns.
    fclose(fp);
    return ret;
}

} // namespace

// -1 means no producer or consumer yet. output_indexes treats a produced blob whose consumer is
// still -1 as an output.
Blob::Blob()
    : producer(-1), consumer(-1)
{
}

// model_ready stays false until load_model has finished every step.
Net::Net()
    : vkdev(0), weight_vkallocator(0), weight_staging_vkallocator(0), model_ready(false)
{
}

Net::~Net()
{
    clear();
}

void Net::set_vulkan_device(int device_index)
{
    // vkdev is replaced even when the lookup yields null, but the option's device index only
    // follows a real device.
    vkdev = get_gpu_device(device_index);
    if (vkdev)
        opt.vulkan_device_index = device_index;
}

void Net::set_vulkan_device(const VulkanDevice* _vkdev)
{
    vkdev = _vkdev;
    if (vkdev)
        opt.vulkan_device_index = vkdev->info.device_index();
}

const VulkanDevice* Net::vulkan_device() const
{
    return vkdev;
}

int Net::prepare_vulkan()
{
    if (!opt.use_vulkan_compute)
        return 0;
    if (!vkdev)
    {
        int index = opt.vulkan_device_index;
        // An out-of-range index falls back to the default GPU. A negative default leaves vkdev
        // null, and compute is then switched off below so layers get no device.
        if (index < 0 || index >= get_gpu_count())
            index = get_default_gpu_index();
        vkdev = index >= 0 ? get_gpu_device(index) : 0;
    }
    if (!vkdev)
        opt.use_vulkan_compute = false;
    return 0;
}

int Net::find_blob_for_bottom(const char* name) const
{
    // Hash lookup, unlike the linear find_blob_index_by_name. With duplicate top names, emplace
    // keeps the first index, so later bottoms bind to the first producer.
    auto it = blob_index_by_name.find(name);
    return it == blob_index_by_name.end() ? -1 : it->second;
}

int Net::load_param_layers(const DataReader& dr)
{
    int magic = 0;
    if (dr.scan("%d", &magic) != 1)
    {
        NCNN_LOGE("parse magic failed");
        return -1;
    }
    if (magic != PARAM_MAGIC)
    {
        NCNN_LOGE("param is too old, please regenerate");
        return -1;
    }

    int layer_count = 0;
    int blob_count = 0;
    if (dr.scan("%d", &layer_count) != 1 || dr.scan("%d", &blob_count) != 1)
    {
        NCNN_LOGE("parse layer_count or blob_count failed");
        return -1;
    }
    if (layer_count <= 0 || blob_count <= 0)
    {
        NCNN_LOGE("invalid layer_count or blob_count");
        return -1;
    }

    // The device must be settled before any layer is created, because each layer takes vkdev when
    // it is made.
    prepare_vulkan();

    ParamDict pd;
    for (int i = 0; i < layer_count; i++)
    {
        char layer_type[256];
        char layer_name[256];
        int bottom_count = 0;
        int top_count = 0;
        // %255s leaves room for the terminator in the 256-byte buffers.
        if (dr.scan("%255s", layer_type) != 1)
        {
            NCNN_LOGE("parse layer_type failed");
            return -1;
        }
        if (dr.scan("%255s", layer_name) != 1)
        {
            NCNN_LOGE("parse layer_name failed");
            return -1;
        }
        if (dr.scan("%d", &bottom_count) != 1)
        {
            NCNN_LOGE("parse bottom_count failed");
            return -1;
        }
        if (dr.scan("%d", &top_count) != 1)
        {
            NCNN_LOGE("parse top_count failed");
            return -1;
        }
        if (bottom_count < 0 || top_count < 0 || bottom_count > MAX_LAYER_BLOBS || top_count > MAX_LAYER_BLOBS)
        {
            NCNN_LOGE("invalid bottom_count or top_count %d %d (layer %s)", bottom_count, top_count, layer_name);
            return -1;
        }

        Layer* layer = create_layer(layer_type);
        if (!layer)
        {
            NCNN_LOGE("layer %s not exists or registered", layer_type);
            return -1;
        }
        // The layer is stored before its blobs are parsed, so the clear() in load_param deletes it
        // if a later step fails.
        layers_.push_back(layer);
        layer->name = layer_name;
        layer->vkdev = opt.use_vulkan_compute ? vkdev : 0;

        for (int j = 0; j < bottom_count; j++)
        {
            char bottom_name[256];
            if (dr.scan("%255s", bottom_name) != 1)
            {
                NCNN_LOGE("parse bottom_name failed");
                return -1;
            }
            // Only tops of earlier layers are in the map at this point, which is what lets
            // forward_blob run layers in ascending index order.
            int bottom_blob_index = find_blob_for_bottom(bottom_name);
            if (bottom_blob_index < 0)
            {
                NCNN_LOGE("blob %s used by layer %s before it is produced", bottom_name, layer_name);
                return -1;
            }
            // This is overwritten by each later reader, so consumer ends up as the highest-index
            // layer that reads the blob; the lightmode release in forward_layer depends on this.
            blobs_[bottom_blob_index].consumer = i;
            layer->bottoms.push_back(bottom_blob_index);
        }

        for (int j = 0; j < top_count; j++)
        {
            char top_name[256];
            if (dr.scan("%255s", top_name) != 1)
            {
                NCNN_LOGE("parse top_name failed");
                return -1;
            }
            // blob_count caps the total number of tops; a file that declares more blobs than it
            // uses is still accepted.
            if ((int)blobs_.size() >= blob_count)
            {
                NCNN_LOGE("more blobs than blob_count %d", blob_count);
                return -1;
            }
            Blob blob;
            blob.name = top_name;
            blob.producer = i;
            blobs_.push_back(blob);
            // The new blob's index is the vector size minus one, so the third top parsed gets
            // index 2.
            blob_index_by_name.emplace(top_name, (int)blobs_.size() - 1);
            layer->tops.push_back((int)blobs_.size() - 1);
        }

        if (pd.load_param(dr) != 0)
        {
            NCNN_LOGE("ParamDict load_param %d %s failed", i, layer_name);
            return -1;
        }

        // Parameter key 31 sets featmask, with 0 when it is absent.
        layer->featmask = pd.get(31, 0);

        if (layer->load_param(pd) != 0)
        {
            NCNN_LOGE("layer load_param %d %s failed", i, layer_name);
            return -1;
        }

        const bool is_input = layer->typeindex == LayerType::Input;
        // Input layers must have no bottoms and one top, and one_blob_only layers exactly one of
        // each; forward_layer indexes [0] on that basis.
        if ((is_input && (bottom_count != 0 || top_count != 1))
                || (!is_input && layer->one_blob_only && (bottom_count != 1 || top_count != 1)))
        {
            NCNN_LOGE("layer %d %s has %d inputs and %d outputs, expected %d and 1", i, layer_name, bottom_count, top_count, is_input ? 0 : 1);
            return -1;
        }
    }

    return 0;
}

int Net::load_param(const DataReader& dr)
{
    // Clearing first gives a repeated load_param an empty graph, and clearing on failure leaves no
    // partial graph behind.
    clear();
    int ret = load_param_layers(dr);
    if (ret != 0)
        clear();
    return ret;
}

int Net::load_param(FILE* fp)
{
    DataReaderFromStdio dr(fp);
    return load_param(dr);
}

int Net::load_param(const char* protopath)
{
    return load_from_file(protopath, [this](FILE* fp) { return load_param(fp); });
}

int Net::load_param_mem(const char* _mem)
{
    const unsigned char* mem = (const unsigned char*)_mem;
    DataReaderFromMemory dr(mem);
    return load_param(dr);
}

int Net::upload_layers()
{
    // These allocators belong to the net and are deleted in clear(). While either exists,
    // load_model refuses to run again.
    weight_vkallocator = new VkWeightAllocator(vkdev);
    weight_staging_vkallocator = new VkWeightStagingAllocator(vkdev);

    // A copy of opt pointed at the weight allocators, so upload_model places weights there while
    // the net's opt is left unchanged.
    Option opt_upload = opt;
    opt_upload.blob_vkallocator = weight_vkallocator;
    opt_upload.workspace_vkallocator = weight_vkallocator;
    opt_upload.staging_vkallocator = weight_staging_vkallocator;

    // One transfer command collects every layer's upload and is submitted once after the loop.
    VkTransfer cmd(vkdev);
    for (size_t i = 0; i < layers_.size(); i++)
    {
        Layer* layer = layers_[i];
        if (layer->create_pipeline(opt) != 0)
        {
            NCNN_LOGE("layer create_pipeline %d %s failed", (int)i, layer->name.c_str());
            return -1;
        }
        if (layer->upload_model(cmd, opt_upload) != 0)
        {
            NCNN_LOGE("layer upload_model %d %s failed", (int)i, layer->name.c_str());
            return -1;
        }
    }
    // Waiting here ensures the weights are on the device before model_ready is set.
    if (cmd.submit_and_wait() != 0)
    {
        NCNN_LOGE("weight upload failed");
        return -1;
    }
    return 0;
}

int Net::load_model(const DataReader& dr)
{
    if (layers_.empty())
    {
        NCNN_LOGE("network graph not ready");
        return -1;
    }
    // An allocator left by an upload that failed also blocks a reload, until load_param clears the
    // net.
    if (model_ready || weight_vkallocator)
    {
        // the layers' pipelines and device weights are in place already
        NCNN_LOGE("load_model: weights already loaded, load_param first");
        return -1;
    }

    // One ModelBin is shared by all layers, so each layer reads its weights from where the
    // previous one stopped, in layer order.
    ModelBinFromDataReader mb(dr);
    for (size_t i = 0; i < layers_.size(); i++)
    {
        Layer* layer = layers_[i];
        if (layer->load_model(mb) != 0)
        {
            NCNN_LOGE("layer load_model %d %s failed", (int)i, layer->name.c_str());
            return -1;
        }
    }

    // On the GPU path, pipelines are created inside upload_layers; on the CPU path they are
    // created here.
    if (opt.use_vulkan_compute && vkdev)
    {
        if (upload_layers() != 0)
            return -1;
    }
    else
    {
        for (size_t i = 0; i < layers_.size(); i++)
        {
            Layer* layer = layers_[i];
            if (layer->create_pipeline(opt) != 0)
            {
                NCNN_LOGE("layer create_pipeline %d %s failed", (int)i, layer->name.c_str());
                return -1;
            }
        }
    }

    // Set only after every step has succeeded; extract refuses to run without it.
    model_ready = true;
    return 0;
}

int Net::load_model(FILE* fp)
{
    DataReaderFromStdio dr(fp);
    return load_model(dr);
}

int Net::load_model(const char* modelpath)
{
    return load_from_file(modelpath, [this](FILE* fp) { return load_model(fp); });
}

size_t Net::load_model(const unsigned char* _mem)
{
    const unsigned char* mem = _mem;
    DataReaderFromMemory dr(mem);
    // The int result is not passed on. Callers see only the byte count, which is the distance mem
    // has moved.
    load_model(dr);
    return (size_t)(mem - _mem);
}

void Net::clear()
{
    for (Layer* layer : layers_)
    {
        // Each pipeline is destroyed with the current opt before its layer is deleted.
        layer->destroy_pipeline(opt);
        delete layer;
    }
    layers_.clear();
    blobs_.clear();
    blob_index_by_name.clear();
    model_ready = false;

    delete weight_vkallocator;
    weight_vkallocator = 0;
    delete weight_staging_vkallocator;
    weight_staging_vkallocator = 0;
}

Extractor Net::create_extractor() const
{
    // One slot per blob. The extractor copies opt now, so later changes to net.opt do not reach
    // it.
    return Extractor(this, blobs_.size());
}

const std::vector<Blob>& Net::blobs() const
{
    return blobs_;
}

const std::vector<Layer*>& Net::layers() const
{
    return layers_;
}

std::vector<Blob>& Net::mutable_blobs()
{
    return blobs_;
}

std::vector<Layer*>& Net::mutable_layers()
{
    return layers_;
}

std::vector<int> Net::input_indexes() const
{
    std::vector<int> indexes;
    for (const Layer* layer : layers_)
    {
        if (layer->typeindex == LayerType::Input)
            indexes.insert(indexes.end(), layer->tops.begin(), layer->tops.end());
    }
    return indexes;
}

std::vector<int> Net::output_indexes() const
{
    std::vector<int> indexes;
    for (size_t i = 0; i < blobs_.size(); i++)
    {
        // Blobs that are produced but never read are the outputs.
        if (blobs_[i].producer != -1 && blobs_[i].consumer == -1)
            indexes.push_back((int)i);
    }
    return indexes;
}

std::vector<const char*> Net::input_names() const
{
    std::vector<const char*> names;
    for (int i : input_indexes())
        names.push_back(blobs_[i].name.c_str());
    return names;
}

std::vector<const char*> Net::output_names() const
{
    std::vector<const char*> names;
    for (int i : output_indexes())
        names.push_back(blobs_[i].name.c_str());
    return names;
}

int Net::find_blob_index_by_name(const char* name) const
{
    for (size_t i = 0; i < blobs_.size(); i++)
    {
        // Returns the first match, which is the same index the hash map keeps for duplicate names.
        if (blobs_[i].name == name)
            return (int)i;
    }
    NCNN_LOGE("find_blob_index_by_name %s failed", name);
    return -1;
}

int Net::find_layer_index_by_name(const char* name) const
{
    for (size_t i = 0; i < layers_.size(); i++)
    {
        if (layers_[i]->name == name)
            return (int)i;
    }
    NCNN_LOGE("find_layer_index_by_name %s failed", name);
    return -1;
}

int Net::forward_blob(int blob_index, std::vector<Mat>& blob_mats, std::vector<VkMat>& blob_mats_gpu, VkCompute* cmd, const Option& _opt) const
{
    // Layers whose outputs are missing, found by walking back from the blob.
    // Every bottom is produced by an earlier layer, so ascending index order runs
    // producers before their consumers.
    std::vector<char> needed(layers_.size(), 0);
    // The walk starts at the wanted blob's producer. A blob that no layer produces gives -1, which
    // is skipped below.
    std::vector<int> stack(1, blobs_[blob_index].producer);
    while (!stack.empty())
    {
        int li = stack.back();
        stack.pop_back();
        // The needed mark stops a layer from being visited twice when blobs fan out.
        if (li < 0 || needed[li])
            continue;
        needed[li] = 1;
        for (int b : layers_[li]->bottoms)
        {
            // A bottom that is already present on either side ends the walk there. An Input top
            // that was set stops it, while an unset one marks the Input layer, which then reports
            // the missing input.
            if (blob_mats[b].dims == 0 && blob_mats_gpu[b].dims == 0)
                stack.push_back(blobs_[b].producer);
        }
    }

    for (size_t li = 0; li < layers_.size(); li++)
    {
        if (!needed[li])
            continue;
        int ret = forward_layer((int)li, blob_mats, blob_mats_gpu, cmd, _opt);
        if (ret != 0)
            return ret;
    }
    return 0;
}

int Net::forward_layer(int layer_index, std::vector<Mat>& blob_mats, std::vector<VkMat>& blob_mats_gpu, VkCompute* cmd, const Option& _opt) const
{
    const Layer* layer = layers_[layer_index];

    if (layer->typeindex == LayerType::Input)
    {
        int top = layer->tops[0];
        // Input layers compute nothing; they only check that Extractor::input filled their slot.
        if (blob_mats[top].dims == 0 && blob_mats_gpu[top].dims == 0)
        {
            NCNN_LOGE("input blob %s not set", blobs_[top].name.c_str());
            return -1;
        }
        return 0;
    }

    // A layer runs on the GPU only when it supports Vulkan, a command buffer was given, compute is
    // enabled and a device exists; otherwise it runs on the CPU.
    const bool on_gpu = layer->support_vulkan && cmd && _opt.use_vulkan_compute && vkdev;

    // gather the bottoms on the side the layer runs on
    bool downloaded = false;
    for (int b : layer->bottoms)
    {
        if (blob_mats[b].dims == 0 && blob_mats_gpu[b].dims == 0)
        {
            NCNN_LOGE("layer %s: blob %s not available", layer->name.c_str(), blobs_[b].name.c_str());
            return -1;
        }
        if (on_gpu && blob_mats_gpu[b].dims == 0)
        {
            // The upload is only recorded into cmd. A slot that is still empty right after
            // recording returns -100.
            cmd->record_clone(blob_mats[b], blob_mats_gpu[b], _opt);
            if (blob_mats_gpu[b].dims == 0)
                return -100;
        }
        if (!on_gpu && blob_mats[b].dims == 0)
        {
            // A CPU layer whose bottom exists only on the GPU needs a command buffer to download
            // it.
            if (!cmd)
            {
                NCNN_LOGE("layer %s: blob %s is on the gpu", layer->name.c_str(), blobs_[b].name.c_str());
                return -1;
            }
            cmd->record_clone(blob_mats_gpu[b], blob_mats[b], _opt);
            downloaded = true;
        }
    }
    if (downloaded)
    {
        // a cpu layer needs the data now
        if (cmd->submit_and_wait() != 0)
            return -1;
        // After the wait the buffer is reset so that later layers can record into it again.
        cmd->reset();
    }

    int ret = 0;
    if (on_gpu)
    {
        std::vector<VkMat> bottom_blobs(layer->bottoms.size());
        for (size_t i = 0; i < layer->bottoms.size(); i++)
            bottom_blobs[i] = blob_mats_gpu[layer->bottoms[i]];
        std::vector<VkMat> top_blobs(layer->tops.size());
        // The single-blob overload uses index 0, which the count check in load_param guarantees
        // exists.
        if (layer->one_blob_only)
            ret = layer->forward(bottom_blobs[0], top_blobs[0], *cmd, _opt);
        else
            ret = layer->forward(bottom_blobs, top_blobs, *cmd, _opt);
        if (ret != 0)
            return ret;
        // Tops are stored only after a successful forward, so a failing layer leaves its outputs
        // empty.
        for (size_t i = 0; i < layer->tops.size(); i++)
            blob_mats_gpu[layer->tops[i]] = top_blobs[i];
    }
    else
    {
        std::vector<Mat> bottom_blobs(layer->bottoms.size());
        for (size_t i = 0; i < layer->bottoms.size(); i++)
            bottom_blobs[i] = blob_mats[layer->bottoms[i]];
        std::vector<Mat> top_blobs(layer->tops.size());
        if (layer->one_blob_only)
            ret = layer->forward(bottom_blobs[0], top_blobs[0], _opt);
        else
            ret = layer->forward(bottom_blobs, top_blobs, _opt);
        if (ret != 0)
            return ret;
        for (size_t i = 0; i < layer->tops.size(); i++)
            blob_mats[layer->tops[i]] = top_blobs[i];
    }

    if (_opt.lightmode)
    {
        // the last consumer releases its inputs
        for (int b : layer->bottoms)
        {
            // Layers run in ascending order and consumer is the highest-index reader, so no later
            // layer in this pass reads b. Both sides are released.
            if (blobs_[b].consumer == layer_index)
            {
                blob_mats[b].release();
                blob_mats_gpu[b].release();
            }
        }
    }
    return 0;
}

// Every slot starts empty with dims 0. The options are the net's, copied now.
Extractor::Extractor(const Net* _net, size_t blob_count)
    : net(_net), blob_mats(blob_count), blob_mats_gpu(blob_count), opt(_net->opt)
{
}

Extractor::~Extractor()
{
    clear();
}

// The copy shares the net and takes the current blob slots and options.
Extractor::Extractor(const Extractor& rhs)
    : net(rhs.net), blob_mats(rhs.blob_mats), blob_mats_gpu(rhs.blob_mats_gpu), opt(rhs.opt)
{
}

Extractor& Extractor::operator=(const Extractor& rhs)
{
    if (this != &rhs)
    {
        net = rhs.net;
        blob_mats = rhs.blob_mats;
        blob_mats_gpu = rhs.blob_mats_gpu;
        opt = rhs.opt;
    }
    return *this;
}

void Extractor::clear()
{
    // The slot count is kept, so blob indexes stay valid after clearing.
    for (Mat& m : blob_mats)
        m.release();
    for (VkMat& m : blob_mats_gpu)
        m.release();
}

void Extractor::set_light_mode(bool enable)
{
    // Only forward_layer reads this, to release bottoms after their last consumer.
    opt.lightmode = enable;
}

void Extractor::set_blob_allocator(Allocator* allocator)
{
    opt.blob_allocator = allocator;
}

void Extractor::set_workspace_allocator(Allocator* allocator)
{
    opt.workspace_allocator = allocator;
}

void Extractor::set_blob_vkallocator(VkAllocator* allocator)
{
    opt.blob_vkallocator = allocator;
}

void Extractor::set_workspace_vkallocator(VkAllocator* allocator)
{
    opt.workspace_vkallocator = allocator;
}

void Extractor::set_staging_vkallocator(VkAllocator* allocator)
{
    opt.staging_vkallocator = allocator;
}

namespace {

// Index of the named blob; -1, with a hint listing the inputs, when there is
// no such blob.
int input_blob_index(const Net* net, const char* blob_name)
{
    int blob_index = net->find_blob_index_by_name(blob_name);
    if (blob_index == -1)
    {
        // The hint lists the net's input names as ex.input calls.
        NCNN_LOGE("Try");
        std::vector<const char*> names = net->input_names();
        for (size_t i = 0; i < names.size(); i++)
            NCNN_LOGE("    ex.input(\"%s\", in%d);", names[i], (int)i);
    }
    return blob_index;
}

void log_extract_hint(const Net* net)
{
    NCNN_LOGE("Try");
    std::vector<const char*> names = net->output_names();
    for (size_t i = 0; i < names.size(); i++)
        NCNN_LOGE("    ex.extract(\"%s\", out%d);", names[i], (int)i);
}

} // namespace

int Extractor::input(const char* blob_name, const Mat& in)
{
    int blob_index = input_blob_index(net, blob_name);
    if (blob_index == -1)
        return -1;
    return input(blob_index, in);
}

int Extractor::input(const char* blob_name, const VkMat& in)
{
    int blob_index = input_blob_index(net, blob_name);
    if (blob_index == -1)
        return -1;
    return input(blob_index, in);
}

int Extractor::input(int blob_index, const Mat& in)
{
    // The index must fall inside the slots sized from the net's blob count.
    if (blob_index < 0 || blob_index >= (int)blob_mats.size())
        return -1;
    blob_mats[blob_index] = in;
    return 0;
}

int Extractor::input(int blob_index, const VkMat& in)
{
    if (blob_index < 0 || blob_index >= (int)blob_mats_gpu.size())
        return -1;
    blob_mats_gpu[blob_index] = in;
    return 0;
}

int Extractor::extract(const char* blob_name, VkMat& feat, VkCompute& cmd)
{
    int blob_index = net->find_blob_index_by_name(blob_name);
    if (blob_index == -1)
    {
        log_extract_hint(net);
        return -1;
    }
    return extract(blob_index, feat, cmd);
}

int Extractor::extract(int blob_index, VkMat& feat, VkCompute& cmd)
{
    if (blob_index < 0 || blob_index >= (int)blob_mats_gpu.size())
        return -1;
    // extract fails until load_model has succeeded.
    if (!net->model_ready)
    {
        NCNN_LOGE("network graph not ready");
        return -1;
    }
    // The check uses this extractor's copy of the options, not the net's current ones.
    if (!opt.use_vulkan_compute || !net->vkdev)
    {
        NCNN_LOGE("extract to a VkMat needs a net with vulkan compute");
        return -1;
    }

    // A result already on either side is reused without running any layer.
    if (blob_mats_gpu[blob_index].dims == 0 && blob_mats[blob_index].dims == 0)
    {
        int ret = net->forward_blob(blob_index, blob_mats, blob_mats_gpu, &cmd, opt);
        if (ret != 0)
            return ret;
    }

    // a result left on the cpu by a cpu-only layer is uploaded
    if (blob_mats_gpu[blob_index].dims == 0)
    {
        // The upload is only recorded; the caller submits cmd before reading feat.
        cmd.record_clone(blob_mats[blob_index], blob_mats_gpu[blob_index], opt);
        if (blob_mats_gpu[blob_index].dims == 0)
            return -100;
    }

    feat = blob_mats_gpu[blob_index];
    return 0;
}

} // namespace ncnn
