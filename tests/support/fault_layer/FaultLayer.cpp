// The test Vulkan layer VK_LAYER_TAVELO_faults: passes every call down the chain, refuses the
// allocations and pipeline creations that a test chose, and counts those alive.
#include "FaultLayer.h"

#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

using DispatchKey = void*;

// Dispatchable handles start with the loader's dispatch table pointer; an instance's physical
// devices share the instance's, a device's queues the device's.
template <typename Handle>
DispatchKey keyOf(Handle handle) {
  return *reinterpret_cast<DispatchKey*>(handle);
}

struct InstanceChain {
  VkInstance instance = VK_NULL_HANDLE;
  PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
  PFN_vkDestroyInstance destroyInstance = nullptr;
};

struct DeviceChain {
  PFN_vkGetDeviceProcAddr getDeviceProcAddr = nullptr;
  PFN_vkDestroyDevice destroyDevice = nullptr;
  PFN_vkAllocateMemory allocateMemory = nullptr;
  PFN_vkFreeMemory freeMemory = nullptr;
  PFN_vkCreateComputePipelines createComputePipelines = nullptr;
  PFN_vkDestroyPipeline destroyPipeline = nullptr;
};

struct Refusal {
  uint64_t first = 0;
  uint64_t count = 0;
  uint64_t calls = 0;
};

std::mutex g_lock;
std::unordered_map<DispatchKey, InstanceChain> g_instances;
std::unordered_map<DispatchKey, DeviceChain> g_devices;
Refusal g_refusals[2];
int64_t g_liveAllocations = 0;
int64_t g_livePipelines = 0;
bool g_active = false;

// Counts the call; true when it is to be refused.
bool refused(faultlayer::Call call) {
  std::lock_guard<std::mutex> guard(g_lock);
  Refusal& r = g_refusals[static_cast<int>(call)];
  ++r.calls;
  return r.count && r.calls >= r.first && r.calls - r.first < r.count;
}

void addLive(int64_t& live, int64_t count) {
  std::lock_guard<std::mutex> guard(g_lock);
  live += count;
}

InstanceChain instanceChain(DispatchKey key) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = g_instances.find(key);
  return it == g_instances.end() ? InstanceChain() : it->second;
}

DeviceChain deviceChain(DispatchKey key) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = g_devices.find(key);
  return it == g_devices.end() ? DeviceChain() : it->second;
}

template <typename Info>
Info* linkInfo(const void* next, VkStructureType type) {
  for (auto* s = static_cast<const VkBaseInStructure*>(next); s; s = s->pNext) {
    auto* info = reinterpret_cast<Info*>(const_cast<VkBaseInStructure*>(s));
    if (s->sType == type && info->function == VK_LAYER_LINK_INFO) return info;
  }
  return nullptr;
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                              const VkAllocationCallbacks* allocator,
                                              VkDeviceMemory* memory) {
  if (refused(faultlayer::Call::AllocateMemory)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  const VkResult result = deviceChain(keyOf(device)).allocateMemory(device, info, allocator, memory);
  if (result == VK_SUCCESS) addLive(g_liveAllocations, 1);
  return result;
}

VKAPI_ATTR void VKAPI_CALL FreeMemory(VkDevice device, VkDeviceMemory memory,
                                      const VkAllocationCallbacks* allocator) {
  if (memory != VK_NULL_HANDLE) addLive(g_liveAllocations, -1);
  deviceChain(keyOf(device)).freeMemory(device, memory, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateComputePipelines(VkDevice device, VkPipelineCache cache,
                                                      uint32_t count,
                                                      const VkComputePipelineCreateInfo* infos,
                                                      const VkAllocationCallbacks* allocator,
                                                      VkPipeline* pipelines) {
  if (refused(faultlayer::Call::CreateComputePipelines)) {
    for (uint32_t i = 0; i < count; ++i) pipelines[i] = VK_NULL_HANDLE;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  const VkResult result =
      deviceChain(keyOf(device)).createComputePipelines(device, cache, count, infos, allocator, pipelines);
  for (uint32_t i = 0; i < count; ++i)
    if (pipelines[i] != VK_NULL_HANDLE) addLive(g_livePipelines, 1);
  return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice device, VkPipeline pipeline,
                                           const VkAllocationCallbacks* allocator) {
  if (pipeline != VK_NULL_HANDLE) addLive(g_livePipelines, -1);
  deviceChain(keyOf(device)).destroyPipeline(device, pipeline, allocator);
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
  const DispatchKey key = keyOf(device);
  const DeviceChain chain = deviceChain(key);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_devices.erase(key);
  }
  chain.destroyDevice(device, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks* allocator, VkDevice* device) {
  auto* link = linkInfo<VkLayerDeviceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO);
  if (!link) return VK_ERROR_INITIALIZATION_FAILED;
  const PFN_vkGetInstanceProcAddr nextInstanceProcAddr = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  const PFN_vkGetDeviceProcAddr nextDeviceProcAddr = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
  const VkInstance instance = instanceChain(keyOf(physicalDevice)).instance;
  const auto create = reinterpret_cast<PFN_vkCreateDevice>(nextInstanceProcAddr(instance, "vkCreateDevice"));
  if (!create) return VK_ERROR_INITIALIZATION_FAILED;
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  const VkResult result = create(physicalDevice, info, allocator, device);
  if (result != VK_SUCCESS) return result;

  DeviceChain chain;
  chain.getDeviceProcAddr = nextDeviceProcAddr;
#define TAVELO_NEXT(field, name) chain.field = reinterpret_cast<PFN_##name>(nextDeviceProcAddr(*device, #name))
  TAVELO_NEXT(destroyDevice, vkDestroyDevice);
  TAVELO_NEXT(allocateMemory, vkAllocateMemory);
  TAVELO_NEXT(freeMemory, vkFreeMemory);
  TAVELO_NEXT(createComputePipelines, vkCreateComputePipelines);
  TAVELO_NEXT(destroyPipeline, vkDestroyPipeline);
#undef TAVELO_NEXT
  std::lock_guard<std::mutex> guard(g_lock);
  g_devices[keyOf(*device)] = chain;
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkInstance* instance) {
  auto* link =
      linkInfo<VkLayerInstanceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO);
  if (!link) return VK_ERROR_INITIALIZATION_FAILED;
  const PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  const auto create = reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
  if (!create) return VK_ERROR_INITIALIZATION_FAILED;
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  const VkResult result = create(info, allocator, instance);
  if (result != VK_SUCCESS) return result;

  InstanceChain chain;
  chain.instance = *instance;
  chain.getInstanceProcAddr = next;
  chain.destroyInstance = reinterpret_cast<PFN_vkDestroyInstance>(next(*instance, "vkDestroyInstance"));
  std::lock_guard<std::mutex> guard(g_lock);
  g_instances[keyOf(*instance)] = chain;
  g_active = true;
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator) {
  InstanceChain chain;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    const auto it = g_instances.find(keyOf(instance));
    if (it == g_instances.end()) return;
    chain = it->second;
    g_instances.erase(it);
  }
  chain.destroyInstance(instance, allocator);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name);

// The layer's own entry points of device level.
PFN_vkVoidFunction deviceIntercept(const char* name) {
  struct Entry {
    const char* name;
    PFN_vkVoidFunction function;
  };
  static const Entry entries[] = {
      {"vkGetDeviceProcAddr", reinterpret_cast<PFN_vkVoidFunction>(GetDeviceProcAddr)},
      {"vkDestroyDevice", reinterpret_cast<PFN_vkVoidFunction>(DestroyDevice)},
      {"vkAllocateMemory", reinterpret_cast<PFN_vkVoidFunction>(AllocateMemory)},
      {"vkFreeMemory", reinterpret_cast<PFN_vkVoidFunction>(FreeMemory)},
      {"vkCreateComputePipelines", reinterpret_cast<PFN_vkVoidFunction>(CreateComputePipelines)},
      {"vkDestroyPipeline", reinterpret_cast<PFN_vkVoidFunction>(DestroyPipeline)},
  };
  for (const Entry& e : entries)
    if (std::strcmp(name, e.name) == 0) return e.function;
  return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name) {
  if (PFN_vkVoidFunction own = deviceIntercept(name)) return own;
  const PFN_vkGetDeviceProcAddr next = deviceChain(keyOf(device)).getDeviceProcAddr;
  return next ? next(device, name) : nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance, const char* name) {
  if (std::strcmp(name, "vkGetInstanceProcAddr") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(GetInstanceProcAddr);
  if (std::strcmp(name, "vkCreateInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(CreateInstance);
  if (std::strcmp(name, "vkDestroyInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(DestroyInstance);
  if (std::strcmp(name, "vkCreateDevice") == 0) return reinterpret_cast<PFN_vkVoidFunction>(CreateDevice);
  if (PFN_vkVoidFunction own = deviceIntercept(name)) return own;
  if (instance == VK_NULL_HANDLE) return nullptr;
  const PFN_vkGetInstanceProcAddr next = instanceChain(keyOf(instance)).getInstanceProcAddr;
  return next ? next(instance, name) : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) VKAPI_ATTR VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* version) {
  if (!version || version->loaderLayerInterfaceVersion < 2) return VK_ERROR_INITIALIZATION_FAILED;
  version->loaderLayerInterfaceVersion = 2;
  version->pfnGetInstanceProcAddr = GetInstanceProcAddr;
  version->pfnGetDeviceProcAddr = GetDeviceProcAddr;
  version->pfnGetPhysicalDeviceProcAddr = nullptr;
  return VK_SUCCESS;
}

namespace faultlayer {

void reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (Refusal& r : g_refusals) r = Refusal();
}

void refuse(Call call, uint64_t first, uint64_t count) {
  std::lock_guard<std::mutex> guard(g_lock);
  Refusal& r = g_refusals[static_cast<int>(call)];
  r.first = first;
  r.count = count;
}

uint64_t calls(Call call) {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_refusals[static_cast<int>(call)].calls;
}

int64_t liveAllocations() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_liveAllocations;
}

int64_t livePipelines() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_livePipelines;
}

bool active() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_active;
}

}  // namespace faultlayer
