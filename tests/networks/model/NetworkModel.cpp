/*
 * CPU reference for the five embedded networks, written as closed formulas over planar float
 * tensors with the constants in synth. Every public function first checks its inputs with require,
 * throwing std::invalid_argument, then computes each output element directly. Only channels 0 to 3
 * of the 256 feature channels carry values: 0 to 2 the colours and 3 the lift constant, which the
 * decoder subtracts again. styleTile chains encoder, transformMatrices, featureTransform and
 * decoder.
 */
#include "NetworkModel.h"

#include "SyntheticNetworks.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace netmodel {

namespace {

constexpr int kFeatures = 256;
// Side of the square transform matrix tx.
constexpr int kMatrix = 32;

// Leaky ReLU with slope 0.2 for negative values.
float leaky(float v) { return v > 0.f ? v : v * 0.2f; }
float relu(float v) { return std::max(v, 0.f); }

void require(bool ok, const char* what)
{
    if (!ok)
        throw std::invalid_argument(std::string("network model: ") + what);
}

void requireImage(const Planar& p)
{
    require(p.c == 3, "an image input needs 3 channels");
    // Multiples of 4 because the encoder divides both sides by 4, e.g. 24 × 16 gives 6 × 4
    // features.
    require(p.w > 0 && p.h > 0 && p.w % 4 == 0 && p.h % 4 == 0, "width and height must be positive multiples of 4");
    // Also catches a Planar whose data vector was replaced without its shape being changed.
    require(p.data.size() == size_t(p.w) * p.h * p.c, "tensor data does not match its shape");
}

void requireFeatures(const Planar& p)
{
    // Features need only a positive size; unlike images, no multiple of 4.
    require(p.c == kFeatures && p.w > 0 && p.h > 0, "features need 256 channels");
    require(p.data.size() == size_t(p.w) * p.h * p.c, "tensor data does not match its shape");
}

std::vector<float> channelMeans(const Planar& p)
{
    std::vector<float> means(p.c);
    for (int ch = 0; ch < p.c; ++ch) {
        // A double accumulator keeps rounding small over many positions; the require checks
        // guarantee w · h is never zero.
        double sum = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                sum += p.at(ch, y, x);
        means[ch] = float(sum / (double(p.w) * p.h));
    }
    return means;
}

// The identity with rows a and b exchanged.
std::vector<float> swapMatrix(const int swap[2])
{
    // Each row gets a single 1: the rows named in swap take each other's column, every other row
    // its own. With swap {0, 1}, row 0 has its 1 in column 1 and row 1 in column 0.
    std::vector<float> m(kMatrix * kMatrix);
    for (int r = 0; r < kMatrix; ++r) {
        const int c = r == swap[0] ? swap[1] : r == swap[1] ? swap[0] : r;
        m[r * kMatrix + c] = 1.f;
    }
    return m;
}

}  // namespace

// size_t is applied before multiplying, so w · h · c is not computed in int.
Planar::Planar(int w, int h, int c, float fill) : w(w), h(h), c(c), data(size_t(w) * h * c, fill) {}

Planar cartoon(const Planar& input, CartoonWeights weights)
{
    requireImage(input);
    // MacOS selects synth::kCartoon; any other value selects the Windows design.
    const synth::CartoonDesign& d = weights == CartoonWeights::MacOS ? synth::kCartoon : synth::kCartoonWindows;
    const float lift = synth::kCartoonLift;
    Planar out(input.w, input.h, 3);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < input.h; ++y)
            for (int x = 0; x < input.w; ++x) {
                // The lift keeps the inner leaky in its positive part, and subtracting scale ·
                // lift afterwards removes it again. With a lift of 32, scale 0.5 and input 4:
                // leaky(36) = 36, times 0.5 is 18, leaky(18) = 18, minus 16 gives 2 = 0.5 · 4.
                const float carried = leaky(d.scale[k] * leaky(input.at(d.source[k], y, x) + lift));
                out.at(k, y, x) = d.sign * (carried - d.scale[k] * lift);
            }
    return out;
}

Planar encoder(const Planar& input)
{
    requireImage(input);
    // Quarter width and height; all 256 channels start at zero.
    Planar out(input.w / 4, input.h / 4, kFeatures);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x) {
                float m = 0.f;
                for (int dy = 0; dy < 4; ++dy)
                    for (int dx = 0; dx < 4; ++dx) {
                        // Channel k reads input channel 2 - k, so the colour order is reversed.
                        const float e = synth::kEncoderScale * input.at(2 - k, 4 * y + dy, 4 * x + dx) +
                                        synth::kEncoderBias[k];
                        // m starts at 0 and relu never goes below 0, so m ends as the maximum over
                        // the 16 pixels of the block.
                        m = std::max(m, relu(e + synth::kEncoderLift));
                    }
                out.at(k, y, x) = m;
            }
    // Channel 3 is set to the lift everywhere; channels 4 to 255 stay zero.
    std::fill_n(out.data.begin() + size_t(3) * out.w * out.h, size_t(out.w) * out.h, synth::kEncoderLift);
    return out;
}

Statistics transformMatrices(const Planar& contentFeatures, const Planar& styleFeatures)
{
    requireFeatures(contentFeatures);
    requireFeatures(styleFeatures);
    Statistics s;
    s.cm = channelMeans(contentFeatures);
    s.sm = channelMeans(styleFeatures);
    const std::vector<float> style = swapMatrix(synth::kStyleSwap);
    const std::vector<float> content = swapMatrix(synth::kContentSwap);
    // Row-major product tx[r][c] = sum over k of style[r][k] · content[k][c]; beyond their means,
    // the feature values play no part.
    s.tx.assign(kMatrix * kMatrix, 0.f);
    for (int r = 0; r < kMatrix; ++r)
        for (int c = 0; c < kMatrix; ++c)
            for (int k = 0; k < kMatrix; ++k)
                s.tx[r * kMatrix + c] += style[r * kMatrix + k] * content[k * kMatrix + c];
    return s;
}

Planar featureTransform(const Planar& features, const std::vector<float>& cm, const std::vector<float>& sm,
                        const std::vector<float>& tx)
{
    requireFeatures(features);
    require(cm.size() == kFeatures && sm.size() == kFeatures, "cm and sm need 256 values");
    require(tx.size() == kMatrix * kMatrix, "tx needs 32 x 32 values");
    Planar out(features.w, features.h, kFeatures);
    for (int k = 0; k < kFeatures; ++k)
        for (int y = 0; y < features.h; ++y)
            for (int x = 0; x < features.w; ++x) {
                float v = 0.f;
                // Only output channels 0 to 2 use tx, and only its top-left 3 × 3 entries and
                // feature channels 0 to 2; all other output channels are just sm[k].
                if (k < 3)
                    for (int j = 0; j < 3; ++j)
                        v += tx[k * kMatrix + j] * (features.at(j, y, x) - cm[j]);
                out.at(k, y, x) = v + sm[k];
            }
    return out;
}

Planar decoder(const Planar& features)
{
    requireFeatures(features);
    Planar out(features.w * 4, features.h * 4, 3);
    for (int j = 0; j < 3; ++j)
        for (int y = 0; y < out.h; ++y)
            for (int x = 0; x < out.w; ++x) {
                // Nearest-neighbour upsampling: integer division maps each 4 × 4 output block to
                // one input position.
                const float v = relu(features.at(2 - j, y / 4, x / 4));
                const float lift = relu(features.at(3, y / 4, x / 4));
                // The scaled lift of channel 3 is subtracted, and the encoder bias divided by 255
                // is removed from each reversed channel.
                out.at(j, y, x) = synth::kDecoderScale * v - synth::kDecoderScale * lift -
                                  synth::kEncoderBias[2 - j] / 255.f;
            }
    return out;
}

Planar styleTile(const Planar& tile, const Planar& contentSquare, const Planar& styleSquare)
{
    // The encoder runs three times; the content and style squares feed only the statistics, and
    // only the tile's features are transformed and decoded.
    const Statistics s = transformMatrices(encoder(contentSquare), encoder(styleSquare));
    return decoder(featureTransform(encoder(tile), s.cm, s.sm, s.tx));
}

}  // namespace netmodel
