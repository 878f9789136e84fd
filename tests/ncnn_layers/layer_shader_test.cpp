// Layer shaders' SPIR-V as the options compile it.
#include "gpu_fixture.h"
#include "layer/shader_registry.h"
#include "layer/vulkan_util.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

// The capabilities a SPIR-V module declares.
std::vector<uint32_t> capabilities(const std::vector<uint32_t>& spirv)
{
    const uint32_t op_capability = 17;
    std::vector<uint32_t> caps;
    // Words 0 to 4 are the module header, so instructions start at index 5; each first word holds
    // the word count in its high 16 bits and the opcode in its low 16.
    for (size_t i = 5; i < spirv.size();)
    {
        const uint32_t words = spirv[i] >> 16;
        // OpCapability has a single operand, so only two-word instances carry a capability.
        if ((spirv[i] & 0xffff) == op_capability && words == 2)
            caps.push_back(spirv[i + 1]);
        // A zero word count would loop forever, so it steps one word instead.
        i += words ? words : 1;
    }
    return caps;
}

// Only these ten values count as subgroup capabilities; every other value returns false.
bool is_subgroup_capability(uint32_t cap)
{
    // GroupNonUniform .. GroupNonUniformQuad, SubgroupBallotKHR, SubgroupVoteKHR
    return (cap >= 61 && cap <= 68) || cap == 4423 || cap == 4431;
}

TEST_F(GpuFixture, LayerShaderSpirvFollowsTheOptionsOfEachCall)
{
    // the target is Vulkan 1.1 (SPIR-V 1.3) with subgroup operations or
    // cooperative matrices on, else Vulkan 1.0 (SPIR-V 1.0); word 1 is the version
    ncnn::Option on = opt;
    on.use_subgroup_ops = true;
    on.use_cooperative_matrix = true;
    ncnn::Option off = opt;
    off.use_subgroup_ops = false;
    off.use_cooperative_matrix = false;
    for (const char* name : {"padding", "binaryop_vec4_texel"})
    {
        std::vector<uint32_t> with, without;
        ASSERT_EQ(ncnn::layer_shader_spirv(vkdev, name, on, with), 0) << name;
        ASSERT_EQ(ncnn::layer_shader_spirv(vkdev, name, off, without), 0) << name;
        EXPECT_EQ(with[1], 0x00010300u) << name;
        EXPECT_EQ(without[1], 0x00010000u) << name;
    }
}

TEST_F(GpuFixture, PaddingPoolingInterpAndBinaryOpShadersUseNoSubgroupOperations)
{
    ncnn::Option off = opt;
    off.use_subgroup_ops = false;
    for (int i = 0; i < ncnn::layer_shader_count(); i++)
    {
        const std::string name = ncnn::layer_shader(i).name;
        // rfind from position 0 tests a prefix, so every shader whose name starts with one of the
        // four words is checked and the rest are skipped.
        if (name.rfind("padding", 0) != 0 && name.rfind("pooling", 0) != 0 && name.rfind("interp", 0) != 0 && name.rfind("binaryop", 0) != 0)
            continue;
        std::vector<uint32_t> spirv;
        // Compiled with subgroup operations off, so no subgroup capability may appear.
        ASSERT_EQ(ncnn::layer_shader_spirv(vkdev, name.c_str(), off, spirv), 0) << name;
        for (uint32_t cap : capabilities(spirv))
            EXPECT_FALSE(is_subgroup_capability(cap)) << name << " declares capability " << cap;
    }
}

} // namespace
