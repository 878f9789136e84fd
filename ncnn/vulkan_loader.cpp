/*
 * Defines one null function pointer for each listed Vulkan entry point and fills them in two
 * stages. load_vulkan_library opens the system loader and resolves the global functions with a
 * null instance. load_vulkan_instance_functions then resolves the instance and device functions
 * for a created instance, so the library must be loaded first. unload_vulkan_library clears every
 * pointer before closing the library, and each failure in load_vulkan_library calls it, so a
 * failed load leaves all pointers null.
 */
#include "vulkan_loader.h"

#include "platform.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace ncnn {

#define NCNN_VK_DEFINE(name) PFN_##name name = 0;
NCNN_VK_GLOBAL_FUNCTIONS(NCNN_VK_DEFINE)
NCNN_VK_INSTANCE_FUNCTIONS(NCNN_VK_DEFINE)
NCNN_VK_INSTANCE_FUNCTIONS_1_1(NCNN_VK_DEFINE)
NCNN_VK_DEVICE_FUNCTIONS(NCNN_VK_DEFINE)
#undef NCNN_VK_DEFINE

PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = 0;
PFN_vkEnumerateInstanceVersion vkEnumerateInstanceVersion = 0;

#ifdef _WIN32
static HMODULE g_library = 0;

static void* library_symbol(const char* name)
{
    return (void*)GetProcAddress(g_library, name);
}
#else
static void* g_library = 0;

static void* library_symbol(const char* name)
{
    return dlsym(g_library, name);
}
#endif

int load_vulkan_library()
{
    // An open library makes this a no-op that returns 0 and keeps the pointers already resolved.
    if (g_library)
        return 0;

#ifdef _WIN32
    g_library = LoadLibraryA("vulkan-1.dll");
    if (!g_library)
    {
        NCNN_LOGE("could not load vulkan-1.dll");
        return -1;
    }
#else
    g_library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!g_library)
        g_library = dlopen("libvulkan.so", RTLD_NOW | RTLD_LOCAL);
    if (!g_library)
    {
        NCNN_LOGE("could not load libvulkan.so.1: %s", dlerror());
        return -1;
    }
#endif

    vkGetInstanceProcAddr = (PFN_vkGetInstanceProcAddr)library_symbol("vkGetInstanceProcAddr");
    if (!vkGetInstanceProcAddr)
    {
        NCNN_LOGE("vulkan loader has no vkGetInstanceProcAddr");
        unload_vulkan_library();
        return -1;
    }

// Global functions are resolved with a null instance. vkEnumerateInstanceVersion may come back
// null, and only the two global functions are checked.
#define NCNN_VK_LOAD_GLOBAL(name) name = (PFN_##name)vkGetInstanceProcAddr(0, #name);
    NCNN_VK_GLOBAL_FUNCTIONS(NCNN_VK_LOAD_GLOBAL)
#undef NCNN_VK_LOAD_GLOBAL
    vkEnumerateInstanceVersion = (PFN_vkEnumerateInstanceVersion)vkGetInstanceProcAddr(0, "vkEnumerateInstanceVersion");

    if (!vkCreateInstance || !vkEnumerateInstanceExtensionProperties)
    {
        NCNN_LOGE("vulkan loader lacks global functions");
        unload_vulkan_library();
        return -1;
    }
    return 0;
}

int load_vulkan_instance_functions(VkInstance instance)
{
    int missing = 0;
// Each missing required function is logged and counted instead of stopping, so one call reports
// all of them. Device functions are also fetched through the instance.
#define NCNN_VK_LOAD_INSTANCE(name)                                     \
    name = (PFN_##name)vkGetInstanceProcAddr(instance, #name);          \
    if (!name)                                                          \
    {                                                                   \
        NCNN_LOGE("vulkan function %s not found", #name);               \
        missing++;                                                      \
    }
    NCNN_VK_INSTANCE_FUNCTIONS(NCNN_VK_LOAD_INSTANCE)
    NCNN_VK_DEVICE_FUNCTIONS(NCNN_VK_LOAD_INSTANCE)
#undef NCNN_VK_LOAD_INSTANCE
#define NCNN_VK_LOAD_OPTIONAL(name) name = (PFN_##name)vkGetInstanceProcAddr(instance, #name);
    NCNN_VK_INSTANCE_FUNCTIONS_1_1(NCNN_VK_LOAD_OPTIONAL)
#undef NCNN_VK_LOAD_OPTIONAL
    return missing ? -1 : 0;
}

void unload_vulkan_library()
{
#define NCNN_VK_CLEAR(name) name = 0;
    NCNN_VK_GLOBAL_FUNCTIONS(NCNN_VK_CLEAR)
    NCNN_VK_INSTANCE_FUNCTIONS(NCNN_VK_CLEAR)
    NCNN_VK_INSTANCE_FUNCTIONS_1_1(NCNN_VK_CLEAR)
    NCNN_VK_DEVICE_FUNCTIONS(NCNN_VK_CLEAR)
#undef NCNN_VK_CLEAR
    vkGetInstanceProcAddr = 0;
    vkEnumerateInstanceVersion = 0;

    // The pointers are cleared even when no library was open.
    if (!g_library)
        return;
#ifdef _WIN32
    FreeLibrary(g_library);
#else
    dlclose(g_library);
#endif
    g_library = 0;
}

} // namespace ncnn
