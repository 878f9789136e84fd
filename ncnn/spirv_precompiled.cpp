/*
 * Builds the lookup key for a precompiled SPIR-V module and hashes it by xor-then-multiply on each
 * byte. The key opens with the Vulkan version line, skips part 1 entirely, strips carriage
 * returns, and drops each part-2 line that starts with "#define ncnn_".
 */
#include "spirv_precompiled.h"

namespace ncnn {

namespace {

void append_without_cr(std::string& out, const std::string& text)
{
    for (size_t i = 0; i < text.size(); i++)
    {
        if (text[i] != '\r')
            out += text[i];
    }
}

} // namespace

// parts: version line, extension lines, macro definitions, shader body.
std::string precompiled_spirv_key(const std::vector<std::string>& parts, bool vulkan_1_1)
{
    std::string key = vulkan_1_1 ? "vulkan 1.1\n" : "vulkan 1.0\n";
    for (size_t p = 0; p < parts.size(); p++)
    {
        if (p == 1)
            continue;
        if (p != 2)
        {
            append_without_cr(key, parts[p]);
            continue;
        }
        const std::string& defines = parts[p];
        size_t start = 0;
        while (start < defines.size())
        {
            size_t end = defines.find('\n', start);
            // end lands one past the newline, so each kept line keeps its own newline; a last line
            // without one runs to the end of the string.
            end = end == std::string::npos ? defines.size() : end + 1;
            // compare clamps the count to what is left, so a last line shorter than 13 characters
            // compares unequal and is kept.
            if (defines.compare(start, 13, "#define ncnn_") != 0)
                append_without_cr(key, defines.substr(start, end - start));
            start = end;
        }
    }
    return key;
}

uint64_t precompiled_spirv_hash(const std::string& key)
{
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < key.size(); i++)
    {
        h ^= (unsigned char)key[i];
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace ncnn
