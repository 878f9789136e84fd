/*
 * Reads SPIR-V compute modules word by word, without a full parser. Both public functions walk the
 * module through for_each_instruction, which checks the header and each instruction's length
 * before handing the instruction on. resolve_shader_info fills id-keyed maps in a single pass,
 * then resolves each bound variable through its pointer and array types to a descriptor kind.
 * patch_local_size takes two passes: the first finds spec-constant composites, the second copies
 * the module while rewriting the local size.
 */
#include "spirv_module.h"

#include "gpu.h"

#include <string.h>

#include <map>
#include <string>

namespace ncnn {

namespace {

// The standard SPIR-V magic number, which must be the first word of the five-word header.
const uint32_t kMagic = 0x07230203;

enum Op
{
    OpName = 5,
    OpMemberName = 6,
    OpExecutionMode = 16,
    OpTypeImage = 25,
    OpTypeSampledImage = 27,
    OpTypeArray = 28,
    OpTypeRuntimeArray = 29,
    OpTypeStruct = 30,
    OpTypePointer = 32,
    OpSpecConstantComposite = 51,
    OpVariable = 59,
    OpDecorate = 71,
    OpExecutionModeId = 331,
};

enum Decoration
{
    DecorationSpecId = 1,
    DecorationBufferBlock = 3,
    DecorationBuiltIn = 11,
    DecorationBinding = 33,
};

const uint32_t kBuiltInWorkgroupSize = 25;
const uint32_t kExecutionModeLocalSize = 17;
const uint32_t kExecutionModeLocalSizeId = 38;
const uint32_t kStorageClassUniform = 2;
const uint32_t kStorageClassStorageBuffer = 12;
const uint32_t kDimBuffer = 5;

// Walks the instructions; f(words, count) for each. -1 when malformed.
template<typename F>
int for_each_instruction(const uint32_t* spv, size_t size, F f)
{
    // The header is five words (20 bytes), and every instruction is a whole number of 32-bit
    // words.
    if (!spv || size < 20 || size % 4 != 0 || spv[0] != kMagic)
    {
        NCNN_LOGE("invalid spir-v module (%zu bytes)", size);
        return -1;
    }
    const size_t word_count = size / 4;
    size_t i = 5;
    while (i < word_count)
    {
        // The high 16 bits of an instruction's first word hold its word count; the low 16 hold the
        // opcode.
        const uint32_t count = spv[i] >> 16;
        // A zero count would loop forever, and an oversized one would read past the buffer.
        if (count == 0 || i + count > word_count)
        {
            NCNN_LOGE("invalid spir-v instruction at word %zu", i);
            return -1;
        }
        f(spv + i, count);
        i += count;
    }
    return 0;
}

// Bounds the read to the operand words, so a name with no NUL terminator cannot run past the
// instruction.
std::string literal_string(const uint32_t* words, uint32_t count)
{
    const char* s = (const char*)words;
    return std::string(s, strnlen(s, count * 4));
}

} // namespace

int resolve_shader_info(const uint32_t* spv_data, size_t spv_data_size, ShaderInfo& shader_info)
{
    memset(&shader_info, 0, sizeof(shader_info));

    // Types, decorations and variables can appear in any order, so facts are collected first and
    // joined only after the whole module has been read.
    std::map<uint32_t, uint32_t> binding_of;   // variable -> binding
    std::map<uint32_t, bool> buffer_block;     // struct decorated BufferBlock
    std::map<uint32_t, uint32_t> pointer_class; // pointer type -> storage class
    std::map<uint32_t, uint32_t> pointee;       // pointer type -> pointee
    std::map<uint32_t, uint32_t> element;       // array type -> element type
    std::map<uint32_t, uint32_t> type_opcode;   // type -> opcode
    std::map<uint32_t, uint32_t> image_of;      // sampled image type -> image type
    std::map<uint32_t, bool> texel_buffer;      // image type: Dim Buffer, Sampled 1
    std::map<uint32_t, uint32_t> variable_type; // variable -> pointer type
    std::map<uint32_t, int> member_names;       // struct type -> OpMemberName count
    uint32_t parameter_type = 0;
    bool parameter_found = false;
    int specialization_count = 0;

    int ret = for_each_instruction(spv_data, spv_data_size, [&](const uint32_t* w, uint32_t count) {
        const uint32_t op = w[0] & 0xffff;
        if (op == OpName && count >= 3 && !parameter_found)
        {
            // Only the first id named "parameter" is taken; its OpMemberName count later becomes
            // push_constant_count.
            if (literal_string(w + 2, count - 2) == "parameter")
            {
                parameter_type = w[1];
                parameter_found = true;
            }
        }
        else if (op == OpMemberName && count >= 3)
        {
            member_names[w[1]]++;
        }
        else if (op == OpDecorate && count >= 3)
        {
            if (w[2] == DecorationBinding && count >= 4)
                binding_of[w[1]] = w[3];
            else if (w[2] == DecorationBufferBlock)
                buffer_block[w[1]] = true;
            else if (w[2] == DecorationSpecId)
                specialization_count++;
        }
        else if ((op == OpTypeImage || op == OpTypeSampledImage || op == OpTypeStruct) && count >= 2)
        {
            type_opcode[w[1]] = op;
            if (op == OpTypeSampledImage && count >= 3)
                image_of[w[1]] = w[2];
            // For OpTypeImage, w[3] is Dim and w[7] is Sampled; Dim Buffer with Sampled 1 marks a
            // uniform texel buffer.
            if (op == OpTypeImage && count >= 9 && w[3] == kDimBuffer && w[7] == 1)
                texel_buffer[w[1]] = true;
        }
        else if ((op == OpTypeArray || op == OpTypeRuntimeArray) && count >= 3)
        {
            type_opcode[w[1]] = op;
            element[w[1]] = w[2];
        }
        else if (op == OpTypePointer && count >= 4)
        {
            pointer_class[w[1]] = w[2];
            pointee[w[1]] = w[3];
        }
        else if (op == OpVariable && count >= 4)
        {
            // OpVariable has the result type in w[1] and the result id in w[2].
            variable_type[w[2]] = w[1];
        }
    });
    if (ret != 0)
        return -1;

    int binding_count = 0;
    for (std::map<uint32_t, uint32_t>::const_iterator it = binding_of.begin(); it != binding_of.end(); ++it)
    {
        const uint32_t binding = it->second;
        // Bindings of 16 or more are rejected before they index binding_types.
        if (binding >= 16)
        {
            NCNN_LOGE("too many binding %u", binding);
            return -1;
        }
        // binding_count is the highest binding plus one, so bindings 0 and 3 give 4. Any gap keeps
        // kind 0 from the memset.
        if ((int)binding + 1 > binding_count)
            binding_count = (int)binding + 1;

        const uint32_t ptr = variable_type[it->first];
        const uint32_t storage = pointer_class.count(ptr) ? pointer_class[ptr] : 0;
        uint32_t type = pointee.count(ptr) ? pointee[ptr] : 0;
        // Strips up to eight levels of array or runtime-array types so that an array of images is
        // classified by its element type.
        for (int depth = 0; depth < 8 && element.count(type); depth++)
            type = element[type];

        const uint32_t image = image_of.count(type) ? image_of[type] : type;
        int kind = 0;
        // Kind 1 is a storage buffer, found either by the StorageBuffer class or by the Uniform
        // class with a BufferBlock struct. Kind 4 is a texel buffer, kind 2 a storage image and
        // kind 3 a sampled image. The texel test runs first because a texel buffer is also an
        // OpTypeImage.
        if (storage == kStorageClassStorageBuffer || (storage == kStorageClassUniform && buffer_block.count(type)))
            kind = 1;
        else if (texel_buffer.count(image))
            kind = 4;
        else if (type_opcode.count(type) && type_opcode[type] == OpTypeImage)
            kind = 2;
        else if (type_opcode.count(type) && type_opcode[type] == OpTypeSampledImage)
            kind = 3;
        else
        {
            NCNN_LOGE("unsupported descriptor type at binding %u", binding);
            return -1;
        }
        shader_info.binding_types[binding] = kind;
    }

    shader_info.specialization_count = specialization_count;
    shader_info.binding_count = binding_count;
    shader_info.push_constant_count = parameter_found ? member_names[parameter_type] : 0;
    return 0;
}

int patch_local_size(const uint32_t* spv_data, size_t spv_data_size, uint32_t x, uint32_t y, uint32_t z, std::vector<uint32_t>& patched)
{
    patched.clear();
    // Copies the five header words; a shorter input is rejected by the walk below.
    if (spv_data && spv_data_size >= 20)
        patched.assign(spv_data, spv_data + 5);

    // a WorkgroupSize made of specialization constants stays: its constants
    // 233/234/235 are given the local size at pipeline creation
    std::map<uint32_t, bool> spec_composites;
    int ret = for_each_instruction(spv_data, spv_data_size, [&](const uint32_t* w, uint32_t count) {
        if ((w[0] & 0xffff) == OpSpecConstantComposite && count >= 3)
            spec_composites[w[2]] = true;
    });
    if (ret != 0)
        return -1;

    ret = for_each_instruction(spv_data, spv_data_size, [&](const uint32_t* w, uint32_t count) {
        const uint32_t op = w[0] & 0xffff;
        // Drops the BuiltIn WorkgroupSize decoration when it is not on a spec-constant composite,
        // because that decoration would override the LocalSize mode written below.
        if (op == OpDecorate && count >= 4 && w[2] == DecorationBuiltIn && w[3] == kBuiltInWorkgroupSize && !spec_composites.count(w[1]))
            return;
        const size_t at = patched.size();
        patched.insert(patched.end(), w, w + count);
        // Both forms are six words: opcode, entry point, mode and three sizes. LocalSizeId carries
        // ids, so it is rewritten to LocalSize with literal x, y and z.
        if ((op == OpExecutionMode && count == 6 && w[2] == kExecutionModeLocalSize)
                || (op == OpExecutionModeId && count == 6 && w[2] == kExecutionModeLocalSizeId))
        {
            patched[at] = (6u << 16) | OpExecutionMode;
            patched[at + 2] = kExecutionModeLocalSize;
            patched[at + 3] = x;
            patched[at + 4] = y;
            patched[at + 5] = z;
        }
    });
    if (ret != 0)
    {
        // The output is emptied on failure, so a half-copied module is never returned.
        patched.clear();
        return -1;
    }
    return 0;
}

} // namespace ncnn
