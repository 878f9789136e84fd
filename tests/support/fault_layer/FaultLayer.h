// Control of the test Vulkan layer VK_LAYER_TAVELO_faults: it makes chosen driver calls fail and
// counts the device memory and compute pipelines that are alive. A test links this library and
// runs with the layer enabled (VK_LAYER_PATH at the layer's manifest, VK_INSTANCE_LAYERS naming
// it); the Vulkan loader then loads the same library into the process, so both share this state.
#pragma once

#include <cstdint>

namespace faultlayer {

enum class Call { AllocateMemory, CreateComputePipelines };

// Clears every refusal and sets the call counts to 0.
void reset();
// Calls of the kind numbered first to first + count - 1, counting from 1 since reset(), return
// VK_ERROR_OUT_OF_DEVICE_MEMORY without reaching the driver. count UINT64_MAX: every later call.
void refuse(Call call, uint64_t first, uint64_t count = 1);
// Calls of the kind since reset(), refused ones included.
uint64_t calls(Call call);
// Device memory allocations and compute pipelines made through the layer and not yet freed or
// destroyed, on every device.
int64_t liveAllocations();
int64_t livePipelines();
// Whether the layer has taken part in creating an instance since the process started.
bool active();

}  // namespace faultlayer
