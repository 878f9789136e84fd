# Vulkan::Headers for the Windows cross build: the build machine's Vulkan and
# video-codec headers exposed through a private include directory of symlinks
# (the host's /usr/include itself must not reach the mingw compiler).
if(TARGET Vulkan::Headers)
  return()
endif()

set(_vk_include ${CMAKE_BINARY_DIR}/vulkan-headers/include)
foreach(_dir vulkan vk_video)
  if(NOT EXISTS /usr/include/${_dir})
    set(VulkanHeaders_FOUND FALSE)
    set(VulkanHeaders_NOT_FOUND_MESSAGE "/usr/include/${_dir} is missing (install libvulkan-dev)")
    return()
  endif()
  if(NOT EXISTS ${_vk_include}/${_dir})
    file(MAKE_DIRECTORY ${_vk_include})
    file(CREATE_LINK /usr/include/${_dir} ${_vk_include}/${_dir} SYMBOLIC)
  endif()
endforeach()

add_library(Vulkan::Headers INTERFACE IMPORTED)
set_target_properties(Vulkan::Headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_vk_include})
set(VulkanHeaders_FOUND TRUE)
