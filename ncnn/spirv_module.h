#ifndef NCNN_SPIRV_MODULE_H
#define NCNN_SPIRV_MODULE_H

// Rewriting of SPIR-V compute modules before pipeline creation.

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace ncnn {

// Copy of the module with every LocalSize execution mode set to (x, y, z)
// and a WorkgroupSize built-in of plain constants undecorated, so that the
// given local size wins whatever the shader declares. A WorkgroupSize of
// specialization constants (local_size_x_id = 233 etc.) is kept; the caller
// specializes constants 233/234/235 to (x, y, z), which keeps gl_WorkGroupSize
// equal to the real local size.
// Returns 0, or -1 for a malformed module.
int patch_local_size(const uint32_t* spv_data, size_t spv_data_size, uint32_t x, uint32_t y, uint32_t z, std::vector<uint32_t>& patched);

} // namespace ncnn

#endif // NCNN_SPIRV_MODULE_H
