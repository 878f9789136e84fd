// Control of the test Vulkan layer VK_LAYER_TAVELO_faults: it makes chosen driver calls fail, loses
// chosen devices, and counts the device memory, buffers and compute pipelines that are alive. A
// test links this library and runs with the layer enabled (VK_LAYER_PATH at the layer's manifest,
// VK_INSTANCE_LAYERS naming it); the Vulkan loader then loads the same library into the process,
// so both share this state.
#pragma once

#include <cstdint>

namespace faultlayer {

// The driver calls the layer can refuse: each one Vulkan allows to fail that the engine makes.
enum class Call {
  AllocateMemory,
  CreateComputePipelines,
  QueueSubmit,
  BindBufferMemory,
  CreateBuffer,
  CreateBufferView,
  MapMemory,
  CreateShaderModule,
  CreateDescriptorSetLayout,
  CreatePipelineLayout,
  CreateDescriptorPool,
  AllocateDescriptorSets,
  CreateCommandPool,
  AllocateCommandBuffers,
  CreateFence,
  BeginCommandBuffer,
  EndCommandBuffer,
  ResetCommandBuffer,
  ResetFences,
  CreateDevice,
};
constexpr int kCallKinds = static_cast<int>(Call::CreateDevice) + 1;
// The call's name without its "vk" prefix, as in the enumerator.
const char* callName(Call call);

// Clears every refusal and loss rule and sets the call counts to 0. Devices already lost stay
// lost.
void reset();
// Calls of the kind numbered first to first + count - 1, counting from 1 since reset(), return
// VK_ERROR_OUT_OF_DEVICE_MEMORY without reaching the driver. count UINT64_MAX: every later call.
// As the driver would, a refused creation or map leaves its output unwritten, and a refused
// allocation of descriptor sets or command buffers sets every handle it was to return to
// VK_NULL_HANDLE.
void refuse(Call call, uint64_t first, uint64_t count = 1);
// Calls of the kind since reset(), refused ones included.
uint64_t calls(Call call);
// How a device's loss first shows: its submission reports VK_ERROR_DEVICE_LOST, or it reports
// success and its fence wait reports the loss. Either way its work never reaches the driver, and
// from then on every submission, fence wait or status query and idle wait on that device reports
// VK_ERROR_DEVICE_LOST (an idle wait after the driver's work is done). A new device works.
enum class Loss { AtSubmit, AtWait };
// The device that makes the queue submission numbered `number` since reset() (calls(QueueSubmit)
// counts them) is lost there.
void loseDevice(uint64_t number, Loss how);
// Every device, those created later included, is lost at its own submission numbered `number`.
void loseEveryDevice(uint64_t number, Loss how);
// Devices created since reset().
uint64_t devicesCreated();
// Device memory allocations, buffers and compute pipelines made through the layer and not yet
// freed or destroyed, on every device.
int64_t liveAllocations();
int64_t liveBuffers();
int64_t livePipelines();
// Whether the layer has taken part in creating an instance since the process started.
bool active();

}  // namespace faultlayer
