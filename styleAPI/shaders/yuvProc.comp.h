// Luma/chroma blend of the stylised frame with the source frame.
// GLSL 450 compute shader, compiled at run time.
#pragma once

#include "ShaderText.h"

// Blends a stylised frame with its source frame, one pixel per invocation, mixing the two in YUV
// space. Each invocation reads its pixel's red, green and blue at the same offset in three planes
// cstep samples apart, from both input buffers. Invocations outside w by h return at once. When
// lumaRatio and chromaRatio add up to more than zero, Y is mixed by lumaRatio and U and V by
// chromaRatio before the result goes back to RGB. For example, with lumaRatio 1 and chromaRatio 0
// the output has the source's brightness and the stylised frame's colour. Each invocation reads
// its three indices before writing only those same three, so the output can share storage with the
// stylised frame.
TAVELO_SHADER_TEXT(yuvProc_comp_data, R"GLSL(#version 450

layout (constant_id = 0) const int bgr = 0;

// Mixes the stylised frame with the source frame in YUV space: the source's
// luma and chroma come through by their own weights. The three buffers are
// planar RGB images of one size and channel step.

// stylised frame
layout (binding = 0) readonly buffer style_blob { float style_blob_data[]; };

// source frame
layout (binding = 1) readonly buffer src_blob { float src_blob_data[]; };

// blended frame; may alias style_blob
layout (binding = 2) writeonly buffer out_blob { float out_blob_data[]; };

layout (push_constant) uniform parameter
{
    int w;
    int h;
    int cstep;
    float lumaRatio;
    float chromaRatio;
} p;

// U and V centred on 0.5
vec3 ConvertRGBToYUV(vec3 rgb)
{
    float y = 0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b;
    float u = 0.564 * (rgb.b - y) + 0.5;
    float v = 0.713 * (rgb.r - y) + 0.5;

    return vec3(y, u, v);
}

// inverse of ConvertRGBToYUV
vec3 ConvertYUVToRGB(vec3 yuv)
{
    float r = 1.403 * (yuv.z - 0.5) + yuv.x;
    float g = -0.714 * (yuv.z - 0.5) - 0.344 * (yuv.y - 0.5) + yuv.x;
    float b = 1.773 * (yuv.y - 0.5) + yuv.x;

    return vec3(r, g, b);
}

void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    int gy = int(gl_GlobalInvocationID.y);

    if (gx >= p.w || gy >= p.h)
        return;

    int i1 = gy * p.w + gx;
    int i2 = i1 + p.cstep;
    int i3 = i2 + p.cstep;

    float r0 = src_blob_data[i1];
    float g0 = src_blob_data[i2];
    float b0 = src_blob_data[i3];

    float r1 = style_blob_data[i1];
    float g1 = style_blob_data[i2];
    float b1 = style_blob_data[i3];

    // with both weights 0 the stylised pixel is kept
    vec3 rgb = vec3(r1, g1, b1);

    if (p.lumaRatio + p.chromaRatio > 0.0)
    {
        vec3 yuv0 = ConvertRGBToYUV(vec3(r0, g0, b0));
        vec3 yuv1 = ConvertRGBToYUV(vec3(r1, g1, b1));

        float y = yuv0.x * p.lumaRatio + (1.0 - p.lumaRatio) * yuv1.x;
        float u = yuv0.y * p.chromaRatio + (1.0 - p.chromaRatio) * yuv1.y;
        float v = yuv0.z * p.chromaRatio + (1.0 - p.chromaRatio) * yuv1.z;

        rgb = ConvertYUVToRGB(vec3(y, u, v));
    }

    out_blob_data[i1] = rgb.r;
    out_blob_data[i2] = rgb.g;
    out_blob_data[i3] = rgb.b;
}
)GLSL")
