#ifndef NCNN_SPIRV_MODULE_H
#define NCNN_SPIRV_MODULE_H

// Rewriting of SPIR-V compute modules before pipeline creation.

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace ncnn {

// Copy of the module with every LocalSize execution mode set to (x, y, z),
// and the SpecId 233/234/235 and WorkgroupSize built-in decorations dropped,
// so that the given local size wins whatever the shader declares.
// Returns 0, or -1 for a malformed module.
int patch_local_size(const uint32_t* spv_data, size_t spv_data_size, uint32_t x, uint32_t y, uint32_t z, std::vector<uint32_t>& patched);

} // namespace ncnn

#endif // NCNN_SPIRV_MODULE_H
