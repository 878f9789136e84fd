/*
 * Discovers Vulkan GPUs once per process and hands out one logical device per GPU.
 * create_gpu_instance, run lazily by every getter, loads the loader library, creates the instance
 * with whichever optional extensions exist, and fills a GpuInfo per physical device that has a
 * compute queue, in a dense table with a preferred default index. get_gpu_device then builds a
 * VulkanDevice on that GpuInfo, which creates the logical device with the supported features
 * enabled, a blocking pool of compute queues, growing pools of blob and staging allocators, a
 * zeroed dummy buffer and a pipeline cache. destroy_gpu_instance tears this down devices first,
 * since each VulkanDevice refers to its GpuInfo and the instance, and resets the state so the next
 * getter starts afresh.
 */
#include "gpu.h"

#include "command.h"
#include "pipelinecache.h"
#include "spirv_compiler.h"
#include "vulkan_loader.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace ncnn {

// Caps both how many physical devices are listed and how many queues each logical device creates.
#define NCNN_MAX_GPU_COUNT 32

// instance state: 0 not attempted, 1 created, -1 attempt failed
static Mutex g_instance_lock;
static int g_instance_state = 0;
static VkInstance g_instance = 0;
static bool g_spirv_compiler_initialized = false;
static bool g_atexit_registered = false;

static int g_gpu_count = 0;
static int g_default_gpu_index = -1;
// Filled densely from 0 to g_gpu_count-1: a device skipped for lacking a compute queue leaves no
// gap, so an index here can differ from its position in vkEnumeratePhysicalDevices.
static GpuInfo* g_gpu_infos[NCNN_MAX_GPU_COUNT] = {0};

static Mutex g_device_lock;
// One VulkanDevice per GpuInfo index, created on the first get_gpu_device for it and deleted only
// by destroy_gpu_instance.
static VulkanDevice* g_devices[NCNN_MAX_GPU_COUNT] = {0};

static bool has_extension(const std::vector<VkExtensionProperties>& exts, const char* name)
{
    for (size_t i = 0; i < exts.size(); i++)
    {
        if (strcmp(exts[i].extensionName, name) == 0)
            return true;
    }
    return false;
}

// These codes are what GpuInfo::type() returns; rough_score and default_gpu_index compare against
// 0 and 1, so changing them changes device ranking.
static int device_type_code(VkPhysicalDeviceType type)
{
    switch (type)
    {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
        return 0;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
        return 1;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
        return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
        return 3;
    default:
        return -1;
    }
}

// The defaults describe no device: a null physical device makes the packed fp16/int8 checks false,
// every other support flag starts false, and a compute_queue_family_index_ of (uint32_t)-1 matches
// no queue family. get_gpu_info returns such an object for a bad index.
GpuInfo::GpuInfo()
{
    device_index_ = -1;
    physical_device_ = 0;
    type_ = -1;
    memset(&properties_, 0, sizeof(properties_));
    memset(&features_, 0, sizeof(features_));
    memset(&memory_properties_, 0, sizeof(memory_properties_));
    memset(&features11_, 0, sizeof(features11_));
    memset(&features12_, 0, sizeof(features12_));
    subgroup_size_ = 1;
    min_subgroup_size_ = 1;
    max_subgroup_size_ = 1;
    subgroup_ops_ = 0;
    compute_queue_family_index_ = (uint32_t)-1;
    compute_queue_count_ = 0;
    fp16_storage_ = false;
    fp16_uniform_ = false;
    fp16_arithmetic_ = false;
    int8_storage_ = false;
    int8_uniform_ = false;
    int8_arithmetic_ = false;
    cooperative_matrix_ = false;
    push_descriptor_ = false;
    memory_budget_ = false;
    uniform_texel_buffer_ = false;
    memset(conformance_version_, 0, sizeof(conformance_version_));
}

int GpuInfo::device_index() const { return device_index_; }
VkPhysicalDevice GpuInfo::physicalDevice() const { return physical_device_; }
VkPhysicalDevice GpuInfo::physical_device() const { return physical_device_; }
uint32_t GpuInfo::api_version() const { return properties_.apiVersion; }
uint32_t GpuInfo::driver_version() const { return properties_.driverVersion; }
uint32_t GpuInfo::vendor_id() const { return properties_.vendorID; }
uint32_t GpuInfo::device_id() const { return properties_.deviceID; }
const char* GpuInfo::device_name() const { return properties_.deviceName; }
int GpuInfo::type() const { return type_; }
uint32_t GpuInfo::max_shared_memory_size() const { return properties_.limits.maxComputeSharedMemorySize; }
uint32_t GpuInfo::max_workgroup_count_x() const { return properties_.limits.maxComputeWorkGroupCount[0]; }
uint32_t GpuInfo::max_workgroup_count_y() const { return properties_.limits.maxComputeWorkGroupCount[1]; }
uint32_t GpuInfo::max_workgroup_count_z() const { return properties_.limits.maxComputeWorkGroupCount[2]; }
uint32_t GpuInfo::max_workgroup_invocations() const { return properties_.limits.maxComputeWorkGroupInvocations; }
uint32_t GpuInfo::max_workgroup_size_x() const { return properties_.limits.maxComputeWorkGroupSize[0]; }
uint32_t GpuInfo::max_workgroup_size_y() const { return properties_.limits.maxComputeWorkGroupSize[1]; }
uint32_t GpuInfo::max_workgroup_size_z() const { return properties_.limits.maxComputeWorkGroupSize[2]; }
size_t GpuInfo::memory_map_alignment() const { return properties_.limits.minMemoryMapAlignment; }
size_t GpuInfo::buffer_offset_alignment() const { return properties_.limits.minStorageBufferOffsetAlignment; }
size_t GpuInfo::non_coherent_atom_size() const { return properties_.limits.nonCoherentAtomSize; }
size_t GpuInfo::max_storage_buffer_range() const { return properties_.limits.maxStorageBufferRange; }
uint32_t GpuInfo::max_push_constants_size() const { return properties_.limits.maxPushConstantsSize; }
bool GpuInfo::support_uniform_texel_buffer() const { return uniform_texel_buffer_; }
uint32_t GpuInfo::max_texel_buffer_elements() const { return properties_.limits.maxTexelBufferElements; }
size_t GpuInfo::texel_buffer_offset_alignment() const { return properties_.limits.minTexelBufferOffsetAlignment; }
uint32_t GpuInfo::subgroup_size() const { return subgroup_size_; }
uint32_t GpuInfo::min_subgroup_size() const { return min_subgroup_size_; }
uint32_t GpuInfo::max_subgroup_size() const { return max_subgroup_size_; }
uint32_t GpuInfo::support_subgroup_ops() const { return subgroup_ops_; }
uint32_t GpuInfo::compute_queue_family_index() const { return compute_queue_family_index_; }
uint32_t GpuInfo::compute_queue_count() const { return compute_queue_count_; }
// True for any listed device; only the empty GpuInfo reports false.
bool GpuInfo::support_fp16_packed() const { return physical_device_ != 0; }
bool GpuInfo::support_fp16_storage() const { return fp16_storage_; }
bool GpuInfo::support_fp16_uniform() const { return fp16_uniform_; }
bool GpuInfo::support_fp16_arithmetic() const { return fp16_arithmetic_; }
bool GpuInfo::support_int8_packed() const { return physical_device_ != 0; }
bool GpuInfo::support_int8_storage() const { return int8_storage_; }
bool GpuInfo::support_int8_uniform() const { return int8_uniform_; }
bool GpuInfo::support_int8_arithmetic() const { return int8_arithmetic_; }
bool GpuInfo::support_int64() const { return features_.shaderInt64 != 0; }
bool GpuInfo::support_int16() const { return features_.shaderInt16 != 0; }
bool GpuInfo::support_bf16_packed() const { return false; }
bool GpuInfo::support_bf16_storage() const { return false; }
bool GpuInfo::support_cooperative_matrix() const { return cooperative_matrix_; }
bool GpuInfo::support_VK_KHR_push_descriptor() const { return push_descriptor_; }
bool GpuInfo::support_VK_EXT_memory_budget() const { return memory_budget_; }
const VkPhysicalDeviceMemoryProperties& GpuInfo::physicalDeviceMemoryProperties() const { return memory_properties_; }
const VkPhysicalDeviceProperties& GpuInfo::physicalDeviceProperties() const { return properties_; }
const VkPhysicalDeviceFeatures& GpuInfo::physicalDeviceFeatures() const { return features_; }
const VkPhysicalDeviceVulkan11Features& GpuInfo::physicalDeviceVulkan11Features() const { return features11_; }
const VkPhysicalDeviceVulkan12Features& GpuInfo::physicalDeviceVulkan12Features() const { return features12_; }
const std::vector<VkExtensionProperties>& GpuInfo::deviceExtensionProperties() const { return extensions_; }
const uint32_t* GpuInfo::conformance_version() const { return conformance_version_; }

// Sums type, subgroup width, cooperative matrix, four extension bonuses and, for discrete GPUs
// only, whole GiB of device-local heap. A discrete GPU with subgroup size 32, cooperative matrix,
// two of the four extensions and one 8 GiB device-local heap scores 50 + 1 + 10 + 4 + 8 = 73; an
// integrated one with subgroup 32 and nothing else scores 6.
int GpuInfo::rough_score() const
{
    int score = 0;
    if (type_ == 0)
        score += 50;
    else if (type_ == 1)
        score += 5;
    else if (type_ == 2)
        score += 4;

    // Integer division: a subgroup of 16 adds 0, 32 adds 1, 64 adds 2.
    score += (int)(subgroup_size_ / 32);

    if (cooperative_matrix_)
        score += 10;
    if (has_extension(extensions_, "VK_KHR_shader_bfloat16"))
        score += 2;
    if (has_extension(extensions_, "VK_KHR_shader_integer_dot_product"))
        score += 2;
    if (has_extension(extensions_, "VK_KHR_shader_float16_int8"))
        score += 2;
    if (has_extension(extensions_, "VK_EXT_shader_float8"))
        score += 2;

    if (type_ == 0)
    {
        VkDeviceSize local = 0;
        for (uint32_t i = 0; i < memory_properties_.memoryHeapCount; i++)
        {
            if (memory_properties_.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
                local += memory_properties_.memoryHeaps[i].size;
        }
        // Truncates, so 6.5 GiB in total adds 6 and less than 1 GiB adds nothing.
        score += (int)(local / (1024 * 1024 * 1024));
    }
    return score;
}

// Fills a GpuInfo from a physical device.
class GpuInfoFiller
{
public:
    // false when the device has no compute queue
    static bool fill(GpuInfo& info, int index, VkPhysicalDevice pd)
    {
        info.device_index_ = index;
        info.physical_device_ = pd;

        vkGetPhysicalDeviceProperties(pd, &info.properties_);
        vkGetPhysicalDeviceFeatures(pd, &info.features_);
        vkGetPhysicalDeviceMemoryProperties(pd, &info.memory_properties_);
        info.type_ = device_type_code(info.properties_.deviceType);

        uint32_t ext_count = 0;
        // The first call asks for the count, the second fills the array; the resize after it trims
        // to the count actually written in case the second call returned fewer.
        vkEnumerateDeviceExtensionProperties(pd, 0, &ext_count, 0);
        info.extensions_.resize(ext_count);
        if (ext_count)
            vkEnumerateDeviceExtensionProperties(pd, 0, &ext_count, info.extensions_.data());
        info.extensions_.resize(ext_count);

        info.push_descriptor_ = has_extension(info.extensions_, "VK_KHR_push_descriptor");
        info.memory_budget_ = has_extension(info.extensions_, "VK_EXT_memory_budget");
        info.cooperative_matrix_ = has_extension(info.extensions_, "VK_KHR_cooperative_matrix");
        // Starts true and is cleared when either R32 or RGBA32 float lacks uniform texel buffer
        // support, the two formats VkCompute uses for texel views.
        info.uniform_texel_buffer_ = true;
        const VkFormat texel_formats[] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT};
        for (VkFormat format : texel_formats)
        {
            VkFormatProperties fp = {};
            vkGetPhysicalDeviceFormatProperties(pd, format, &fp);
            if (!(fp.bufferFeatures & VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT))
                info.uniform_texel_buffer_ = false;
        }

        // The Properties2 query needs both a device reporting 1.1 and a loaded function pointer;
        // driver properties are chained only on 1.2, where they are core, and are the only source
        // of conformance_version_, which otherwise stays zero.
        const bool v11 = info.properties_.apiVersion >= VK_API_VERSION_1_1 && vkGetPhysicalDeviceProperties2;
        const bool v12 = info.properties_.apiVersion >= VK_API_VERSION_1_2 && vkGetPhysicalDeviceProperties2;
        if (v11)
        {
            VkPhysicalDeviceSubgroupProperties subgroup = {};
            subgroup.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES;
            VkPhysicalDeviceDriverProperties driver = {};
            driver.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES;
            if (v12)
                subgroup.pNext = &driver;
            VkPhysicalDeviceProperties2 props2 = {};
            props2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
            props2.pNext = &subgroup;
            vkGetPhysicalDeviceProperties2(pd, &props2);

            // A reported size of 0 keeps the default of 1.
            if (subgroup.subgroupSize > 0)
                info.subgroup_size_ = subgroup.subgroupSize;
            // Subgroup operations are kept only when compute shaders may use them; otherwise
            // subgroup_ops_ stays 0.
            if (subgroup.supportedStages & VK_SHADER_STAGE_COMPUTE_BIT)
                info.subgroup_ops_ = subgroup.supportedOperations;
            if (v12)
            {
                info.conformance_version_[0] = driver.conformanceVersion.major;
                info.conformance_version_[1] = driver.conformanceVersion.minor;
                info.conformance_version_[2] = driver.conformanceVersion.subminor;
                info.conformance_version_[3] = driver.conformanceVersion.patch;
            }
        }
        // Only a single size is queried, so the min and max are both that size.
        info.min_subgroup_size_ = info.subgroup_size_;
        info.max_subgroup_size_ = info.subgroup_size_;

        // The 1.1 and 1.2 features are read only on 1.2 devices; elsewhere they stay zeroed, sType
        // included, so every fp16/int8 flag below is false and create_device falls back to the
        // plain feature struct.
        if (v12)
        {
            info.features11_.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
            info.features12_.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
            info.features11_.pNext = &info.features12_;
            VkPhysicalDeviceFeatures2 features2 = {};
            features2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
            features2.pNext = &info.features11_;
            vkGetPhysicalDeviceFeatures2(pd, &features2);
            // The chain is unlinked so the stored structs, which create_device copies, carry no
            // pointers; create_device relinks its copies.
            info.features11_.pNext = 0;
            info.features12_.pNext = 0;
        }
        info.fp16_storage_ = info.features11_.storageBuffer16BitAccess;
        info.fp16_uniform_ = info.features11_.uniformAndStorageBuffer16BitAccess;
        info.fp16_arithmetic_ = info.features12_.shaderFloat16;
        info.int8_storage_ = info.features12_.storageBuffer8BitAccess;
        info.int8_uniform_ = info.features12_.uniformAndStorageBuffer8BitAccess;
        info.int8_arithmetic_ = info.features12_.shaderInt8;

        // compute queue family: prefer one without graphics
        uint32_t family_count = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &family_count, 0);
        std::vector<VkQueueFamilyProperties> families(family_count);
        if (family_count)
            vkGetPhysicalDeviceQueueFamilyProperties(pd, &family_count, families.data());
        // Two passes: a compute family without graphics first, then any compute family. With
        // families [graphics+compute, compute] the second is chosen; with only [graphics+compute]
        // the first is.
        uint32_t chosen = (uint32_t)-1;
        for (uint32_t i = 0; i < family_count; i++)
        {
            const VkQueueFlags flags = families[i].queueFlags;
            if ((flags & VK_QUEUE_COMPUTE_BIT) && !(flags & VK_QUEUE_GRAPHICS_BIT))
            {
                chosen = i;
                break;
            }
        }
        for (uint32_t i = 0; i < family_count && chosen == (uint32_t)-1; i++)
        {
            if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT)
                chosen = i;
        }
        // No compute family at all: the caller drops this device from the table.
        if (chosen == (uint32_t)-1)
            return false;
        info.compute_queue_family_index_ = chosen;
        info.compute_queue_count_ = families[chosen].queueCount;
        return true;
    }

    static void print(const GpuInfo& info)
    {
        const int i = info.device_index_;
        const char* name = info.device_name();
        NCNN_LOGE("[%d %s]  queueC=%u[%u]  rebar=%d  r-score=%d", i, name, info.compute_queue_family_index_,
                  info.compute_queue_count_, info.type_ == 0 ? 0 : 1, info.rough_score());
        NCNN_LOGE("[%d %s]  fp16-p/s/u/a=%d/%d/%d/%d  int8-p/s/u/a=%d/%d/%d/%d", i, name,
                  info.support_fp16_packed(), info.fp16_storage_, info.fp16_uniform_, info.fp16_arithmetic_,
                  info.support_int8_packed(), info.int8_storage_, info.int8_uniform_, info.int8_arithmetic_);
        NCNN_LOGE("[%d %s]  subgroup=%u(%u~%u)  ops=0x%x", i, name, info.subgroup_size_, info.min_subgroup_size_,
                  info.max_subgroup_size_, info.subgroup_ops_);
        NCNN_LOGE("[%d %s]  coopmat=%d", i, name, info.cooperative_matrix_);
    }
};

// atexit takes a function with no arguments, so destroy_gpu_instance is wrapped.
static void destroy_gpu_instance_at_exit()
{
    destroy_gpu_instance();
}

static VkInstance create_instance()
{
    // Without vkEnumerateInstanceVersion the loader is 1.0, so 1.0 is requested; otherwise the
    // loader's own version is requested as the application's API version.
    uint32_t api_version = VK_API_VERSION_1_0;
    if (vkEnumerateInstanceVersion)
        vkEnumerateInstanceVersion(&api_version);

    uint32_t ext_count = 0;
    vkEnumerateInstanceExtensionProperties(0, &ext_count, 0);
    std::vector<VkExtensionProperties> exts(ext_count);
    if (ext_count)
        vkEnumerateInstanceExtensionProperties(0, &ext_count, exts.data());
    exts.resize(ext_count);

    std::vector<const char*> enabled;
    VkInstanceCreateFlags flags = 0;
    // Extensions are enabled only when the loader offers them, so their absence never fails
    // instance creation.
    if (has_extension(exts, "VK_KHR_get_physical_device_properties2"))
        enabled.push_back("VK_KHR_get_physical_device_properties2");
    if (has_extension(exts, "VK_KHR_external_memory_capabilities"))
        enabled.push_back("VK_KHR_external_memory_capabilities");
    // drivers layered on another API (e.g. Vulkan over Metal) are listed only with this
    if (has_extension(exts, "VK_KHR_portability_enumeration"))
    {
        enabled.push_back("VK_KHR_portability_enumeration");
        flags |= 0x00000001; // VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR
    }

    VkApplicationInfo app = {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "ncnn";
    app.applicationVersion = 0;
    app.pEngineName = "ncnn";
    app.engineVersion = 20260526;
    app.apiVersion = api_version;

    VkInstanceCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ci.flags = flags;
    ci.pApplicationInfo = &app;
    ci.enabledExtensionCount = (uint32_t)enabled.size();
    // No list pointer is passed when nothing is enabled.
    ci.ppEnabledExtensionNames = enabled.empty() ? 0 : enabled.data();

    VkInstance instance = 0;
    VkResult ret = vkCreateInstance(&ci, 0, &instance);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreateInstance failed %d", ret);
        return 0;
    }
    return instance;
}

// The first discrete GPU, else the first integrated one, else index 0; -1 when nothing was listed.
static int default_gpu_index()
{
    for (int i = 0; i < g_gpu_count; i++)
    {
        if (g_gpu_infos[i]->type() == 0)
            return i;
    }
    for (int i = 0; i < g_gpu_count; i++)
    {
        if (g_gpu_infos[i]->type() == 1)
            return i;
    }
    return g_gpu_count > 0 ? 0 : -1;
}

// Does its work at most once per instance: returns 0 when an instance exists and -1 when an
// earlier attempt failed, without retrying, until destroy_gpu_instance resets the state.
int create_gpu_instance(const char* /*driver_path*/)
{
    MutexLockGuard lock(g_instance_lock);

    if (g_instance_state != 0)
        return g_instance_state == 1 ? 0 : -1;

    // Marked failed up front so every early return below leaves -1.
    g_instance_state = -1;

    if (load_vulkan_library() != 0)
        return -1;

    g_instance = create_instance();
    if (!g_instance)
    {
        unload_vulkan_library();
        return -1;
    }

    if (load_vulkan_instance_functions(g_instance) != 0)
    {
        // The instance function table failed to load, so vkDestroyInstance is fetched directly to
        // release the instance.
        PFN_vkDestroyInstance destroy = (PFN_vkDestroyInstance)vkGetInstanceProcAddr(g_instance, "vkDestroyInstance");
        if (destroy)
            destroy(g_instance, 0);
        g_instance = 0;
        unload_vulkan_library();
        return -1;
    }

    uint32_t physical_count = 0;
    VkResult ret = vkEnumeratePhysicalDevices(g_instance, &physical_count, 0);
    std::vector<VkPhysicalDevice> physical(physical_count);
    // VK_INCOMPLETE keeps the devices that were written; any other error lists none, yet the
    // instance still counts as created and 0 is returned.
    if (ret == VK_SUCCESS && physical_count)
        ret = vkEnumeratePhysicalDevices(g_instance, &physical_count, physical.data());
    if (ret != VK_SUCCESS && ret != VK_INCOMPLETE)
    {
        NCNN_LOGE("vkEnumeratePhysicalDevices failed %d", ret);
        physical_count = 0;
    }
    if (physical_count > NCNN_MAX_GPU_COUNT)
        physical_count = NCNN_MAX_GPU_COUNT;

    g_gpu_count = 0;
    for (uint32_t i = 0; i < physical_count; i++)
    {
        GpuInfo* info = new GpuInfo;
        // g_gpu_count is passed as the index so indices stay dense even when devices are skipped.
        if (!GpuInfoFiller::fill(*info, g_gpu_count, physical[i]))
        {
            delete info;
            continue;
        }
        GpuInfoFiller::print(*info);
        g_gpu_infos[g_gpu_count++] = info;
    }

    g_default_gpu_index = default_gpu_index();
    if (g_gpu_count == 0)
        NCNN_LOGE("no vulkan device");

    // A SPIR-V compiler that fails to start does not fail the instance; the flag only decides
    // whether destroy_gpu_instance finalizes it.
    g_spirv_compiler_initialized = spirv_compiler_initialize() == 0;

    // atexit is registered once per process, not again after a destroy and re-create.
    if (!g_atexit_registered)
    {
        atexit(destroy_gpu_instance_at_exit);
        g_atexit_registered = true;
    }

    g_instance_state = 1;
    return 0;
}

// Order matters: devices first, since each refers to a GpuInfo and was made from the instance;
// then the compiler, the GpuInfo table, the instance and last the library. Also runs after a
// failed attempt, resetting the state to 0 so a later call may try again.
void destroy_gpu_instance()
{
    MutexLockGuard lock(g_instance_lock);

    if (g_instance_state == 0)
        return;

    {
        MutexLockGuard device_lock(g_device_lock);
        for (int i = 0; i < NCNN_MAX_GPU_COUNT; i++)
        {
            delete g_devices[i];
            g_devices[i] = 0;
        }
    }

    if (g_spirv_compiler_initialized)
    {
        spirv_compiler_finalize();
        g_spirv_compiler_initialized = false;
    }

    for (int i = 0; i < NCNN_MAX_GPU_COUNT; i++)
    {
        delete g_gpu_infos[i];
        g_gpu_infos[i] = 0;
    }
    g_gpu_count = 0;
    g_default_gpu_index = -1;

    if (g_instance)
    {
        vkDestroyInstance(g_instance, 0);
        g_instance = 0;
    }
    unload_vulkan_library();

    g_instance_state = 0;
}

// The state is checked under the lock, but create_gpu_instance is called after releasing it since
// it takes the same lock; it re-checks the state, so racing callers still create only once.
static void ensure_gpu_instance()
{
    bool attempted;
    {
        MutexLockGuard lock(g_instance_lock);
        attempted = g_instance_state != 0;
    }
    if (!attempted)
        create_gpu_instance();
}

VkInstance get_gpu_instance()
{
    ensure_gpu_instance();
    // 0 when instance creation failed.
    return g_instance;
}

int get_gpu_count()
{
    ensure_gpu_instance();
    return g_gpu_count;
}

int get_default_gpu_index()
{
    ensure_gpu_instance();
    return g_default_gpu_index;
}

const GpuInfo& get_gpu_info(int device_index)
{
    ensure_gpu_instance();
    if (device_index < 0 || device_index >= g_gpu_count)
    {
        // A bad index gets a shared empty GpuInfo whose support flags are all false; a
        // VulkanDevice built on it stays invalid because its physical device is null.
        static const GpuInfo no_device;
        NCNN_LOGE("get_gpu_info: no vulkan device %d", device_index);
        return no_device;
    }
    return *g_gpu_infos[device_index];
}

VulkanDevice* get_gpu_device(int device_index)
{
    ensure_gpu_instance();
    if (device_index < 0 || device_index >= g_gpu_count)
        return 0;

    MutexLockGuard lock(g_device_lock);
    // A device that fails to initialize is deleted and not stored, so a later call tries again.
    if (!g_devices[device_index])
    {
        VulkanDevice* vkdev = new VulkanDevice(device_index);
        if (!vkdev->is_valid())
        {
            delete vkdev;
            return 0;
        }
        g_devices[device_index] = vkdev;
    }
    return g_devices[device_index];
}

// --------------------------------------------------------------------------

class VulkanDevicePrivate
{
public:
    VkDevice device = 0;
    bool valid = false;
    // Atomic so note_result, a const method, can set it while other threads read is_lost.
    std::atomic<bool> lost{false};

    std::mutex queue_lock;
    std::condition_variable queue_cv;
    // Queues not currently handed out; acquire_queue waits while this is empty.
    std::vector<VkQueue> free_queues;

    // pooled allocators; a slot is free when its flag is set
    Mutex allocator_lock;
    std::vector<VkAllocator*> blob_allocators;
    // Parallel to blob_allocators and of the same length; staging_free likewise pairs with
    // staging_allocators.
    std::vector<bool> blob_free;
    std::vector<VkAllocator*> staging_allocators;
    std::vector<bool> staging_free;

    VkAllocator* dummy_allocator = 0;
    // A 16-byte buffer bound wherever a command needs a binding but was given an empty mat.
    VkMat dummy_buffer;

    PipelineCache* pipeline_cache = 0;

    // the facts of a simulated device, owned
    const GpuInfo* own_info = 0;
};

static VkDevice create_device(const GpuInfo& info)
{
    // Every queue gets priority 0.0; the array is as long as the largest queue count requested.
    const float priorities[NCNN_MAX_GPU_COUNT] = {0};
    VkDeviceQueueCreateInfo qci = {};
    qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qci.queueFamilyIndex = info.compute_queue_family_index();
    // Clamped to NCNN_MAX_GPU_COUNT, matching the priorities array and the number of queues init
    // fetches.
    qci.queueCount = info.compute_queue_count() < NCNN_MAX_GPU_COUNT ? info.compute_queue_count() : NCNN_MAX_GPU_COUNT;
    qci.pQueuePriorities = priorities;

    // every supported core feature is enabled, robust buffer access included
    VkPhysicalDeviceFeatures features = info.physicalDeviceFeatures();
    VkPhysicalDeviceVulkan11Features features11 = info.physicalDeviceVulkan11Features();
    VkPhysicalDeviceVulkan12Features features12 = info.physicalDeviceVulkan12Features();

    VkPhysicalDeviceFeatures2 features2 = {};
    features2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    features2.features = features;

    VkDeviceCreateInfo ci = {};
    ci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    ci.queueCreateInfoCount = 1;
    ci.pQueueCreateInfos = &qci;
    // The sType is set only when fill queried the 1.1/1.2 features; they then travel in a
    // Features2 chain through pNext, and pEnabledFeatures must stay null because Vulkan does not
    // allow both. Otherwise only the 1.0 features are passed.
    if (features11.sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES)
    {
        features11.pNext = &features12;
        features12.pNext = 0;
        features2.pNext = &features11;
        ci.pNext = &features2;
    }
    else
    {
        ci.pEnabledFeatures = &features;
    }

    VkDevice device = 0;
    VkResult ret = vkCreateDevice(info.physicalDevice(), &ci, 0, &device);
    if (ret != VK_SUCCESS)
    {
        NCNN_LOGE("vkCreateDevice failed %d", ret);
        return 0;
    }
    return device;
}

// info refers into the global GpuInfo table, so this device must be deleted before that table is
// freed, which destroy_gpu_instance does.
VulkanDevice::VulkanDevice(int device_index)
    : info(get_gpu_info(device_index)), d(new VulkanDevicePrivate)
{
    init();
}

// A simulated device owns its GpuInfo, freed in the destructor.
VulkanDevice::VulkanDevice(const GpuInfo* own_info)
    : info(*own_info), d(new VulkanDevicePrivate)
{
    d->own_info = own_info;
    init();
}

// Any failing step returns with valid false and get_gpu_device then deletes the device; members
// never created stay null, which the destructor's deletes and its device check accept.
void VulkanDevice::init()
{
    if (!info.physicalDevice())
        return;

    d->device = create_device(info);
    if (!d->device)
        return;

    // Fetches the same number of queues the device was created with.
    for (uint32_t i = 0; i < info.compute_queue_count() && i < NCNN_MAX_GPU_COUNT; i++)
    {
        VkQueue queue = 0;
        vkGetDeviceQueue(d->device, info.compute_queue_family_index(), i, &queue);
        d->free_queues.push_back(queue);
    }

    // The dummy holds 4 elements of 4 bytes, 16 bytes, on its own 16 KiB allocator; it is zeroed
    // when host-mapped so its contents are defined.
    d->dummy_allocator = new VkBlobAllocator(this, 16 * 1024);
    d->dummy_buffer.create(4, 4u, d->dummy_allocator);
    if (d->dummy_buffer.empty())
        return;
    if (d->dummy_buffer.mapped_ptr())
        memset(d->dummy_buffer.mapped_ptr(), 0, d->dummy_buffer.total() * d->dummy_buffer.elemsize);

    // The pipeline cache is made after every step that can fail, and valid is set only here.
    d->pipeline_cache = new PipelineCache(this);

    d->valid = true;
}

VulkanDevice::~VulkanDevice()
{
    // Waits for idle so no submitted work still uses what is freed below; the dummy buffer is
    // released before its allocator is deleted, and the device is destroyed after everything made
    // from it.
    if (d->device)
        vkDeviceWaitIdle(d->device);

    delete d->pipeline_cache;

    for (size_t i = 0; i < d->blob_allocators.size(); i++)
        delete d->blob_allocators[i];
    for (size_t i = 0; i < d->staging_allocators.size(); i++)
        delete d->staging_allocators[i];

    d->dummy_buffer.release();
    delete d->dummy_allocator;

    if (d->device)
        vkDestroyDevice(d->device, 0);

    delete d->own_info;
    delete d;
}

VkDevice VulkanDevice::vkdevice() const
{
    return d->device;
}

bool VulkanDevice::is_valid() const
{
    return d->valid;
}

bool VulkanDevice::is_lost() const
{
    return d->lost.load();
}

// Only VK_ERROR_DEVICE_LOST changes anything, and the lost flag is never cleared.
void VulkanDevice::note_result(VkResult result) const
{
    if (result == VK_ERROR_DEVICE_LOST)
        d->lost.store(true);
}

// Megabytes available on the heap behind the dummy allocator's buffer memory type, 0 when that
// type is unknown. With VK_EXT_memory_budget the driver's budget is returned; otherwise a share of
// the heap size: an 8192 MiB heap gives 5734 (70%), a 2048 MiB heap gives 1024 (50%).
uint32_t VulkanDevice::get_heap_budget() const
{
    const VkPhysicalDeviceMemoryProperties& mp = info.physicalDeviceMemoryProperties();
    const uint32_t type_index = d->dummy_allocator ? d->dummy_allocator->buffer_memory_type_index : (uint32_t)-1;
    if (type_index >= mp.memoryTypeCount)
        return 0;
    const uint32_t heap_index = mp.memoryTypes[type_index].heapIndex;

    if (info.support_VK_EXT_memory_budget() && vkGetPhysicalDeviceMemoryProperties2)
    {
        VkPhysicalDeviceMemoryBudgetPropertiesEXT budget = {};
        budget.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT;
        VkPhysicalDeviceMemoryProperties2 mp2 = {};
        mp2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2;
        mp2.pNext = &budget;
        vkGetPhysicalDeviceMemoryProperties2(info.physicalDevice(), &mp2);
        return (uint32_t)(budget.heapBudget[heap_index] / 1024 / 1024);
    }

    const uint32_t size_mb = (uint32_t)(mp.memoryHeaps[heap_index].size / 1024 / 1024);
    return size_mb >= 4000 ? (uint32_t)(size_mb * 0.7) : (uint32_t)(size_mb * 0.5);
}

VkQueue VulkanDevice::acquire_queue(uint32_t queue_family_index) const
{
    // Only the chosen compute family is served; any other family, or a device without queues, gets
    // 0.
    if (queue_family_index != info.compute_queue_family_index() || info.compute_queue_count() == 0)
    {
        NCNN_LOGE("out of compute queue");
        return 0;
    }
    std::unique_lock<std::mutex> lock(d->queue_lock);
    // Blocks until another thread reclaims a queue, so each acquire must be matched by
    // reclaim_queue.
    d->queue_cv.wait(lock, [this] { return !d->free_queues.empty(); });
    VkQueue queue = d->free_queues.back();
    d->free_queues.pop_back();
    return queue;
}

void VulkanDevice::reclaim_queue(uint32_t /*queue_family_index*/, VkQueue queue) const
{
    {
        std::lock_guard<std::mutex> lock(d->queue_lock);
        d->free_queues.push_back(queue);
    }
    // Notified after the lock is released; one waiting acquire_queue wakes.
    d->queue_cv.notify_one();
}

// Hands out the lowest-indexed free slot; 0 when every slot is in use.
static VkAllocator* acquire_pooled(std::vector<VkAllocator*>& pool, std::vector<bool>& free)
{
    for (size_t i = 0; i < pool.size(); i++)
    {
        if (free[i])
        {
            free[i] = false;
            return pool[i];
        }
    }
    return 0;
}

// Succeeds only for an allocator of this pool that is currently handed out, so a second reclaim of
// the same allocator returns false.
static bool reclaim_pooled(std::vector<VkAllocator*>& pool, std::vector<bool>& free, VkAllocator* allocator)
{
    for (size_t i = 0; i < pool.size(); i++)
    {
        if (pool[i] == allocator && !free[i])
        {
            free[i] = true;
            return true;
        }
    }
    return false;
}

// One pool of allocators: slots are handed out when free, new ones created
// when none is.
template<typename T>
static VkAllocator* acquire_from(Mutex& lock, std::vector<VkAllocator*>& pool, std::vector<bool>& free, const VulkanDevice* vkdev)
{
    MutexLockGuard guard(lock);
    VkAllocator* allocator = acquire_pooled(pool, free);
    if (!allocator)
    {
        // A new allocator joins the pool already marked in use; pools grow to the peak number of
        // concurrent users and shrink only when the device is destroyed. Blob and staging pools
        // share allocator_lock.
        allocator = new T(vkdev);
        pool.push_back(allocator);
        free.push_back(false);
    }
    return allocator;
}

static void reclaim_to(Mutex& lock, std::vector<VkAllocator*>& pool, std::vector<bool>& free, VkAllocator* allocator, const char* what)
{
    MutexLockGuard guard(lock);
    // A foreign or already-free allocator is only logged; the pool is left unchanged.
    if (!reclaim_pooled(pool, free, allocator))
        NCNN_LOGE("FATAL ERROR! %s get wild allocator %p", what, (void*)allocator);
}

VkAllocator* VulkanDevice::acquire_blob_allocator() const
{
    return acquire_from<VkBlobAllocator>(d->allocator_lock, d->blob_allocators, d->blob_free, this);
}

void VulkanDevice::reclaim_blob_allocator(VkAllocator* allocator) const
{
    reclaim_to(d->allocator_lock, d->blob_allocators, d->blob_free, allocator, "reclaim_blob_allocator");
}

VkAllocator* VulkanDevice::acquire_staging_allocator() const
{
    return acquire_from<VkStagingAllocator>(d->allocator_lock, d->staging_allocators, d->staging_free, this);
}

void VulkanDevice::reclaim_staging_allocator(VkAllocator* allocator) const
{
    reclaim_to(d->allocator_lock, d->staging_allocators, d->staging_free, allocator, "reclaim_staging_allocator");
}

// Tries four passes, loosening one condition at a time, and within a pass takes the lowest type
// index allowed by memory_type_bits. Example: required HOST_VISIBLE, preferred HOST_CACHED,
// preferred_not DEVICE_LOCAL, with type 0 DEVICE_LOCAL|HOST_VISIBLE|HOST_CACHED and type 1
// HOST_VISIBLE|HOST_COHERENT: pass 0 rejects both, pass 1 returns 0. Gives (uint32_t)-1 when no
// type meets required.
uint32_t VulkanDevice::find_memory_index(uint32_t memory_type_bits, VkFlags required, VkFlags preferred, VkFlags preferred_not) const
{
    const VkPhysicalDeviceMemoryProperties& mp = info.physicalDeviceMemoryProperties();
    // required + preferred + not preferred_not, required + preferred,
    // required + not preferred_not, required
    for (int pass = 0; pass < 4; pass++)
    {
        const bool want_preferred = pass == 0 || pass == 1;
        const bool avoid_not = pass == 0 || pass == 2;
        for (uint32_t i = 0; i < mp.memoryTypeCount; i++)
        {
            if (!((memory_type_bits >> i) & 1))
                continue;
            const VkMemoryPropertyFlags flags = mp.memoryTypes[i].propertyFlags;
            if ((flags & required) != required)
                continue;
            if (want_preferred && (flags & preferred) != preferred)
                continue;
            if (avoid_not && (flags & preferred_not))
                continue;
            return i;
        }
    }
    return (uint32_t)-1;
}

bool VulkanDevice::is_mappable(uint32_t memory_type_index) const
{
    const VkPhysicalDeviceMemoryProperties& mp = info.physicalDeviceMemoryProperties();
    if (memory_type_index >= mp.memoryTypeCount)
        return false;
    // Out-of-range indexes, including (uint32_t)-1 from find_memory_index, count as neither
    // mappable nor coherent.
    return mp.memoryTypes[memory_type_index].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
}

bool VulkanDevice::is_coherent(uint32_t memory_type_index) const
{
    const VkPhysicalDeviceMemoryProperties& mp = info.physicalDeviceMemoryProperties();
    if (memory_type_index >= mp.memoryTypeCount)
        return false;
    return mp.memoryTypes[memory_type_index].propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
}

VkMat VulkanDevice::get_dummy_buffer() const
{
    return d->dummy_buffer;
}

PipelineCache* VulkanDevice::get_pipeline_cache() const
{
    return d->pipeline_cache;
}

} // namespace ncnn
