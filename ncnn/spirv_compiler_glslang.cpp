// The SPIR-V compiler behind compile_spirv_module, on glslang. This is the
// only file that uses glslang.

#include "spirv_compiler.h"

#include <string.h>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

namespace ncnn {

namespace {

// ncnn's fused activation helpers, included as "vulkan_activation.comp":
// 0 none, 1 relu, 2 leakyrelu, 3 clip, 4 sigmoid, 5 mish, 6 hardswish.
const char kVulkanActivation[] = R"(
afp activation_afp(afp v, int activation_type, float activation_param_0, float activation_param_1)
{
    if (activation_type == 1)
    {
        v = max(v, afp(0.f));
    }
    if (activation_type == 2)
    {
        const afp slope = afp(activation_param_0);
        v = v < afp(0.f) ? v * slope : v;
    }
    if (activation_type == 3)
    {
        v = clamp(v, afp(activation_param_0), afp(activation_param_1));
    }
    if (activation_type == 4)
    {
        v = afp(1.f) / (afp(1.f) + exp(-v));
    }
    if (activation_type == 5)
    {
        v = v * tanh(log(exp(v) + afp(1.f)));
    }
    if (activation_type == 6)
    {
        v = v * clamp(v * afp(activation_param_0) + afp(activation_param_1), afp(0.f), afp(1.f));
    }
    return v;
}

afpvec4 activation_afpvec4(afpvec4 v, int activation_type, float activation_param_0, float activation_param_1)
{
    if (activation_type == 1)
    {
        v = max(v, afpvec4(0.f));
    }
    if (activation_type == 2)
    {
        const afp slope = afp(activation_param_0);
        v = mix(v, v * slope, lessThan(v, afpvec4(0.f)));
    }
    if (activation_type == 3)
    {
        v = clamp(v, afpvec4(activation_param_0), afpvec4(activation_param_1));
    }
    if (activation_type == 4)
    {
        v = afpvec4(1.f) / (afpvec4(1.f) + exp(-v));
    }
    if (activation_type == 5)
    {
        v = v * tanh(log(exp(v) + afpvec4(1.f)));
    }
    if (activation_type == 6)
    {
        v = v * clamp(v * afp(activation_param_0) + afp(activation_param_1), afpvec4(0.f), afpvec4(1.f));
    }
    return v;
}
)";

// Serves only "vulkan_activation.comp" from the embedded text. Any other quoted include name gets
// a null result, so that include fails.
class ActivationIncluder : public glslang::TShader::Includer
{
public:
    virtual IncludeResult* includeLocal(const char* headerName, const char* /*includerName*/, size_t /*inclusionDepth*/)
    {
        if (strcmp(headerName, "vulkan_activation.comp") != 0)
            return 0;
        // The length leaves out the array's trailing NUL. The text is static storage, so
        // releaseInclude deletes only the result object.
        return new IncludeResult(headerName, kVulkanActivation, sizeof(kVulkanActivation) - 1, 0);
    }

    virtual void releaseInclude(IncludeResult* result)
    {
        delete result;
    }
};

} // namespace

// glslang's process-wide setup must succeed before any compile. Returns 0 on success, -1
// otherwise.
int spirv_compiler_initialize()
{
    return glslang::InitializeProcess() ? 0 : -1;
}

void spirv_compiler_finalize()
{
    glslang::FinalizeProcess();
}

int spirv_compiler_compile(const std::vector<std::string>& parts, bool vulkan_1_1, std::vector<uint32_t>& spirv, std::string& log)
{
    // glslang receives pointers into parts plus explicit lengths. The parts are read as one source
    // without being joined, and they must stay alive until compilation ends.
    std::vector<const char*> strings(parts.size());
    std::vector<int> lengths(parts.size());
    for (size_t i = 0; i < parts.size(); i++)
    {
        strings[i] = parts[i].c_str();
        lengths[i] = (int)parts[i].size();
    }

    glslang::TShader shader(EShLangCompute);
    shader.setStringsWithLengths(strings.data(), lengths.data(), (int)strings.size());
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceGlsl, EShLangCompute, glslang::EShClientVulkan, 1);
    if (vulkan_1_1)
    {
        shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
    }
    else
    {
        shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    }

    ActivationIncluder includer;
    // Parses with glslang's default resource limits and no profile. The 100 is the default
    // version, used only when the text lacks #version. On failure the log joins the info log and
    // the debug log.
    if (!shader.parse(GetDefaultResources(), 100, ENoProfile, false, false, EShMsgDefault, includer))
    {
        log = std::string(shader.getInfoLog()) + shader.getInfoDebugLog();
        return -1;
    }

    // Even a single compute shader must be linked before its intermediate can be turned into
    // SPIR-V.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(EShMsgDefault))
    {
        log = std::string(program.getInfoLog()) + program.getInfoDebugLog();
        return -1;
    }

    const glslang::TIntermediate* intermediate = program.getIntermediate(EShLangCompute);
    if (!intermediate)
    {
        log = "no compute stage in the linked program";
        return -1;
    }

    std::vector<unsigned int> words;
    // GlslangToSpv emits unsigned int words, which are copied into the uint32_t output.
    glslang::GlslangToSpv(*intermediate, words);
    spirv.assign(words.begin(), words.end());
    return 0;
}

} // namespace ncnn
