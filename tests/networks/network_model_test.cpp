// The CPU model keeps the promises of its header: the closed forms that frame
// tests rely on, as the engine feeds the networks.
#include "NetworkModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>

namespace {

using netmodel::Planar;

// Each call with the same seed yields the same pixels, so failures repeat. Values are drawn
// uniformly from [lo, hi) into a three-channel w×h image.
Planar randomImage(int w, int h, unsigned seed, float lo = 0.f, float hi = 1.f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    Planar p(w, h, 3);
    for (float& v : p.data)
        v = dist(rng);
    return p;
}

// What the engine does in Cartoon mode around the network: centre, scale, exchange
// red and blue on the way in; divide, un-centre, exchange back on the way out.
Planar cartoonAsEngine(const Planar& rgb, float gain, netmodel::CartoonWeights weights)
{
    Planar in(rgb.w, rgb.h, 3);
    // Plane 2 - c reverses the channel order: red enters plane 2 and blue enters plane 0, while
    // green stays in plane 1. With gain 11, a red of 0.6 enters as (0.6 - 0.5) * 11 = 1.1.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < rgb.h; ++y)
            for (int x = 0; x < rgb.w; ++x)
                in.at(2 - c, y, x) = (rgb.at(c, y, x) - 0.5f) * gain;
    // The weights argument selects which of the two weight sets the model applies.
    const Planar n = netmodel::cartoon(in, weights);
    Planar out(rgb.w, rgb.h, 3);
    // Reading plane 2 - c again undoes the exchange, and dividing by gain before adding 0.5 undoes
    // the scaling. If the network were the identity, rgb would come back unchanged.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < rgb.h; ++y)
            for (int x = 0; x < rgb.w; ++x)
                out.at(c, y, x) = n.at(2 - c, y, x) / gain + 0.5f;
    return out;
}

TEST(NetworkModel, CartoonPixelFunctionsAsDocumented)
{
    const Planar rgb = randomImage(8, 4, 1);
    // The expected values below contain no gain. They can hold only if the network output scales
    // with its input, and the three gains check that.
    for (float gain : {0.5f, 1.f, 11.f}) {
        const Planar mac = cartoonAsEngine(rgb, gain, netmodel::CartoonWeights::MacOS);
        const Planar win = cartoonAsEngine(rgb, gain, netmodel::CartoonWeights::Windows);
        for (int y = 0; y < rgb.h; ++y)
            for (int x = 0; x < rgb.w; ++x) {
                const float r = rgb.at(0, y, x), g = rgb.at(1, y, x), b = rgb.at(2, y, x);
                // These three checks mean the MacOS weights compute n = (i1, 0.5 i2, 0.25 i0) on
                // the exchanged planes. For example, b = 0.9 gives red 0.25 * 0.4 + 0.5 = 0.6.
                EXPECT_NEAR(mac.at(0, y, x), 0.25f * (b - 0.5f) + 0.5f, 1e-5f);
                EXPECT_NEAR(mac.at(1, y, x), 0.5f * (r - 0.5f) + 0.5f, 1e-5f);
                EXPECT_NEAR(mac.at(2, y, x), g, 1e-5f);
                // Windows weights: n = (-0.25 i0, -0.5 i1, -i2) on the exchanged channels.
                EXPECT_NEAR(win.at(0, y, x), 0.5f - (r - 0.5f), 1e-5f);
                EXPECT_NEAR(win.at(1, y, x), 0.5f - 0.5f * (g - 0.5f), 1e-5f);
                EXPECT_NEAR(win.at(2, y, x), 0.5f - 0.25f * (b - 0.5f), 1e-5f);
            }
    }
}

// An 8×4 input gives a 2×1 map of 256 channels, so each feature cell covers one 4×4 block.
TEST(NetworkModel, EncoderFeaturesAreLiftedBlockMaxima)
{
    const Planar x = randomImage(8, 4, 2);
    const Planar f = netmodel::encoder(x);
    ASSERT_EQ(f.w, 2);
    ASSERT_EQ(f.h, 1);
    ASSERT_EQ(f.c, 256);
    // Starting at 0 is enough, because randomImage draws from [0, 1).
    float maxRed = 0.f;
    // Columns 4 to 7 form the right-hand block, which feeds feature column 1.
    for (int y = 0; y < 4; ++y)
        for (int c = 0; c < 4; ++c)
            maxRed = std::max(maxRed, x.at(0, y, 4 + c));
    // The red maximum is scaled to 0–255, reduced by 123.68, then raised by 1024. For example,
    // maxRed 0.5 gives 127.5 - 123.68 + 1024 = 1027.82.
    EXPECT_NEAR(f.at(2, 0, 1), 255.f * maxRed - 123.68f + 1024.f, 1e-3f);  // BGR order
    // Channel 3 must hold exactly 1024 whatever the input. Every channel from 4 upward must be
    // zero, checked at both ends.
    EXPECT_EQ(f.at(3, 0, 0), 1024.f);
    EXPECT_EQ(f.at(4, 0, 0), 0.f);
    EXPECT_EQ(f.at(255, 0, 1), 0.f);
}

TEST(NetworkModel, TransformMatrixIsAFixedThreeCycle)
{
    // Constant fills of 3 and 5 make every expected entry of cm and sm a single known number.
    const netmodel::Statistics s = netmodel::transformMatrices(Planar(2, 2, 256, 3.f), Planar(1, 1, 256, 5.f));
    EXPECT_EQ(s.cm, std::vector<float>(256, 3.f));
    EXPECT_EQ(s.sm, std::vector<float>(256, 5.f));
    // tx is read row-major as 32×32. Rows 0 to 2 pick columns 2, 0 and 1, and rows 3 to 31 are the
    // identity. Every other entry must be zero.
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) {
            const bool one = (r == 0 && c == 2) || (r == 1 && c == 0) || (r == 2 && c == 1) || (r >= 3 && r == c);
            EXPECT_EQ(s.tx[r * 32 + c], one ? 1.f : 0.f) << r << "," << c;
        }
}

// The style chain's closed form: each channel takes the block maxima of the next one
// (red <- green <- blue <- red), less their content mean, plus the style's own mean.
TEST(NetworkModel, StyleChainMovesBlockMaximaToTheStyleMeans)
{
    // All three images draw values from [0, 1.5).
    const float gain = 1.5f;
    Planar tile = randomImage(8, 8, 3, 0.f, gain), content = randomImage(12, 8, 4, 0.f, gain),
           style = randomImage(8, 4, 5, 0.f, gain);
    // Starting at -1e30 lets any value, even a negative one, become the block maximum.
    auto blockMax = [](const Planar& p, int ch, int by, int bx) {
        float m = -1e30f;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                m = std::max(m, p.at(ch, 4 * by + y, 4 * bx + x));
        return m;
    };
    // Integer division counts only whole 4×4 blocks. content (12×8) has 3 × 2 = 6 blocks and style
    // (8×4) has 2 × 1 = 2.
    auto meanOfBlockMax = [&](const Planar& p, int ch) {
        double sum = 0;
        for (int by = 0; by < p.h / 4; ++by)
            for (int bx = 0; bx < p.w / 4; ++bx)
                sum += blockMax(p, ch, by, bx);
        return float(sum / (p.w / 4 * (p.h / 4)));
    };
    const Planar out = netmodel::styleTile(tile, content, style);
    ASSERT_EQ(out.w, 8);
    ASSERT_EQ(out.h, 8);
    // next[c] is the source channel for output c: red reads green, green reads blue, and blue
    // reads red.
    const int next[3] = {1, 2, 0};
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The subtracted mean comes from content's source channel, and the added mean
                // comes from style's output channel. Every pixel of a 4×4 block therefore shares
                // one value.
                const float expected = blockMax(tile, next[c], y / 4, x / 4) - meanOfBlockMax(content, next[c]) +
                                       meanOfBlockMax(style, c);
                EXPECT_NEAR(out.at(c, y, x), expected, 1e-4f) << c << " " << y << " " << x;
            }
}

TEST(NetworkModel, RefusesShapesTheNetworksCannotTake)
{
    // cartoon rejects a 6×4 image and a four-channel image. encoder rejects an empty Planar, and
    // decoder rejects a three-channel input.
    EXPECT_THROW(netmodel::cartoon(Planar(6, 4, 3)), std::invalid_argument);
    EXPECT_THROW(netmodel::cartoon(Planar(4, 4, 4)), std::invalid_argument);
    EXPECT_THROW(netmodel::encoder(Planar()), std::invalid_argument);
    EXPECT_THROW(netmodel::decoder(Planar(2, 2, 3)), std::invalid_argument);
    // means and tx have lengths 256 and 32 * 32. Each featureTransform call below therefore
    // differs in only one argument: a length-3 third vector or a length-4 matrix.
    const std::vector<float> means(256), tx(32 * 32);
    EXPECT_THROW(netmodel::featureTransform(Planar(2, 2, 256), means, std::vector<float>(3), tx),
                 std::invalid_argument);
    EXPECT_THROW(netmodel::featureTransform(Planar(2, 2, 256), means, means, std::vector<float>(4)),
                 std::invalid_argument);
}

}  // namespace
