// CPU model of the five embedded networks as this build generates them (synthetic
// weights, tools/make_weights). Tests compare the GPU networks, and the engine's
// frames, against it.
//
// Tensors are planar, as ncnn holds them: channel c, row y, column x. Every function
// takes what the network's input blob receives and returns what its output blob
// holds. L(v) = v > 0 ? v : 0.2 v, R(v) = max(v, 0).
//
// Cartoon generator (wbCart, input "input", output
// "generator/Conv_9/Conv2D_raw_output___4:0"), per pixel, for an input i of 3
// channels whose width and height are multiples of 4:
//     n[k] = sign * (L(scale[k] * L(i[source[k]] + 32)) - 32 * scale[k])
// that is n[k] = sign * scale[k] * i[source[k]] whenever i[source[k]] > -32.
//   - macOS weights: source {1, 2, 0}, scale {1, 0.5, 0.25}, sign +1:
//     n = (i1, 0.5 i2, 0.25 i0).
//   - Windows weights: source {0, 1, 2}, scale {0.25, 0.5, 1}, sign -1:
//     n = (-0.25 i0, -0.5 i1, -i2).
//   The engine feeds i = (v - 0.5) x gain with red and blue exchanged and maps
//   n / gain + 0.5 back, exchanging again; with the macOS weights a pixel (r, g, b)
//   becomes (0.25 (b - 0.5) + 0.5, 0.5 (r - 0.5) + 0.5, g).
//
// Encoder (vggR3, "vggIn" -> "vggOut"), for an input x of 3 channels whose width and
// height are multiples of 4: 256 channels of a quarter of the width and height.
//     e[k] = 255 x[2-k] + bias[k],  bias = (-103.939, -116.779, -123.68)
//     f[k] = max over the 4 x 4 input block of R(e[k] + 1024)   (k < 3)
//     f[3] = 1024, f[4..255] = 0.
//
// Transform matrices (mtxTmR3, "cf", "sf" -> "cm", "sm", "tx"):
//     cm[k] = mean of cf[k] over all positions, sm[k] the same of sf (256 values);
//     tx = S x C (32 x 32), S the identity with rows 0 and 1 exchanged, C the
//     identity with rows 1 and 2 exchanged: tx[0][2] = tx[1][0] = tx[2][1] = 1 and
//     tx[k][k] = 1 for k >= 3, everything else 0. The values of cf and sf beyond
//     their means do not matter.
//
// Feature transform (mtxR3, "cf", "cm", "sm", "tx" -> "mtxOut", the shape of "cf"):
//     out[k] = sum over j < 3 of tx[k][j] (cf[j] - cm[j]) + sm[k]   (k < 3)
//     out[k] = sm[k]                                                (k >= 3)
//
// Decoder (decR3, "decIn" -> "decOut"): 3 channels at four times the width and
// height; output pixel (x, y) reads input position (x / 4, y / 4):
//     out[j] = h R(d[2-j]) - h R(d[3]) - bias[2-j] / 255,   h = 1/255 in half precision.
//
// The style chain (encoder of tile, content and style square, transform matrices,
// feature transform, decoder) therefore gives, with B the 4 x 4 block maximum of the
// tile's channel and C, S the means of the block maxima of the content and the style
// square (all in input units, while every lifted value stays positive):
//     red   = B(green) - C(green) + S(red)
//     green = B(blue)  - C(blue)  + S(green)
//     blue  = B(red)   - C(red)   + S(blue)
// up to the rounding of h (below 1e-5 of the values). The engine feeds x = v x gain
// and divides by gain, so gain cancels.
#pragma once

#include <cstddef>
#include <vector>

namespace netmodel {

struct Planar {
    int w = 0, h = 0, c = 0;
    std::vector<float> data;  // (c * h + y) * w + x

    Planar() = default;
    Planar(int w, int h, int c, float fill = 0.f);
    float& at(int ch, int y, int x) { return data[(std::size_t(ch) * h + y) * w + x]; }
    float at(int ch, int y, int x) const { return data[(std::size_t(ch) * h + y) * w + x]; }
};

struct Statistics {
    std::vector<float> cm, sm;  // 256 channel means of "cf" and "sf"
    std::vector<float> tx;      // 32 x 32, row-major ("tx" row r is tx[r * 32 ...])
};

enum class CartoonWeights { MacOS, Windows };

// Each function throws std::invalid_argument for inputs the network cannot take
// (channel counts, sizes that are not multiples of 4, empty tensors).
Planar cartoon(const Planar& input, CartoonWeights weights = CartoonWeights::MacOS);
Planar encoder(const Planar& input);
Statistics transformMatrices(const Planar& contentFeatures, const Planar& styleFeatures);
Planar featureTransform(const Planar& features, const std::vector<float>& cm, const std::vector<float>& sm,
                        const std::vector<float>& tx);
Planar decoder(const Planar& features);

// decoder(featureTransform(encoder(tile), transformMatrices(encoder(contentSquare),
// encoder(styleSquare)))).
Planar styleTile(const Planar& tile, const Planar& contentSquare, const Planar& styleSquare);

}  // namespace netmodel
