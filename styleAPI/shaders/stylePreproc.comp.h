// Pre-processing: cuts one tile, border included, out of the planar frame into
// the network input layout, with a value offset and scale.
// GLSL 450 compute shader, compiled at run time.
#pragma once

#include "ShaderText.h"

// Compute shader that fills one network input tile of outw x outh from a planar source of w x h.
// Each invocation maps its position to source (gx + crop_x - pad_left, gy + crop_y - pad_top),
// clamped so that padding repeats edge pixels. It reads three planes cstep apart, reverses their
// order when offset is positive, then subtracts offset and multiplies by scale. The output
// switches to 16-bit storage when NCNN_fp16_storage is set, and the input to 8-bit when
// NCNN_int8_storage is set.
TAVELO_SHADER_TEXT(stylePreproc_comp_data, R"GLSL(#version 450

#if NCNN_fp16_storage
#extension GL_EXT_shader_16bit_storage: require
#define sfp float16_t
#else
#define sfp float
#endif

#if NCNN_int8_storage
#extension GL_EXT_shader_8bit_storage: require
#define stype uint8_t
#define ld(i) float(uint(bottom_blob_data[i]))
#else
#define stype float
#define ld(i) bottom_blob_data[i]
#endif

layout (constant_id = 0) const int bgr = 0;

layout (binding = 0) readonly buffer bottom_blob { stype bottom_blob_data[]; };
layout (binding = 1) writeonly buffer top_blob { sfp top_blob_data[]; };

layout (push_constant) uniform parameter
{
    int w;
    int h;
    int cstep;

    int outw;
    int outh;
    int outcstep;

    int pad_top;
    int pad_left;

    int crop_x;
    int crop_y;

    float scale;
    float offset;
} p;

void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    int gy = int(gl_GlobalInvocationID.y);

    if (gx >= p.outw || gy >= p.outh)
        return;

    // clamp to source: edges repeat
    int x = clamp(gx + p.crop_x - p.pad_left, 0, p.w - 1);
    int y = clamp(gy + p.crop_y - p.pad_top, 0, p.h - 1);

    int i = y * p.w + x;
    vec3 v = vec3(ld(i), ld(i + p.cstep), ld(i + 2 * p.cstep));

    if (p.offset > 0.0)
        v = v.zyx;
    v = (v - p.offset) * p.scale;

    int t = gy * p.outw + gx;
    top_blob_data[t] = sfp(v.r);
    top_blob_data[t + p.outcstep] = sfp(v.g);
    top_blob_data[t + 2 * p.outcstep] = sfp(v.b);
}
)GLSL")
