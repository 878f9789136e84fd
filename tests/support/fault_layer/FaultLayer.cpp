// The test Vulkan layer VK_LAYER_TAVELO_faults: passes every call down the chain, refuses the
// fallible calls that a test chose, loses the devices it chose, and counts the allocations, buffers
// and pipelines alive.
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
  // Reads the first pointer-sized word of a dispatchable handle, which is the loader's dispatch
  // table pointer, so every object sharing that table maps to one key. It must be given only
  // dispatchable handles, never a VkFence or VkBuffer.
  return *reinterpret_cast<DispatchKey*>(handle);
}

// One record per instance, keyed by dispatch key. It holds the instance that CreateDevice passes
// to the next layer's vkGetInstanceProcAddr, plus the next layer's lookup and destroy entries.
struct InstanceChain {
  VkInstance instance = VK_NULL_HANDLE;
  PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
  PFN_vkDestroyInstance destroyInstance = nullptr;
};

// The next layer's entries for one device, fetched once in CreateDevice. Readers copy it out under
// g_lock, so the wrappers call these pointers without holding the lock.
struct DeviceChain {
  PFN_vkGetDeviceProcAddr getDeviceProcAddr = nullptr;
  PFN_vkDestroyDevice destroyDevice = nullptr;
  PFN_vkAllocateMemory allocateMemory = nullptr;
  PFN_vkFreeMemory freeMemory = nullptr;
  PFN_vkCreateBuffer createBuffer = nullptr;
  PFN_vkDestroyBuffer destroyBuffer = nullptr;
  PFN_vkCreateComputePipelines createComputePipelines = nullptr;
  PFN_vkDestroyPipeline destroyPipeline = nullptr;
  PFN_vkQueueSubmit queueSubmit = nullptr;
  PFN_vkWaitForFences waitForFences = nullptr;
  PFN_vkGetFenceStatus getFenceStatus = nullptr;
  PFN_vkQueueWaitIdle queueWaitIdle = nullptr;
  PFN_vkDeviceWaitIdle deviceWaitIdle = nullptr;
  // The next layer's entries of the calls that are only refused or passed on (kRefusable).
  PFN_vkVoidFunction next[faultlayer::kCallKinds] = {};
  // Incremented by submissionFate for every submission on this device, including refused ones and
  // ones on a device already lost. reset() leaves it alone, so it counts from the device's
  // creation.
  uint64_t submissions = 0;  // of this device
  // Set when the loss rule picks this device and never cleared while the record lives.
  // DestroyDevice drops the whole record.
  bool lost = false;
};

// Which submission loses its device: the session's numbered `number` or, with everyDevice, each
// device's own; 0 none.
struct LossRule {
  // Compared with the session submission count or, with everyDevice, with the device's own count.
  // A value of 0 makes every submission proceed.
  uint64_t number = 0;
  bool everyDevice = false;
  faultlayer::Loss how = faultlayer::Loss::AtSubmit;
};

// Per call kind: calls counts every call since reset(), and calls numbered first to first + count
// - 1 are refused. A count of 0 refuses none.
struct Refusal {
  uint64_t first = 0;
  uint64_t count = 0;
  uint64_t calls = 0;
};

// Guards every g_ variable below. Each helper takes it for one short step, and none holds it while
// calling into the next layer.
std::mutex g_lock;
std::unordered_map<DispatchKey, InstanceChain> g_instances;
std::unordered_map<DispatchKey, DeviceChain> g_devices;
// Indexed by the Call enumerator's value. The QueueSubmit slot's calls field also serves as the
// session submission number that loseDevice matches.
Refusal g_refusals[faultlayer::kCallKinds];
// Adjusted by +1 on each successful creation and -1 on each destruction of a non-null handle,
// summed over all devices. reset() does not touch these counts.
int64_t g_liveAllocations = 0;
int64_t g_liveBuffers = 0;
int64_t g_livePipelines = 0;
// Set by CreateInstance and never cleared.
bool g_active = false;
LossRule g_lossRule;
uint64_t g_devicesCreated = 0;

// Counts the call; true when it is to be refused. Under g_lock.
bool countAndRefuse(Refusal& r) {
  // The call is counted before the test, so the first call after reset() is number 1, matching
  // refuse()'s numbering.
  ++r.calls;
  // With first 3 and count 2, calls 3 and 4 are refused (3 - 3 = 0 and 4 - 3 = 1 are below 2) and
  // call 5 is not (2 is not below 2). The subtraction runs only once calls >= first, so it cannot
  // wrap.
  return r.count && r.calls >= r.first && r.calls - r.first < r.count;
}

// Counting and deciding happen in one locked step, so two threads making the same kind of call get
// distinct numbers.
bool refused(faultlayer::Call call) {
  std::lock_guard<std::mutex> guard(g_lock);
  return countAndRefuse(g_refusals[static_cast<int>(call)]);
}

void addLive(int64_t& live, int64_t count) {
  std::lock_guard<std::mutex> guard(g_lock);
  live += count;
}

// Returns a copy, or an empty record with null pointers for an unknown key, so the caller can use
// it after the lock is released. deviceChain below does the same for devices.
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
  // Walks the pNext chain of the create info. Several structures there may share this sType, and
  // only the one whose function is VK_LAYER_LINK_INFO carries the next layer's entries.
  for (auto* s = static_cast<const VkBaseInStructure*>(next); s; s = s->pNext) {
    auto* info = reinterpret_cast<Info*>(const_cast<VkBaseInStructure*>(s));
    // The && reads the function field only after the sType has matched.
    if (s->sType == type && info->function == VK_LAYER_LINK_INFO) return info;
  }
  return nullptr;
}

// What a refused call writes: nothing, except that an allocation of several handles sets each to
// VK_NULL_HANDLE.
template <typename... Args>
void clearOutputs(Args...) {}
// For vkAllocateDescriptorSets this exact-match non-template overload wins over the variadic
// template. It writes descriptorSetCount null handles; the command buffer overload below does the
// same with commandBufferCount.
void clearOutputs(const VkDescriptorSetAllocateInfo* info, VkDescriptorSet* sets) {
  for (uint32_t i = 0; i < info->descriptorSetCount; ++i) sets[i] = VK_NULL_HANDLE;
}
void clearOutputs(const VkCommandBufferAllocateInfo* info, VkCommandBuffer* buffers) {
  for (uint32_t i = 0; i < info->commandBufferCount; ++i) buffers[i] = VK_NULL_HANDLE;
}

// A call of device level that is refused when the test chose it, else passed to the next layer.
template <faultlayer::Call kind, typename Fn>
struct Refusable;
// The partial specialisation splits a PFN_ type into its dispatchable first handle and the
// remaining parameters. This gives call exactly the Vulkan signature, so it can be cast to
// PFN_vkVoidFunction and handed out by GetDeviceProcAddr.
template <faultlayer::Call kind, typename Handle, typename... Args>
struct Refusable<kind, VkResult(VKAPI_PTR*)(Handle, Args...)> {
  static VKAPI_ATTR VkResult VKAPI_CALL call(Handle handle, Args... args) {
    // On refusal the next layer is never reached, and only the two allocation overloads write
    // anything.
    if (refused(kind)) {
      clearOutputs(args...);
      return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    // Each call looks up the next layer's entry by the handle's dispatch key, in the slot that
    // CreateDevice filled from kRefusable.
    const auto next = reinterpret_cast<VkResult(VKAPI_PTR*)(Handle, Args...)>(
        deviceChain(keyOf(handle)).next[static_cast<int>(kind)]);
    return next(handle, args...);
  }
};

struct RefusableEntry {
  faultlayer::Call call;
  const char* name;
  PFN_vkVoidFunction function;
};

// Builds one row from the enumerator and the Vulkan name. The name also selects the PFN_ type that
// the Refusable specialisation splits.
#define TAVELO_REFUSABLE(kind, name)                           \
  RefusableEntry {                                             \
    faultlayer::Call::kind, #name,                             \
        reinterpret_cast<PFN_vkVoidFunction>(                  \
            &Refusable<faultlayer::Call::kind, PFN_##name>::call) \
  }
// Used both ways. CreateDevice fetches the next entry for each name into DeviceChain::next, and
// deviceIntercept hands out the matching wrapper for the same name.
const RefusableEntry kRefusable[] = {
    TAVELO_REFUSABLE(BindBufferMemory, vkBindBufferMemory),
    TAVELO_REFUSABLE(CreateBufferView, vkCreateBufferView),
    TAVELO_REFUSABLE(MapMemory, vkMapMemory),
    TAVELO_REFUSABLE(CreateShaderModule, vkCreateShaderModule),
    TAVELO_REFUSABLE(CreateDescriptorSetLayout, vkCreateDescriptorSetLayout),
    TAVELO_REFUSABLE(CreatePipelineLayout, vkCreatePipelineLayout),
    TAVELO_REFUSABLE(CreateDescriptorPool, vkCreateDescriptorPool),
    TAVELO_REFUSABLE(AllocateDescriptorSets, vkAllocateDescriptorSets),
    TAVELO_REFUSABLE(CreateCommandPool, vkCreateCommandPool),
    TAVELO_REFUSABLE(AllocateCommandBuffers, vkAllocateCommandBuffers),
    TAVELO_REFUSABLE(CreateFence, vkCreateFence),
    TAVELO_REFUSABLE(BeginCommandBuffer, vkBeginCommandBuffer),
    TAVELO_REFUSABLE(EndCommandBuffer, vkEndCommandBuffer),
    TAVELO_REFUSABLE(ResetCommandBuffer, vkResetCommandBuffer),
    TAVELO_REFUSABLE(ResetFences, vkResetFences),
};
#undef TAVELO_REFUSABLE

// Creation and destruction of objects that the layer counts while they live; the creation is
// refused when the test chose it.
template <faultlayer::Call kind, typename Info, typename Handle,
          VkResult(VKAPI_PTR* DeviceChain::*next)(VkDevice, const Info*, const VkAllocationCallbacks*,
                                                  Handle*),
          void(VKAPI_PTR* DeviceChain::*nextDestroy)(VkDevice, Handle, const VkAllocationCallbacks*),
          int64_t* live>
struct Counted {
  // The template arguments pick the Call kind, the DeviceChain fields to forward creation and
  // destruction to, and the global counter to adjust. On refusal *handle is left unwritten and the
  // counter unchanged.
  static VKAPI_ATTR VkResult VKAPI_CALL create(VkDevice device, const Info* info,
                                               const VkAllocationCallbacks* allocator, Handle* handle) {
    if (refused(kind)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    const VkResult result = (deviceChain(keyOf(device)).*next)(device, info, allocator, handle);
    // Only a successful creation counts, so a driver failure leaves the counter as it was.
    if (result == VK_SUCCESS) addLive(*live, 1);
    return result;
  }
  static VKAPI_ATTR void VKAPI_CALL destroy(VkDevice device, Handle handle,
                                            const VkAllocationCallbacks* allocator) {
    // The count drops before the next layer frees the object. Destroying VK_NULL_HANDLE passes
    // through but counts nothing.
    if (handle != VK_NULL_HANDLE) addLive(*live, -1);
    (deviceChain(keyOf(device)).*nextDestroy)(device, handle, allocator);
  }
};
using CountedMemory = Counted<faultlayer::Call::AllocateMemory, VkMemoryAllocateInfo, VkDeviceMemory,
                              &DeviceChain::allocateMemory, &DeviceChain::freeMemory, &g_liveAllocations>;
using CountedBuffers = Counted<faultlayer::Call::CreateBuffer, VkBufferCreateInfo, VkBuffer,
                               &DeviceChain::createBuffer, &DeviceChain::destroyBuffer, &g_liveBuffers>;

VKAPI_ATTR VkResult VKAPI_CALL CreateComputePipelines(VkDevice device, VkPipelineCache cache,
                                                      uint32_t count,
                                                      const VkComputePipelineCreateInfo* infos,
                                                      const VkAllocationCallbacks* allocator,
                                                      VkPipeline* pipelines) {
  if (refused(faultlayer::Call::CreateComputePipelines)) {
    // Every output slot gets VK_NULL_HANDLE, so no slot keeps a stale value.
    for (uint32_t i = 0; i < count; ++i) pipelines[i] = VK_NULL_HANDLE;
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  const VkResult result =
      deviceChain(keyOf(device)).createComputePipelines(device, cache, count, infos, allocator, pipelines);
  // Counting by non-null handle rather than by result means that when the driver creates some
  // pipelines and fails the rest, only the created ones count.
  for (uint32_t i = 0; i < count; ++i)
    if (pipelines[i] != VK_NULL_HANDLE) addLive(g_livePipelines, 1);
  return result;
}

VKAPI_ATTR void VKAPI_CALL DestroyPipeline(VkDevice device, VkPipeline pipeline,
                                           const VkAllocationCallbacks* allocator) {
  if (pipeline != VK_NULL_HANDLE) addLive(g_livePipelines, -1);
  deviceChain(keyOf(device)).destroyPipeline(device, pipeline, allocator);
}

// Counts a submission on the device of `key` and decides what becomes of it: passed to the driver,
// refused, or the device's loss.
enum class SubmitFate { Proceed, Refused, LostNow, LostUnseen, LostBefore };

// One lock covers the count, the refusal and the loss decision, so concurrent submissions get
// distinct session numbers. It also copies the device's chain out for QueueSubmit to forward
// through.
SubmitFate submissionFate(DispatchKey key, DeviceChain& chain) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Counted even when the device is unknown or already lost, so calls(QueueSubmit) numbers every
  // submission.
  Refusal& sessionCount = g_refusals[static_cast<int>(faultlayer::Call::QueueSubmit)];
  const bool refuse = countAndRefuse(sessionCount);
  const auto it = g_devices.find(key);
  // An unknown key yields Refused and leaves chain untouched.
  if (it == g_devices.end()) return SubmitFate::Refused;
  DeviceChain& device = it->second;
  chain = device;
  ++device.submissions;
  // A lost device reports DEVICE_LOST even when this call falls in a refusal window.
  if (device.lost) return SubmitFate::LostBefore;
  if (refuse) return SubmitFate::Refused;
  // loseEveryDevice(2, ...) loses each device at its own second submission. loseDevice(2, ...)
  // loses only whichever device makes the session's second submission.
  const uint64_t number = g_lossRule.everyDevice ? device.submissions : sessionCount.calls;
  if (!g_lossRule.number || number != g_lossRule.number) return SubmitFate::Proceed;
  device.lost = true;
  // AtWait marks the device lost but reports success; the work is dropped, and the fence wait that
  // follows reports the loss.
  return g_lossRule.how == faultlayer::Loss::AtSubmit ? SubmitFate::LostNow : SubmitFate::LostUnseen;
}

bool deviceLost(DispatchKey key) {
  std::lock_guard<std::mutex> guard(g_lock);
  const auto it = g_devices.find(key);
  return it != g_devices.end() && it->second.lost;
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits,
                                           VkFence fence) {
  DeviceChain chain;
  // default covers LostNow and LostBefore, which both report VK_ERROR_DEVICE_LOST.
  switch (submissionFate(keyOf(queue), chain)) {
    case SubmitFate::Proceed:
      return chain.queueSubmit(queue, count, submits, fence);
    case SubmitFate::Refused:
      return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    // The submission is swallowed, so the next layer never sees it and its fence is never
    // signalled.
    case SubmitFate::LostUnseen:
      return VK_SUCCESS;
    default:
      return VK_ERROR_DEVICE_LOST;
  }
}

// Work submitted before the loss is waited for by the caller before it submits again, so a lost
// device has nothing running that a fence wait would have to wait for.
VKAPI_ATTR VkResult VKAPI_CALL WaitForFences(VkDevice device, uint32_t count, const VkFence* fences,
                                             VkBool32 waitAll, uint64_t timeout) {
  // Checked before asking the next layer, because after a LostUnseen submission the fence would
  // never signal.
  if (deviceLost(keyOf(device))) return VK_ERROR_DEVICE_LOST;
  return deviceChain(keyOf(device)).waitForFences(device, count, fences, waitAll, timeout);
}

VKAPI_ATTR VkResult VKAPI_CALL GetFenceStatus(VkDevice device, VkFence fence) {
  if (deviceLost(keyOf(device))) return VK_ERROR_DEVICE_LOST;
  return deviceChain(keyOf(device)).getFenceStatus(device, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL QueueWaitIdle(VkQueue queue) {
  // The next layer waits first and the loss is reported afterwards, so work submitted before the
  // loss finishes before the caller hears of it.
  const VkResult result = deviceChain(keyOf(queue)).queueWaitIdle(queue);
  return deviceLost(keyOf(queue)) ? VK_ERROR_DEVICE_LOST : result;
}

VKAPI_ATTR VkResult VKAPI_CALL DeviceWaitIdle(VkDevice device) {
  const VkResult result = deviceChain(keyOf(device)).deviceWaitIdle(device);
  return deviceLost(keyOf(device)) ? VK_ERROR_DEVICE_LOST : result;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
  const DispatchKey key = keyOf(device);
  // The chain is copied before the record is erased, so the next layer's destroy can still be
  // called. Erasing also drops the lost flag and the submission count.
  const DeviceChain chain = deviceChain(key);
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_devices.erase(key);
  }
  chain.destroyDevice(device, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physicalDevice, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks* allocator, VkDevice* device) {
  // Refusal comes before the link info is read, so a refused creation never reaches the next layer
  // and is not counted in g_devicesCreated.
  if (refused(faultlayer::Call::CreateDevice)) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  auto* link = linkInfo<VkLayerDeviceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO);
  if (!link) return VK_ERROR_INITIALIZATION_FAILED;
  const PFN_vkGetInstanceProcAddr nextInstanceProcAddr = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  const PFN_vkGetDeviceProcAddr nextDeviceProcAddr = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
  // A physical device shares its instance's dispatch key, so this finds the instance it belongs
  // to.
  const VkInstance instance = instanceChain(keyOf(physicalDevice)).instance;
  const auto create = reinterpret_cast<PFN_vkCreateDevice>(nextInstanceProcAddr(instance, "vkCreateDevice"));
  if (!create) return VK_ERROR_INITIALIZATION_FAILED;
  // The link is advanced before calling down, so the next layer finds its own entries in the same
  // create info.
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  const VkResult result = create(physicalDevice, info, allocator, device);
  if (result != VK_SUCCESS) return result;

  DeviceChain chain;
  chain.getDeviceProcAddr = nextDeviceProcAddr;
// Entries are fetched by Vulkan name only after creation succeeds, since vkGetDeviceProcAddr needs
// the new device.
#define TAVELO_NEXT(field, name) chain.field = reinterpret_cast<PFN_##name>(nextDeviceProcAddr(*device, #name))
  TAVELO_NEXT(destroyDevice, vkDestroyDevice);
  TAVELO_NEXT(allocateMemory, vkAllocateMemory);
  TAVELO_NEXT(freeMemory, vkFreeMemory);
  TAVELO_NEXT(createBuffer, vkCreateBuffer);
  TAVELO_NEXT(destroyBuffer, vkDestroyBuffer);
  TAVELO_NEXT(createComputePipelines, vkCreateComputePipelines);
  TAVELO_NEXT(destroyPipeline, vkDestroyPipeline);
  TAVELO_NEXT(queueSubmit, vkQueueSubmit);
  TAVELO_NEXT(waitForFences, vkWaitForFences);
  TAVELO_NEXT(getFenceStatus, vkGetFenceStatus);
  TAVELO_NEXT(queueWaitIdle, vkQueueWaitIdle);
  TAVELO_NEXT(deviceWaitIdle, vkDeviceWaitIdle);
#undef TAVELO_NEXT
  // Fills the slots that Refusable::call reads, indexed by Call value. Slots for kinds absent from
  // kRefusable stay null.
  for (const RefusableEntry& e : kRefusable)
    chain.next[static_cast<int>(e.call)] = nextDeviceProcAddr(*device, e.name);
  std::lock_guard<std::mutex> guard(g_lock);
  // The record is stored only after creation succeeded and every entry was fetched, so no wrapper
  // sees a half-filled chain.
  g_devices[keyOf(*device)] = chain;
  ++g_devicesCreated;
  return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info,
                                              const VkAllocationCallbacks* allocator, VkInstance* instance) {
  auto* link =
      linkInfo<VkLayerInstanceCreateInfo>(info->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO);
  if (!link) return VK_ERROR_INITIALIZATION_FAILED;
  const PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  // vkCreateInstance is looked up with a null instance, as a global command of the next layer.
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
    // An instance the layer did not record is left alone, and the next layer's destroy is not
    // called.
    if (it == g_instances.end()) return;
    chain = it->second;
    g_instances.erase(it);
  }
  chain.destroyInstance(instance, allocator);
}

// Declared ahead so deviceIntercept can hand out GetDeviceProcAddr itself.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name);

// The layer's own entry points of device level.
PFN_vkVoidFunction deviceIntercept(const char* name) {
  struct Entry {
    const char* name;
    PFN_vkVoidFunction function;
  };
  // Together with kRefusable, these are all the device calls the layer wraps; every other name
  // goes to the next layer.
  static const Entry entries[] = {
      {"vkGetDeviceProcAddr", reinterpret_cast<PFN_vkVoidFunction>(GetDeviceProcAddr)},
      {"vkDestroyDevice", reinterpret_cast<PFN_vkVoidFunction>(DestroyDevice)},
      {"vkAllocateMemory", reinterpret_cast<PFN_vkVoidFunction>(CountedMemory::create)},
      {"vkFreeMemory", reinterpret_cast<PFN_vkVoidFunction>(CountedMemory::destroy)},
      {"vkCreateBuffer", reinterpret_cast<PFN_vkVoidFunction>(CountedBuffers::create)},
      {"vkDestroyBuffer", reinterpret_cast<PFN_vkVoidFunction>(CountedBuffers::destroy)},
      {"vkCreateComputePipelines", reinterpret_cast<PFN_vkVoidFunction>(CreateComputePipelines)},
      {"vkDestroyPipeline", reinterpret_cast<PFN_vkVoidFunction>(DestroyPipeline)},
      {"vkQueueSubmit", reinterpret_cast<PFN_vkVoidFunction>(QueueSubmit)},
      {"vkWaitForFences", reinterpret_cast<PFN_vkVoidFunction>(WaitForFences)},
      {"vkGetFenceStatus", reinterpret_cast<PFN_vkVoidFunction>(GetFenceStatus)},
      {"vkQueueWaitIdle", reinterpret_cast<PFN_vkVoidFunction>(QueueWaitIdle)},
      {"vkDeviceWaitIdle", reinterpret_cast<PFN_vkVoidFunction>(DeviceWaitIdle)},
  };
  for (const Entry& e : entries)
    if (std::strcmp(name, e.name) == 0) return e.function;
  for (const RefusableEntry& e : kRefusable)
    if (std::strcmp(name, e.name) == 0) return e.function;
  return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name) {
  // The layer's own wrappers take precedence. Other names go to this device's next layer, or yield
  // nullptr for a device the layer did not record.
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
  // Device-level wrappers are handed out here too, so device calls fetched through
  // vkGetInstanceProcAddr also pass through the layer.
  if (PFN_vkVoidFunction own = deviceIntercept(name)) return own;
  // With a null instance, only the layer's own names resolve.
  if (instance == VK_NULL_HANDLE) return nullptr;
  const PFN_vkGetInstanceProcAddr next = instanceChain(keyOf(instance)).getInstanceProcAddr;
  return next ? next(instance, name) : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) VKAPI_ATTR VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* version) {
  // Requires loader interface version 2 or newer, always settles on 2, and offers no
  // physical-device lookup.
  if (!version || version->loaderLayerInterfaceVersion < 2) return VK_ERROR_INITIALIZATION_FAILED;
  version->loaderLayerInterfaceVersion = 2;
  version->pfnGetInstanceProcAddr = GetInstanceProcAddr;
  version->pfnGetDeviceProcAddr = GetDeviceProcAddr;
  version->pfnGetPhysicalDeviceProcAddr = nullptr;
  return VK_SUCCESS;
}

namespace faultlayer {

const char* callName(Call call) {
  switch (call) {
#define TAVELO_NAME(kind) \
  case Call::kind:        \
    return #kind;
    TAVELO_NAME(AllocateMemory)
    TAVELO_NAME(CreateComputePipelines)
    TAVELO_NAME(QueueSubmit)
    TAVELO_NAME(BindBufferMemory)
    TAVELO_NAME(CreateBuffer)
    TAVELO_NAME(CreateBufferView)
    TAVELO_NAME(MapMemory)
    TAVELO_NAME(CreateShaderModule)
    TAVELO_NAME(CreateDescriptorSetLayout)
    TAVELO_NAME(CreatePipelineLayout)
    TAVELO_NAME(CreateDescriptorPool)
    TAVELO_NAME(AllocateDescriptorSets)
    TAVELO_NAME(CreateCommandPool)
    TAVELO_NAME(AllocateCommandBuffers)
    TAVELO_NAME(CreateFence)
    TAVELO_NAME(BeginCommandBuffer)
    TAVELO_NAME(EndCommandBuffer)
    TAVELO_NAME(ResetCommandBuffer)
    TAVELO_NAME(ResetFences)
    TAVELO_NAME(CreateDevice)
#undef TAVELO_NAME
  }
  // Reached only for a value outside the enumerators, since the switch names every one.
  return "?";
}

// Live counts, g_active, and device records with their lost flags and per-device submission counts
// all survive this.
void reset() {
  std::lock_guard<std::mutex> guard(g_lock);
  for (Refusal& r : g_refusals) r = Refusal();
  g_lossRule = LossRule();
  g_devicesCreated = 0;
}

void loseDevice(uint64_t number, Loss how) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Replaces any earlier rule, including one set by loseEveryDevice; a number of 0 disables loss.
  g_lossRule = LossRule{number, false, how};
}

void loseEveryDevice(uint64_t number, Loss how) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_lossRule = LossRule{number, true, how};
}

uint64_t devicesCreated() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_devicesCreated;
}

// Leaves calls unchanged, so first counts from reset(), not from this call. A later refuse for the
// same kind replaces the window.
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

int64_t liveBuffers() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_liveBuffers;
}

int64_t livePipelines() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_livePipelines;
}

// Stays true after the instance is destroyed, because DestroyInstance never clears it.
bool active() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_active;
}

}  // namespace faultlayer
