// Values of the synthetic network weights. The trained weights are not available
// to this build; make_weights generates stand-ins with the trained blobs' exact
// layout and these values, chosen so that every network computes a known function
// (tests/networks/model reproduces them on the CPU).
#pragma once

namespace synth {

// Cartoon generator. The first convolution carries input channel k (k < 3) on
// channel k plus kCartoonLift, and kCartoonLift alone on channel 3, so the values
// stay positive through the LeakyReLUs. The down path (stride-2 stages, residual
// blocks, decoder convolutions) is all zero and adds nothing to the skip
// connections. Conv_8 puts scale[k] x channel source[k] on channel k and keeps
// channel 3; Conv_9 returns sign x (channel k - scale[k] x channel 3).
struct CartoonDesign {
    int source[3];
    float scale[3];  // exact in half precision
    float sign;
};
constexpr float kCartoonLift = 32.f;
constexpr CartoonDesign kCartoon{{1, 2, 0}, {1.f, 0.5f, 0.25f}, 1.f};
// The Windows build's own cartoon weights: same layout, another function.
constexpr CartoonDesign kCartoonWindows{{0, 1, 2}, {0.25f, 0.5f, 1.f}, -1.f};

// Encoder: the fixed colour transform of Conv_0 (RGB 0..1 to BGR 0..255 less
// the means; biases in output order), then every convolution passes channels
// 0..3 through its centre tap. Conv_15 adds kEncoderLift to channels 0..2 and
// makes channel 3 the constant kEncoderLift.
constexpr float kEncoderScale = 255.f;
constexpr float kEncoderBias[3] = {-103.939f, -116.779f, -123.68f};
constexpr float kEncoderLift = 1024.f;

// Per-tile transform: Conv_3 and Conv_21 pass channels 0..2 (centred features)
// through; every other weight and bias is zero.

// Transform matrices: both fully connected layers have zero weights; their
// biases are 32 x 32 matrices (row-major) equal to the identity with two rows
// exchanged: rows 0 and 1 for the style matrix (Gemm_84), rows 1 and 2 for the
// content matrix (Gemm_59). "tx" = style x content.
constexpr int kStyleSwap[2] = {0, 1};
constexpr int kContentSwap[2] = {1, 2};

// Decoder: channels 0..3 pass through the centre taps; Conv_82 writes
// output j = kDecoderScale x (input 2-j - input 3) - kEncoderBias[2-j] / 255,
// which undoes the encoder's colour transform. kDecoderScale is 1/255 rounded
// to half precision, the value the stored weight holds.
constexpr float kDecoderScale = 0.0039215087890625f;

}  // namespace synth
