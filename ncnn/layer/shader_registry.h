#ifndef NCNN_LAYER_SHADER_REGISTRY_H
#define NCNN_LAYER_SHADER_REGISTRY_H

// Every GLSL compute shader of the built-in layers, by name. The texts are
// compile-time constants, so a build step can turn each into SPIR-V ahead of time.

namespace ncnn {

struct LayerShader
{
    const char* name;
    const char* text;
};

int layer_shader_count();
const LayerShader& layer_shader(int index);

// Text of the named shader, or null.
const char* layer_shader_text(const char* name);

} // namespace ncnn

#endif // NCNN_LAYER_SHADER_REGISTRY_H
