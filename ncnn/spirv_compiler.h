#ifndef NCNN_SPIRV_COMPILER_H
#define NCNN_SPIRV_COMPILER_H

// The GLSL front end behind compile_spirv_module. This build uses glslang; a
// build without it provides these three functions another way (for example
// a lookup of precompiled modules).

#include <stdint.h>

#include <string>
#include <vector>

namespace ncnn {

// Process-wide set-up and tear-down, paired with the GPU instance.
int spirv_compiler_initialize();
void spirv_compiler_finalize();

// Compiles the concatenation of parts as one compute shader. Targets Vulkan
// 1.1 / SPIR-V 1.3 when vulkan_1_1, else Vulkan 1.0 / SPIR-V 1.0. Returns 0,
// or -1 with the compiler's messages in log.
int spirv_compiler_compile(const std::vector<std::string>& parts, bool vulkan_1_1, std::vector<uint32_t>& spirv, std::string& log);

} // namespace ncnn

#endif // NCNN_SPIRV_COMPILER_H
