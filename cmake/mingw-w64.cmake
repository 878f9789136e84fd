# Cross build for Windows x86-64 with Debian's mingw-w64 (posix thread model). The
# shaders' SPIR-V comes from a native build of this tree, which builds it first:
#   cmake -S . -B build -G Ninja && cmake --build build --target tavelo_spirv_table_file
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DTAVELO_SPIRV_TABLE=build/spirv/spirv_table.cpp
# The build type is Release (the deliverable, without debug information) unless
# CMAKE_BUILD_TYPE says otherwise, e.g. Debug.
# Executables built for the target run under wine at build time (generators)
# and in the Windows tests.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type")

set(TAVELO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVELO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVELO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVELO_MINGW_PREFIX}-windres)
set(CMAKE_ASM_COMPILER ${TAVELO_MINGW_PREFIX}-gcc-posix)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVELO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: the results depend only on system DLLs (and the Vulkan
# loader, which is opened at run time).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Vulkan headers: the build machine's, through a private include directory.
set(VulkanHeaders_DIR ${CMAKE_CURRENT_LIST_DIR}/windows)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/windows/run-wine")

set(CMAKE_CXX_FLAGS_INIT "-include ${CMAKE_CURRENT_LIST_DIR}/windows/pthread_exit_noreturn.h")
