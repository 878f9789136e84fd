// The SPIR-V compiler behind compile_spirv_module for a build without glslang:
// it looks the prepared text up among the modules compiled at build time.

#include "platform.h"
#include "spirv_compiler.h"
#include "spirv_precompiled.h"

namespace ncnn {

int spirv_compiler_initialize()
{
    return 0;
}

void spirv_compiler_finalize()
{
}

int spirv_compiler_compile(const std::vector<std::string>& parts, bool vulkan_1_1, std::vector<uint32_t>& spirv, std::string& log)
{
    spirv.clear();
    const std::string key = precompiled_spirv_key(parts, vulkan_1_1);
    const uint64_t hash = precompiled_spirv_hash(key);
    for (int i = 0; i < precompiled_spirv_module_count; i++)
    {
        const PrecompiledSpirv& m = precompiled_spirv_modules[i];
        if (m.key_hash == hash && m.key_size == key.size())
        {
            spirv.assign(m.words, m.words + m.word_count);
            return 0;
        }
    }
    log = "no precompiled SPIR-V module for this shader text and option set";
    return -1;
}

} // namespace ncnn
