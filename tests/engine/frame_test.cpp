// Whole frames through the engine on the GPU, against a CPU reference built from
// the tile rule and the CPU model of the embedded networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "NetworkModel.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "fxImage.h"

namespace {

using netmodel::Planar;

ORBIK::Image rgbImage(int w, int h, const std::function<float(int, int, int)>& value,
                      int channels = 3) {
  ORBIK::Image image(w, h, ORBIK::DEPTH_32F, channels);
  float* p = static_cast<float*>(image.data);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) p[(static_cast<size_t>(y) * w + x) * channels + c] = value(c, y, x);
  return image;
}

float sample(const ORBIK::Image& image, int c, int y, int x) {
  return static_cast<const float*>(image.data)[(static_cast<size_t>(y) * image.width + x) * image.channels + c];
}

Planar toPlanar(const ORBIK::Image& image) {
  Planar p(image.width, image.height, 3);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) p.at(c, y, x) = sample(image, c, y, x);
  return p;
}

// Nearest-neighbour resize as the fixed Interp layers do it.
Planar nearest(const Planar& in, int w, int h) {
  Planar out(w, h, 3);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx = std::min(static_cast<int>(x * (static_cast<double>(in.w) / w)), in.w - 1);
        const int sy = std::min(static_cast<int>(y * (static_cast<double>(in.h) / h)), in.h - 1);
        out.at(c, y, x) = in.at(c, sy, sx);
      }
  return out;
}

// The engine's tiling on the CPU: cut, network, write back with seam ramps.
Planar referenceFrame(const Planar& frame, const TileGrid& g, float gain,
                      const std::function<Planar(const Planar&)>& network) {
  Planar result(frame.w, frame.h, 3);
  const bool swap = g.offset > 0;
  for (int row = 0; row < g.rows; ++row)
    for (int col = 0; col < g.columns; ++col) {
      const TileRect t = tileRect(g, col, row);
      Planar tile(t.inWidth, t.inHeight, 3);
      for (int c = 0; c < 3; ++c)
        for (int y = 0; y < t.inHeight; ++y)
          for (int x = 0; x < t.inWidth; ++x) {
            const int sx = std::clamp(x + t.x0, 0, frame.w - 1);
            const int sy = std::clamp(y + t.y0, 0, frame.h - 1);
            tile.at(c, y, x) = (frame.at(swap ? 2 - c : c, sy, sx) - g.offset) * gain;
          }
      const Planar n = network(tile);
      for (int gy = 0; gy < t.gyMax; ++gy)
        for (int gx = 0; gx < t.gxMax; ++gx) {
          float wgt = 1.0f;
          if (col > 0 && gx < g.ramp) wgt = static_cast<float>(gx) / g.ramp;
          if (row > 0 && gy < g.ramp) wgt = static_cast<float>(gy) / g.ramp;
          for (int c = 0; c < 3; ++c) {
            const float v = n.at(swap ? 2 - c : c, gy + g.border, gx + g.border) / gain + g.offset;
            float& r = result.at(c, gy + t.offsetY, gx + t.offsetX);
            r = wgt < 1.0f ? v * wgt + r * (1.0f - wgt) : v;
          }
        }
    }
  return result;
}

void expectFrameNear(const ORBIK::Image& out, const Planar& expected, float tolerance) {
  int bad = 0;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < expected.h; ++y)
      for (int x = 0; x < expected.w; ++x) {
        const float got = sample(out, c, y, x), want = expected.at(c, y, x);
        if (!(std::fabs(got - want) <= tolerance) && bad++ < 5)
          ADD_FAILURE() << "c" << c << " (" << x << "," << y << "): " << got << " vs " << want;
      }
  EXPECT_EQ(bad, 0);
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.reset(new StyleNet);
    if (engine->gpuIndex < 0) GTEST_SKIP() << "no Vulkan device";
    // Small statistics squares keep the per-frame work light on a software GPU.
    engine->contentHeight = engine->contentWidth = 64;
    engine->styleHeight = engine->styleWidth = 64;
    engine->load("");
    // 1000 MB: tiles of 256 (Cartoon) and 128 (Style Transfer) pixels.
    engine->heapBudget = 1000;
    engine->scaleFactor = 1.0f;
  }

  void cartoonMode() {
    engine->isCartoon = true;
    engine->overlap = 128;
  }

  std::unique_ptr<StyleNet> engine;
};

const auto kCartoonNet = [](const Planar& tile) { return netmodel::cartoon(tile); };

// Two tiles across a 264 x 20 frame; every pixel against the CPU reference and
// the closed form of the synthetic generator, (r, g, b) -> (b/4 + 3/8, r/2 + 1/4, g).
void checkCartoonTiles(StyleNet& engine, int overlap) {
  engine.isCartoon = true;
  engine.overlap = overlap;
  engine.gain = 0.8f;
  const ORBIK::Image content =
      rgbImage(264, 20, [](int c, int y, int x) { return 0.1f + 0.3f * c + 0.002f * x + 0.01f * y; });
  ORBIK::Image out = rgbImage(264, 20, [](int, int, int) { return -7.0f; }, 4);
  EXPECT_EQ(engine.processCartoon(content, out), 0);

  EXPECT_EQ(engine.tileWidth, 136);
  EXPECT_EQ(engine.tileHeight, 24);
  const TileGrid g = tileGrid(264, 20, 136, 24, true, overlap);
  ASSERT_EQ(g.columns, 2);
  expectFrameNear(out, referenceFrame(toPlanar(content), g, 0.8f, kCartoonNet), 1e-5f);
  for (int x : {0, 130, 263}) {
    EXPECT_NEAR(sample(out, 0, 5, x), 0.25f * (sample(content, 2, 5, x) - 0.5f) + 0.5f, 1e-5f);
    EXPECT_NEAR(sample(out, 1, 5, x), 0.5f * (sample(content, 0, 5, x) - 0.5f) + 0.5f, 1e-5f);
    EXPECT_NEAR(sample(out, 2, 5, x), sample(content, 1, 5, x), 1e-5f);
  }
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 264; ++x) ASSERT_EQ(sample(out, 3, y, x), -7.0f);
}

// Overlap 16, halved for tiles narrower than 512: ramps of 2 columns, tile
// inputs of 152 x 32.
TEST_F(FrameTest, CartoonTilesAndSeams) { checkCartoonTiles(*engine, 16); }

// The bridge's overlap of 128: tile inputs of 224 x 112 and 256 x 112, ramps of
// 16 columns.
TEST_F(FrameTest, CartoonTilesAndSeamsAtTheBridgeOverlap) { checkCartoonTiles(*engine, 128); }

TEST_F(FrameTest, CartoonScaledFramesAndBlend) {
  cartoonMode();
  const ORBIK::Image content = rgbImage(40, 24, [](int c, int, int) { return 0.2f + 0.25f * c; });
  for (int frame = 0; frame < 2; ++frame) {
    engine->scaleFactor = 0.5f;
    ORBIK::Image out(40, 24, ORBIK::DEPTH_32F, 3);
    engine->processCartoon(content, out);
    ASSERT_NE(engine->interpDown, nullptr);
    ASSERT_NE(engine->interpUp, nullptr);
    EXPECT_EQ(engine->tileWidth, 24);  // 20 wide at half size
    // Bicubic scaling keeps a constant frame constant.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 40; ++x) {
        ASSERT_NEAR(sample(out, 0, y, x), 0.25f * (0.7f - 0.5f) + 0.5f, 1e-4f);
        ASSERT_NEAR(sample(out, 1, y, x), 0.5f * (0.2f - 0.5f) + 0.5f, 1e-4f);
        ASSERT_NEAR(sample(out, 2, y, x), 0.45f, 1e-4f);
      }
  }

  // Luma and chroma both fully from the source: the source comes back.
  engine->scaleFactor = 1.0f;
  engine->lumaWeight = 1.0f;
  engine->chromaWeight = 1.0f;
  ORBIK::Image out(40, 24, ORBIK::DEPTH_32F, 3);
  engine->processCartoon(content, out);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(sample(out, c, 10, 10), sample(content, c, 10, 10), 2e-3f);
}

TEST_F(FrameTest, FramesTooSmallOrMalformedAreNotTiled) {
  cartoonMode();
  // 3 rows at a quarter are 0 rows: the frame passes through unchanged.
  engine->scaleFactor = 0.25f;
  const ORBIK::Image thin = rgbImage(300, 3, [](int c, int y, int x) { return 0.01f * c + y + x; });
  ORBIK::Image out(300, 3, ORBIK::DEPTH_32F, 3);
  engine->processCartoon(thin, out);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 300; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_EQ(sample(out, c, y, x), sample(thin, c, y, x));

  // A 4-channel frame, or an output smaller than the frame, is refused untouched.
  engine->scaleFactor = 1.0f;
  const ORBIK::Image rgba = rgbImage(16, 8, [](int, int, int) { return 0.5f; }, 4);
  ORBIK::Image small = rgbImage(8, 8, [](int, int, int) { return 3.0f; });
  const ORBIK::Image content = rgbImage(16, 8, [](int, int, int) { return 0.5f; });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(engine->processCartoon(rgba, small), 0);
  EXPECT_EQ(engine->processCartoon(content, small), 0);
  EXPECT_EQ(engine->process(content, rgba, small), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(sample(small, 0, 7, 7), 3.0f);
}

TEST_F(FrameTest, StyleTransferTilesAgainstTheModel) {
  engine->isCartoon = false;
  engine->overlap = 16;
  engine->gain = 1.3f;
  // Constant on 4 x 4 blocks; the tiles' encoder blocks line up with them.
  const ORBIK::Image content = rgbImage(256, 32, [](int c, int y, int x) {
    return 0.1f + 0.2f * c + 0.003f * (x / 4) + 0.02f * (y / 4);
  });
  const ORBIK::Image style = rgbImage(48, 40, [](int c, int y, int x) { return 0.6f - 0.1f * c + 0.001f * (x + y); });
  ORBIK::Image out(256, 32, ORBIK::DEPTH_32F, 3);
  EXPECT_EQ(engine->process(content, style, out), 0);

  const TileGrid g = tileGrid(256, 32, engine->tileWidth, engine->tileHeight, false, 16);
  ASSERT_EQ(g.columns, 2);
  EXPECT_NE(tileRect(g, 0, 0).inWidth, tileRect(g, 1, 0).inWidth);
  const Planar contentSquare = nearest(toPlanar(content), 64, 64);
  const Planar styleSquare = nearest(toPlanar(style), 64, 64);
  // The tiles reach the encoder scaled by gain, the squares as uploaded.
  const auto netAsUploaded = [&](const Planar& tile) {
    return netmodel::styleTile(tile, contentSquare, styleSquare);
  };
  expectFrameNear(out, referenceFrame(toPlanar(content), g, 1.3f, netAsUploaded), 2e-4f);
}

// Scaled Style Transfer frame with the chroma half from the source: constant
// frame and style make the stylised frame the style's colour, and bicubic
// scaling keeps it constant.
TEST_F(FrameTest, StyleTransferScaledWithChromaBlend) {
  engine->isCartoon = false;
  engine->overlap = 16;
  engine->scaleFactor = 0.5f;
  engine->chromaWeight = 0.5f;
  const float src[3] = {0.2f, 0.4f, 0.6f}, sty[3] = {0.7f, 0.3f, 0.5f};
  const ORBIK::Image content = rgbImage(80, 40, [&](int c, int, int) { return src[c]; });
  const ORBIK::Image style = rgbImage(30, 50, [&](int c, int, int) { return sty[c]; });
  ORBIK::Image out(80, 40, ORBIK::DEPTH_32F, 3);
  engine->process(content, style, out);
  EXPECT_NE(engine->interpDown, nullptr);
  EXPECT_EQ(engine->tileWidth, 40);

  const auto yuv = [](const float* p, float* q) {
    q[0] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
    q[1] = 0.564f * (p[2] - q[0]) + 0.5f;
    q[2] = 0.713f * (p[0] - q[0]) + 0.5f;
  };
  float s[3], t[3];
  yuv(src, s);
  yuv(sty, t);
  const float Y = t[0], U = 0.5f * (s[1] + t[1]), V = 0.5f * (s[2] + t[2]);
  const float expected[3] = {1.403f * (V - 0.5f) + Y, -0.714f * (V - 0.5f) - 0.344f * (U - 0.5f) + Y,
                             1.773f * (U - 0.5f) + Y};
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(sample(out, c, y, x), expected[c], 2e-4f) << x << "," << y;
}

}  // namespace
