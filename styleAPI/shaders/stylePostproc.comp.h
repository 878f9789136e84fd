// Post-processing: writes a tile's network output into the result frame,
// undoing scale and offset, and blends the left and top seams.
// GLSL 450 compute shader, compiled at run time.
#pragma once

#include "ShaderText.h"

// Compute shader that writes one tile of network output back into a planar float frame. Each
// invocation reads three channel planes at (gx, gy) shifted by numExt into the tile, divides by
// scale, adds offset, and swaps red and blue when offset is positive. The target index adds
// offset_x and offset_y within an outw-wide frame. On tiles past the first column or row, pixels
// within crop_x or crop_y of the seam mix with the frame's existing values, the weight rising
// linearly from 0. Where the row ramp applies, it replaces the column one.
TAVELO_SHADER_TEXT(stylePostproc_comp_data, R"GLSL(#version 450

layout (constant_id = 0) const int bgr = 0;

layout (binding = 0) readonly buffer bottom_blob { sfp bottom_blob_data[]; };
layout (binding = 1) restrict buffer top_blob { float top_blob_data[]; };

layout (push_constant) uniform parameter
{
    int w;
    int h;
    int cstep;

    int outw;
    int outh;
    int outcstep;

    int offset_x;
    int gx_max;
    int offset_y;
    int gy_max;
    int crop_x;
    int crop_y;
    float scale;
    float offset;
    int tileX;
    int tileY;
    int numExt;
} p;

void main()
{
    int gx = int(gl_GlobalInvocationID.x);
    int gy = int(gl_GlobalInvocationID.y);

    if (gx >= p.gx_max || gy >= p.gy_max)
        return;

    bool isBGR = p.offset > 0.0;

    int i = (gy + p.numExt) * p.w + gx + p.numExt;
    float q0 = float(bottom_blob_data[i]) / p.scale + p.offset;
    float q1 = float(bottom_blob_data[i + p.cstep]) / p.scale + p.offset;
    float q2 = float(bottom_blob_data[i + 2 * p.cstep]) / p.scale + p.offset;
    vec3 v = vec3(isBGR ? q2 : q0, q1, isBGR ? q0 : q2);

    int t = (gy + p.offset_y) * p.outw + gx + p.offset_x;

    // ramp at the seams
    float mixWgt = 1.0;
    if (p.tileX > 0 && gx < p.crop_x)
        mixWgt = float(gx) / float(p.crop_x);
    if (p.tileY > 0 && gy < p.crop_y)
        mixWgt = float(gy) / float(p.crop_y);

    if (mixWgt < 1.0)
    {
        vec3 old = vec3(top_blob_data[t], top_blob_data[t + p.outcstep], top_blob_data[t + 2 * p.outcstep]);
        v = v * mixWgt + old * (1.0 - mixWgt);
    }

    top_blob_data[t] = v.r;
    top_blob_data[t + p.outcstep] = v.g;
    top_blob_data[t + 2 * p.outcstep] = v.b;
}
)GLSL")
