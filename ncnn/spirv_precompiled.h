#ifndef NCNN_SPIRV_PRECOMPILED_H
#define NCNN_SPIRV_PRECOMPILED_H

// SPIR-V modules compiled ahead of time, for a build without a GLSL compiler.
// A module is found by the shader text that compile_spirv_module prepares,
// reduced to what decides the module: line ends, device facts (ncnn_*
// macros) and extension lines are left out, so modules compiled on the build
// machine serve any device.

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace ncnn {

struct PrecompiledSpirv
{
    uint64_t key_hash;
    uint32_t key_size;
    const uint32_t* words;
    uint32_t word_count;
};

// Defined by the generated table of the build.
extern const PrecompiledSpirv precompiled_spirv_modules[];
extern const int precompiled_spirv_module_count;

// The lookup key of the parts handed to spirv_compiler_compile.
std::string precompiled_spirv_key(const std::vector<std::string>& parts, bool vulkan_1_1);

uint64_t precompiled_spirv_hash(const std::string& key);

} // namespace ncnn

#endif // NCNN_SPIRV_PRECOMPILED_H
