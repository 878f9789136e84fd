/*
 * Lists the Vulkan entry points as X-macro tables and declares one global function pointer for
 * each name. Each table takes a macro X and applies it to every function name. The .cpp expands
 * the same tables to define, resolve and clear the pointers, so a name added to a table is
 * declared, defined, loaded and cleared with no further change. The pointers stay null until
 * load_vulkan_library and load_vulkan_instance_functions have filled them.
 */
#ifndef NCNN_VULKAN_LOADER_H
#define NCNN_VULKAN_LOADER_H

// Vulkan entry points, loaded at run time from the system loader library
// (libvulkan.so.1, or vulkan-1.dll under _WIN32); nothing links against it.

#include <vulkan/vulkan.h>

namespace ncnn {

// Resolved with a null instance before any instance exists. load_vulkan_library fails when either
// of these stays null.
#define NCNN_VK_GLOBAL_FUNCTIONS(X)          \
    X(vkCreateInstance)                      \
    X(vkEnumerateInstanceExtensionProperties)

// Required. load_vulkan_instance_functions logs each one that vkGetInstanceProcAddr cannot find
// and then returns -1.
#define NCNN_VK_INSTANCE_FUNCTIONS(X)            \
    X(vkDestroyInstance)                         \
    X(vkEnumeratePhysicalDevices)                \
    X(vkGetPhysicalDeviceProperties)             \
    X(vkGetPhysicalDeviceFeatures)               \
    X(vkGetPhysicalDeviceMemoryProperties)       \
    X(vkGetPhysicalDeviceFormatProperties)       \
    X(vkGetPhysicalDeviceQueueFamilyProperties)  \
    X(vkEnumerateDeviceExtensionProperties)      \
    X(vkCreateDevice)                            \
    X(vkGetDeviceProcAddr)

// Vulkan 1.1 instance functions; null on a 1.0 instance
#define NCNN_VK_INSTANCE_FUNCTIONS_1_1(X)       \
    X(vkGetPhysicalDeviceProperties2)           \
    X(vkGetPhysicalDeviceFeatures2)             \
    X(vkGetPhysicalDeviceMemoryProperties2)

// Device-level functions, resolved through vkGetInstanceProcAddr on the instance and not per
// device. Each is required like the instance table, so a single missing one also makes
// load_vulkan_instance_functions return -1.
#define NCNN_VK_DEVICE_FUNCTIONS(X)       \
    X(vkDestroyDevice)                    \
    X(vkGetDeviceQueue)                   \
    X(vkDeviceWaitIdle)                   \
    X(vkQueueSubmit)                      \
    X(vkCreateBuffer)                     \
    X(vkDestroyBuffer)                    \
    X(vkGetBufferMemoryRequirements)      \
    X(vkAllocateMemory)                   \
    X(vkFreeMemory)                       \
    X(vkBindBufferMemory)                 \
    X(vkCreateBufferView)                 \
    X(vkDestroyBufferView)                \
    X(vkMapMemory)                        \
    X(vkUnmapMemory)                      \
    X(vkFlushMappedMemoryRanges)          \
    X(vkInvalidateMappedMemoryRanges)     \
    X(vkCreateShaderModule)               \
    X(vkDestroyShaderModule)              \
    X(vkCreateDescriptorSetLayout)        \
    X(vkDestroyDescriptorSetLayout)       \
    X(vkCreatePipelineLayout)             \
    X(vkDestroyPipelineLayout)            \
    X(vkCreateComputePipelines)           \
    X(vkDestroyPipeline)                  \
    X(vkCreateDescriptorPool)             \
    X(vkDestroyDescriptorPool)            \
    X(vkResetDescriptorPool)              \
    X(vkAllocateDescriptorSets)           \
    X(vkUpdateDescriptorSets)             \
    X(vkCreateCommandPool)                \
    X(vkDestroyCommandPool)               \
    X(vkAllocateCommandBuffers)           \
    X(vkFreeCommandBuffers)               \
    X(vkBeginCommandBuffer)               \
    X(vkEndCommandBuffer)                 \
    X(vkResetCommandBuffer)               \
    X(vkCmdBindPipeline)                  \
    X(vkCmdBindDescriptorSets)            \
    X(vkCmdPushConstants)                 \
    X(vkCmdDispatch)                      \
    X(vkCmdCopyBuffer)                    \
    X(vkCmdFillBuffer)                    \
    X(vkCmdPipelineBarrier)               \
    X(vkCreateFence)                      \
    X(vkDestroyFence)                     \
    X(vkWaitForFences)                    \
    X(vkResetFences)

// Expanding each table with this X gives one pointer of the matching PFN_ type per name. For
// example, X(vkCreateFence) becomes extern PFN_vkCreateFence vkCreateFence;.
#define NCNN_VK_DECLARE(name) extern PFN_##name name;
NCNN_VK_GLOBAL_FUNCTIONS(NCNN_VK_DECLARE)
NCNN_VK_INSTANCE_FUNCTIONS(NCNN_VK_DECLARE)
NCNN_VK_INSTANCE_FUNCTIONS_1_1(NCNN_VK_DECLARE)
NCNN_VK_DEVICE_FUNCTIONS(NCNN_VK_DECLARE)
#undef NCNN_VK_DECLARE

extern PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
// may be null on a 1.0 loader
extern PFN_vkEnumerateInstanceVersion vkEnumerateInstanceVersion;

// Opens the loader library and resolves the global functions. 0 or -1.
int load_vulkan_library();
// Resolves the instance and device functions through vkGetInstanceProcAddr.
int load_vulkan_instance_functions(VkInstance instance);
// Clears every pointer and closes the library.
void unload_vulkan_library();

} // namespace ncnn

#endif // NCNN_VULKAN_LOADER_H
