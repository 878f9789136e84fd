// Whole frames through the engine on the GPU, against a CPU reference built from
// the tile rule and the CPU model of the embedded networks.
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EngineLayers.h"
#include "FrameWork.h"
#include "NetworkModel.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "allocator.h"
#include "command.h"
#include "fxImage.h"
#include "gpu.h"
#include "layer/interp.h"
#include "layer/padding.h"
#include "layer/reshape.h"
#include "mat.h"
#include "net.h"
#include "pipeline.h"
#include "testing.h"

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

struct Tile {
  int column = -1, row = -1;
};

// The engine's tiling on the CPU: cut, network, write back with seam ramps (or,
// without ramps, each tile simply overwriting). The result starts as the frame;
// a failed tile writes nothing.
Planar referenceFrame(const Planar& frame, const TileGrid& g, float gain,
                      const std::function<Planar(const Planar&)>& network, bool ramps = true,
                      Tile failed = {}) {
  Planar result = frame;
  const bool swap = g.offset > 0;
  for (int row = 0; row < g.rows; ++row)
    for (int col = 0; col < g.columns; ++col) {
      if (col == failed.column && row == failed.row) continue;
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
          if (!ramps) {
          } else if (col > 0 && gx < g.ramp) wgt = static_cast<float>(gx) / g.ramp;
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

// The blend shader on one pixel: source and stylised RGB to the output RGB.
void yuvBlendPixel(const float* src, const float* sty, float luma, float chroma, float* out) {
  if (!(luma + chroma > 0)) {
    std::copy(sty, sty + 3, out);
    return;
  }
  const auto yuv = [](const float* p, float* q) {
    q[0] = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
    q[1] = 0.564f * (p[2] - q[0]) + 0.5f;
    q[2] = 0.713f * (p[0] - q[0]) + 0.5f;
  };
  float s[3], t[3];
  yuv(src, s);
  yuv(sty, t);
  const float Y = s[0] * luma + (1 - luma) * t[0];
  const float U = s[1] * chroma + (1 - chroma) * t[1];
  const float V = s[2] * chroma + (1 - chroma) * t[2];
  out[0] = 1.403f * (V - 0.5f) + Y;
  out[1] = -0.714f * (V - 0.5f) - 0.344f * (U - 0.5f) + Y;
  out[2] = 1.773f * (U - 0.5f) + Y;
}

Planar yuvBlend(const Planar& styled, const Planar& source, float luma, float chroma) {
  Planar out(styled.w, styled.h, 3);
  for (int y = 0; y < styled.h; ++y)
    for (int x = 0; x < styled.w; ++x) {
      float src[3], sty[3], o[3];
      for (int c = 0; c < 3; ++c) {
        src[c] = source.at(c, y, x);
        sty[c] = styled.at(c, y, x);
      }
      yuvBlendPixel(src, sty, luma, chroma, o);
      for (int c = 0; c < 3; ++c) out.at(c, y, x) = o[c];
    }
  return out;
}

// The first blob and staging allocators of the device's pools. A frame call
// takes these and, having given them back, leaves them first again.
struct PoolHeads {
  ncnn::VkAllocator* blob = nullptr;
  ncnn::VkAllocator* staging = nullptr;
};

PoolHeads poolHeads(const ncnn::VulkanDevice* vkdev) {
  PoolHeads heads{vkdev->acquire_blob_allocator(), vkdev->acquire_staging_allocator()};
  vkdev->reclaim_blob_allocator(heads.blob);
  vkdev->reclaim_staging_allocator(heads.staging);
  return heads;
}

// Both allocators back in the pools, and no tensor left on the blob allocator.
void expectAllocatorsReturned(const StyleNet& engine, const PoolHeads& before) {
  const PoolHeads after = poolHeads(engine.vkdev);
  EXPECT_EQ(after.blob, before.blob);
  EXPECT_EQ(after.staging, before.staging);
  EXPECT_EQ(ncnn::testing::blob_bytes_in_use(before.blob), 0u);
}

// Runs one of the engine's Interp layers on a planar image, as the reference of
// the engine's own scaling.
Planar runInterp(const StyleNet& engine, const ncnn::Layer* layer, const Planar& in) {
  ncnn::Option opt = engine.vggNet->opt;
  opt.blob_vkallocator = opt.workspace_vkallocator = engine.vkdev->acquire_blob_allocator();
  opt.staging_vkallocator = engine.vkdev->acquire_staging_allocator();
  Planar out;
  {
    ncnn::Mat host(in.w, in.h, 3), result;
    for (int c = 0; c < 3; ++c)
      std::copy(in.data.begin() + static_cast<long>(c) * in.w * in.h,
                in.data.begin() + static_cast<long>(c + 1) * in.w * in.h, host.channel(c).row(0));
    ncnn::VkMat gpuIn, gpuOut;
    ncnn::VkCompute cmd(engine.vkdev);
    cmd.record_clone(host, gpuIn, opt);
    layer->forward(gpuIn, gpuOut, cmd, opt);
    cmd.record_clone(gpuOut, result, opt);
    cmd.submit_and_wait();
    out = Planar(result.w, result.h, 3);
    for (int c = 0; c < 3; ++c)
      std::copy(result.channel(c).row(0), result.channel(c).row(0) + result.w * result.h,
                out.data.begin() + static_cast<long>(c) * result.w * result.h);
  }
  engine.vkdev->reclaim_blob_allocator(opt.blob_vkallocator);
  engine.vkdev->reclaim_staging_allocator(opt.staging_vkallocator);
  return out;
}

const ncnn::Interp& interpOf(const ncnn::Layer* layer) {
  return dynamic_cast<const ncnn::Interp&>(*layer);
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

  // Tile count of the last frame's grid.
  int tiles(int width, int height) const {
    const TileGrid g = tileGrid(width, height, engine->tileWidth, engine->tileHeight,
                                engine->isCartoon, engine->overlap);
    return g.columns * g.rows;
  }

  std::unique_ptr<StyleNet> engine;
};

// Submissions made while the guard lives: the frame operation's own, and all
// that reached the GPU (ncnn's included).
class SubmitCounter {
 public:
  SubmitCounter() : start(ncnn::testing::submit_count()) {
    setFrameSubmitObserver([](void* self) { ++static_cast<SubmitCounter*>(self)->own; }, this);
  }
  ~SubmitCounter() { setFrameSubmitObserver(nullptr, nullptr); }
  uint64_t count() const { return own; }
  uint64_t total() const { return ncnn::testing::submit_count() - start; }

 private:
  const uint64_t start;
  uint64_t own = 0;
};

// ncnn's own submissions inside the statistics extraction: the transform-matrix
// network's two Reduction layers run on the CPU and need their inputs downloaded.
constexpr uint64_t kStatisticsCpuLayerSubmits = 2;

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

// Scaled and unscaled single-tile Cartoon frames against the model, the scaling
// taken from the engine's own bicubic pair: processing sizes, the pair replaced
// on every scaled frame (also at the same sizes) and left alone otherwise, the
// blend weights, and a fourth output channel left untouched.
TEST_F(FrameTest, CartoonScaledFramesAgainstTheModel) {
  cartoonMode();
  engine->gain = 1.1f;
  struct Case {
    const char* name;
    int w, h;
    float scale, luma, chroma;
    int procW, procH;
  };
  const Case cases[] = {
      {"odd width at half", 41, 24, 0.5f, 0.0f, 0.5f, 20, 12},
      {"same sizes again, no blend", 41, 24, 0.5f, 0.0f, 0.0f, 20, 12},
      {"quarter, luma and chroma from the source", 81, 48, 0.25f, 1.0f, 1.0f, 20, 12},
      {"not scaled, no blend", 40, 24, 1.0f, 0.0f, 0.0f, 40, 24},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    engine->scaleFactor = k.scale;
    engine->lumaWeight = k.luma;
    engine->chromaWeight = k.chroma;
    // Mark the pair of the previous frame: a scaled frame must replace it.
    ncnn::Layer* const oldDown = engine->interpDown;
    if (oldDown) dynamic_cast<ncnn::Interp&>(*oldDown).output_width = -1;
    const ORBIK::Image content = rgbImage(k.w, k.h, [](int c, int y, int x) {
      return 0.15f + 0.25f * c + 0.006f * x + 0.011f * y + 0.05f * std::sin(0.7f * x + c);
    });
    ORBIK::Image out = rgbImage(k.w, k.h, [](int, int, int) { return -7.0f; }, 4);
    const PoolHeads heads = poolHeads(engine->vkdev);
    const SubmitCounter submits;
    EXPECT_EQ(engine->processCartoon(content, out), 0);
    EXPECT_EQ(submits.count(), 3u);  // upload, the one tile, finish
    EXPECT_EQ(submits.total(), 3u);
    expectAllocatorsReturned(*engine, heads);

    const TileGrid g = tileGrid(k.procW, k.procH, engine->tileWidth, engine->tileHeight, true, 128);
    ASSERT_EQ(g.columns * g.rows, 1);
    EXPECT_EQ(g.overlap, 8);
    Planar expected;
    if (k.scale == 1.0f) {
      EXPECT_EQ(engine->interpDown, oldDown);
      if (oldDown) {
        EXPECT_EQ(interpOf(oldDown).output_width, -1);
      }
      expected = referenceFrame(toPlanar(content), g, 1.1f, kCartoonNet);
    } else {
      ASSERT_NE(engine->interpDown, nullptr);
      ASSERT_NE(engine->interpUp, nullptr);
      EXPECT_EQ(interpOf(engine->interpDown).resize_type, 3);
      EXPECT_EQ(interpOf(engine->interpDown).output_width, k.procW);
      EXPECT_EQ(interpOf(engine->interpDown).output_height, k.procH);
      EXPECT_EQ(interpOf(engine->interpUp).resize_type, 3);
      EXPECT_EQ(interpOf(engine->interpUp).output_width, k.w);
      EXPECT_EQ(interpOf(engine->interpUp).output_height, k.h);
      const Planar down = runInterp(*engine, engine->interpDown, toPlanar(content));
      ASSERT_EQ(down.w, k.procW);
      ASSERT_EQ(down.h, k.procH);
      expected = runInterp(*engine, engine->interpUp, referenceFrame(down, g, 1.1f, kCartoonNet));
    }
    expectFrameNear(out, yuvBlend(expected, toPlanar(content), k.luma, k.chroma), 1e-4f);
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x) ASSERT_EQ(sample(out, 3, y, x), -7.0f);
  }
}

// A 2 x 2 grid: every pixel against the model, 2 + 4 submissions, and on the
// blob allocator never more than the frame tensors and the largest tile's
// tensors at once.
TEST_F(FrameTest, CartoonGridOneTileAtATime) {
  engine->isCartoon = true;
  engine->overlap = 16;
  engine->gain = 0.9f;
  const int W = 264, H = 264;
  const ORBIK::Image content = rgbImage(W, H, [](int c, int y, int x) {
    return 0.1f + 0.25f * c + 0.002f * x + 0.0015f * y + 0.04f * std::sin(0.3f * x + 0.2f * y);
  });
  ORBIK::Image out(W, H, ORBIK::DEPTH_32F, 3);
  const PoolHeads heads = poolHeads(engine->vkdev);
  ncnn::testing::reset_peak_bytes(heads.blob);
  const SubmitCounter submits;
  engine->processCartoon(content, out);
  const size_t framePeak = ncnn::testing::blob_peak_bytes(heads.blob);
  EXPECT_EQ(submits.count(), 2u + 4u);
  EXPECT_EQ(submits.total(), 2u + 4u);
  expectAllocatorsReturned(*engine, heads);

  const TileGrid g = tileGrid(W, H, engine->tileWidth, engine->tileHeight, true, 16);
  ASSERT_EQ(g.columns, 2);
  ASSERT_EQ(g.rows, 2);
  expectFrameNear(out, referenceFrame(toPlanar(content), g, 0.9f, kCartoonNet), 1e-5f);

  // The same allocations for one tile alone: working and result frame, then the
  // largest tile's input and network run.
  TileRect largest;
  for (int row = 0; row < g.rows; ++row)
    for (int col = 0; col < g.columns; ++col) {
      const TileRect t = tileRect(g, col, row);
      if (t.inWidth * t.inHeight > largest.inWidth * largest.inHeight) largest = t;
    }
  ncnn::VkAllocator* blob = engine->vkdev->acquire_blob_allocator();
  ncnn::VkAllocator* staging = engine->vkdev->acquire_staging_allocator();
  ASSERT_EQ(blob, heads.blob);
  ncnn::testing::reset_peak_bytes(blob);
  {
    ncnn::VkMat working, result, tileInput, tileOutput;
    working.create(W, H, 3, 4u, blob);
    result.create(W, H, 3, 4u, blob);
    tileInput.create(largest.inWidth, largest.inHeight, 3, 4u, blob);
    ncnn::VkCompute cmd(engine->vkdev);
    ncnn::Extractor ex = engine->cartoonNet->create_extractor();
    ex.set_blob_vkallocator(blob);
    ex.set_workspace_vkallocator(blob);
    ex.set_staging_vkallocator(staging);
    ex.input("input", tileInput);
    ex.extract("generator/Conv_9/Conv2D_raw_output___4:0", tileOutput, cmd);
  }
  const size_t oneTilePeak = ncnn::testing::blob_peak_bytes(blob);
  engine->vkdev->reclaim_blob_allocator(blob);
  engine->vkdev->reclaim_staging_allocator(staging);
  EXPECT_GT(framePeak, 0u);
  EXPECT_LE(framePeak, oneTilePeak);
}

// Frames the engine cannot take are refused with a message before any GPU work.
// Out then shows the frame as far as both reach; only a frame it cannot read as
// float RGB leaves out untouched.
TEST_F(FrameTest, RefusedFramesShowTheInput) {
  const ORBIK::Image content = rgbImage(16, 8, [](int c, int y, int x) { return 0.02f * c + 0.1f * y + 0.01f * x; });
  const ORBIK::Image rgba = rgbImage(16, 8, [](int, int, int) { return 0.5f; }, 4);
  // 3 rows at a quarter are 0 rows; 1 column at a half is 0 columns.
  const ORBIK::Image thin = rgbImage(300, 3, [](int c, int y, int x) { return 0.01f * c + y + x; });
  const ORBIK::Image narrow = rgbImage(1, 40, [](int c, int y, int) { return 0.1f * c + 0.01f * y; });
  struct Case {
    const char* name;
    const ORBIK::Image& content;
    const ORBIK::Image* style;  // null: Cartoon
    float scale;
    int outW, outH, outChannels;
    bool shown;
  };
  const Case cases[] = {
      {"4-channel frame", rgba, nullptr, 1.0f, 16, 8, 3, false},
      {"output smaller than the frame", content, nullptr, 1.0f, 8, 8, 3, true},
      {"4-channel style", content, &rgba, 1.0f, 16, 8, 3, true},
      {"0 rows at a quarter, Cartoon", thin, nullptr, 0.25f, 300, 3, 4, true},
      {"0 rows at a quarter, Style Transfer", thin, &content, 0.25f, 300, 3, 3, true},
      {"0 columns at a half", narrow, nullptr, 0.5f, 1, 40, 3, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    engine->isCartoon = k.style == nullptr;
    engine->overlap = engine->isCartoon ? 128 : 16;
    engine->scaleFactor = k.scale;
    ORBIK::Image out = rgbImage(k.outW, k.outH, [](int, int, int) { return 3.0f; }, k.outChannels);
    const PoolHeads heads = poolHeads(engine->vkdev);
    const SubmitCounter submits;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(k.style ? engine->process(k.content, *k.style, out) : engine->processCartoon(k.content, out), 0);
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(submits.total(), 0u);
    expectAllocatorsReturned(*engine, heads);
    for (int y = 0; y < k.outH; ++y)
      for (int x = 0; x < k.outW; ++x) {
        for (int c = 0; c < 3; ++c) {
          ASSERT_EQ(sample(out, c, y, x), k.shown ? sample(k.content, c, y, x) : 3.0f) << x << "," << y;
        }
        if (k.outChannels == 4) {
          ASSERT_EQ(sample(out, 3, y, x), 3.0f);
        }
      }
  }
}

// A frame whose upload exceeds the device's storage-buffer range fails before
// any network runs, and out shows the frame.
TEST_F(FrameTest, FrameAboveTheStorageBufferRangeShowsTheInput) {
  const size_t range = engine->vkdev->info.max_storage_buffer_range();
  // Frames above 256 MiB take too long for the suite.
  if (range >= (size_t(256) << 20)) GTEST_SKIP() << "storage-buffer range of " << range << " bytes";
  const int W = 4096, H = static_cast<int>(range / (W * 3 * sizeof(float)) + 1);
  const size_t samples = size_t(W) * H * 3;
  ORBIK::Image content(W, H, ORBIK::DEPTH_32F, 3), out(W, H, ORBIK::DEPTH_32F, 3);
  float* frame = static_cast<float*>(content.data);
  for (size_t i = 0; i < samples; ++i) frame[i] = static_cast<float>(i % 1021) / 1021.0f;
  std::fill_n(static_cast<float*>(out.data), samples, -7.0f);
  cartoonMode();
  const PoolHeads heads = poolHeads(engine->vkdev);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(engine->processCartoon(content, out), 0);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr("maxStorageBufferRange"));
  expectAllocatorsReturned(*engine, heads);
  ASSERT_EQ(std::memcmp(out.data, content.data, samples * sizeof(float)), 0);
}

// A fault in the engine's GPU work: fault(true) makes it, fault(false) mends it.
using Fault = std::function<void(bool)>;

constexpr uint64_t kFrameEnd = UINT64_MAX;

// Makes the fault from the end of submission `from` of a frame operation (0: at
// once) to the end of submission `to`, and mends it at the end.
class FaultWindow {
 public:
  FaultWindow(Fault fault, uint64_t from, uint64_t to)
      : fault(std::move(fault)), from(from), to(to) {
    setFrameSubmitObserver([](void* self) { static_cast<FaultWindow*>(self)->submitted(); }, this);
    if (from == 0) this->fault(true);
  }
  ~FaultWindow() {
    setFrameSubmitObserver(nullptr, nullptr);
    fault(false);
  }

 private:
  void submitted() {
    ++count;
    if (count == from) fault(true);
    if (count == to) fault(false);
  }
  const Fault fault;
  const uint64_t from, to;
  uint64_t count = 0;
};

// The network's output blob goes by another name: the network cannot give it.
Fault outputMissing(ncnn::Net& net, const char* output) {
  ncnn::Blob& blob = net.mutable_blobs()[net.find_blob_index_by_name(output)];
  const std::string name = output;
  return [&blob, name](bool on) { blob.name = on ? name + " (failing)" : name; };
}

// The slots hold a pipeline that was never created: their dispatches are
// refused when recorded.
Fault dispatchesRefused(const ncnn::VulkanDevice* vkdev,
                        const std::vector<ncnn::Pipeline**>& slots) {
  const auto uncreated = std::make_shared<ncnn::Pipeline>(vkdev);
  std::vector<ncnn::Pipeline*> saved;
  for (ncnn::Pipeline** slot : slots) saved.push_back(*slot);
  return [=](bool on) {
    for (size_t i = 0; i < slots.size(); ++i) *slots[i] = on ? uncreated.get() : saved[i];
  };
}

std::vector<ncnn::Pipeline**> interpSlots(ncnn::Layer* layer) {
  auto& interp = dynamic_cast<ncnn::Interp&>(*layer);
  return {&interp.pipeline_interp, &interp.pipeline_interp_vec4,
          &interp.pipeline_interp_vec4_texel};
}

// The pipeline slots of the network's layers of type L.
template <class L>
std::vector<ncnn::Pipeline**> slotsOf(ncnn::Net& net,
                                      std::vector<ncnn::Pipeline**> (*slots)(ncnn::Layer*)) {
  std::vector<ncnn::Pipeline**> all;
  for (ncnn::Layer* layer : net.mutable_layers())
    if (dynamic_cast<L*>(layer)) {
      const std::vector<ncnn::Pipeline**> own = slots(layer);
      all.insert(all.end(), own.begin(), own.end());
    }
  return all;
}

std::vector<ncnn::Pipeline**> paddingSlots(ncnn::Layer* layer) {
  auto& padding = dynamic_cast<ncnn::Padding&>(*layer);
  return {&padding.pipeline_padding, &padding.pipeline_padding_vec4,
          &padding.pipeline_padding_vec4_texel};
}

struct TileFault {
  const char* name;
  Fault fault;
  std::string log;  // what the fault makes ncnn say
  Tile failed;
};

// The two ways a tile's network fails: its output missing, in tile `missing`,
// and a dispatch of its Interp layers refused, in tile `refused`.
std::vector<TileFault> tileFaults(const StyleNet& engine, ncnn::Net& net, const char* output,
                                  Tile missing, Tile refused) {
  return {{"output missing", outputMissing(net, output),
           std::string("find_blob_index_by_name ") + output, missing},
          {"a dispatch refused",
           dispatchesRefused(engine.vkdev, slotsOf<ncnn::Interp>(net, interpSlots)),
           "pipeline not created", refused}};
}

// One tile of a 2 x 2 grid fails: its cell shows the frame, the other tiles are
// processed and ramp in over it as over any neighbour.
void checkOneTileFails(StyleNet& engine, const ORBIK::Image& content, const ORBIK::Image* style,
                       const TileFault& fault, uint64_t submitsBeforeTiles,
                       const std::function<Planar(const Planar&)>& network) {
  SCOPED_TRACE(fault.name);
  const Tile failed = fault.failed;
  const int W = content.width, H = content.height;
  ORBIK::Image out(W, H, ORBIK::DEPTH_32F, 3);
  {
    const uint64_t before = submitsBeforeTiles + failed.row * 2 + failed.column;
    const FaultWindow failing(fault.fault, before, before + 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(style ? engine.process(content, *style, out) : engine.processCartoon(content, out), 0);
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::HasSubstr(fault.log));
  }
  const TileGrid g = tileGrid(W, H, engine.tileWidth, engine.tileHeight, engine.isCartoon, engine.overlap);
  ASSERT_EQ(g.columns, 2);
  ASSERT_EQ(g.rows, 2);
  expectFrameNear(out, referenceFrame(toPlanar(content), g, engine.gain, network, true, failed), 2e-4f);

  // What no other tile writes is the frame itself, exactly; elsewhere the frame
  // is stylised.
  const TileRect left = tileRect(g, 0, failed.row), right = tileRect(g, 1, failed.row);
  const TileRect above = tileRect(g, failed.column, 0), below = tileRect(g, failed.column, 1);
  const int x0 = failed.column ? left.offsetX + left.gxMax : 0, x1 = failed.column ? W : right.offsetX;
  const int y0 = failed.row ? above.offsetY + above.gyMax : 0, y1 = failed.row ? H : below.offsetY;
  ASSERT_LT(x0, x1);
  ASSERT_LT(y0, y1);
  int unchanged = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) {
        if (x >= x0 && x < x1 && y >= y0 && y < y1)
          ASSERT_EQ(sample(out, c, y, x), sample(content, c, y, x)) << x << "," << y;
        else
          unchanged += sample(out, c, y, x) == sample(content, c, y, x);
      }
  EXPECT_LT(unchanged, W * H * 3 / 10);
}

TEST_F(FrameTest, CartoonTileThatFailsShowsItsInput) {
  cartoonMode();
  engine->overlap = 16;
  engine->gain = 0.9f;
  const ORBIK::Image content = rgbImage(264, 264, [](int c, int y, int x) {
    return 0.1f + 0.25f * c + 0.002f * x + 0.0015f * y + 0.04f * std::sin(0.3f * x + 0.2f * y);
  });
  for (const TileFault& fault :
       tileFaults(*engine, *engine->cartoonNet, "generator/Conv_9/Conv2D_raw_output___4:0", {1, 0},
                  {0, 1}))
    checkOneTileFails(*engine, content, nullptr, fault, 1, kCartoonNet);
}

// A 2 x 2 grid of tiles of different input sizes, with a style image of another
// size and aspect. An overlap of 18 (border 4, ramps of 14) puts the tiles'
// encoder blocks 2 pixels off each other's, so neighbouring tiles give different
// values in their overlaps and the ramps, corner rule included, show.
TEST_F(FrameTest, StyleTransferTilesAgainstTheModel) {
  engine->isCartoon = false;
  engine->overlap = 18;
  engine->gain = 1.3f;
  const int W = 136, H = 144;
  const ORBIK::Image content = rgbImage(W, H, [](int c, int y, int x) {
    return 0.1f + 0.2f * c + 0.002f * x + 0.003f * y + 0.05f * std::sin(1.3f * x + 0.9f * y + c);
  });
  const ORBIK::Image style = rgbImage(48, 40, [](int c, int y, int x) { return 0.6f - 0.1f * c + 0.001f * (x + y); });
  ORBIK::Image out(W, H, ORBIK::DEPTH_32F, 3);
  const PoolHeads heads = poolHeads(engine->vkdev);
  const SubmitCounter submits;
  EXPECT_EQ(engine->process(content, style, out), 0);
  EXPECT_EQ(submits.count(), 4u + 4u);  // upload, squares, statistics, 4 tiles, finish
  EXPECT_EQ(submits.total(), 4u + 4u + kStatisticsCpuLayerSubmits);
  expectAllocatorsReturned(*engine, heads);

  const TileGrid g = tileGrid(W, H, engine->tileWidth, engine->tileHeight, false, 18);
  ASSERT_EQ(g.columns, 2);
  ASSERT_EQ(g.rows, 2);
  EXPECT_EQ(g.ramp, 14);
  const TileRect first = tileRect(g, 0, 0), last = tileRect(g, 1, 1);
  EXPECT_NE(first.inWidth, last.inWidth);
  EXPECT_NE(first.inHeight, last.inHeight);
  // The feature transform's Reshape holds the last tile's feature map size.
  const auto& reshape = dynamic_cast<const ncnn::Reshape&>(*engine->mtxNet->layers()[8]);
  EXPECT_EQ(reshape.w, last.inWidth / 4);
  EXPECT_EQ(reshape.h, last.inHeight / 4);
  EXPECT_EQ(reshape.c, 32);

  const Planar contentSquare = nearest(toPlanar(content), 64, 64);
  const Planar styleSquare = nearest(toPlanar(style), 64, 64);
  // The tiles reach the encoder scaled by gain, the squares as uploaded.
  const auto netAsUploaded = [&](const Planar& tile) {
    return netmodel::styleTile(tile, contentSquare, styleSquare);
  };
  const Planar expected = referenceFrame(toPlanar(content), g, 1.3f, netAsUploaded);
  expectFrameNear(out, expected, 2e-4f);
  // The ramps matter here: without them the frame differs.
  const Planar overwritten = referenceFrame(toPlanar(content), g, 1.3f, netAsUploaded, false);
  float largestDifference = 0.0f;
  for (size_t i = 0; i < expected.data.size(); ++i)
    largestDifference = std::max(largestDifference, std::fabs(expected.data[i] - overwritten.data[i]));
  EXPECT_GT(largestDifference, 1e-2f);
}

TEST_F(FrameTest, StyleTransferTileThatFailsShowsItsInput) {
  engine->isCartoon = false;
  engine->overlap = 18;
  engine->gain = 1.3f;
  const ORBIK::Image content = rgbImage(136, 144, [](int c, int y, int x) {
    return 0.1f + 0.2f * c + 0.002f * x + 0.003f * y + 0.05f * std::sin(1.3f * x + 0.9f * y + c);
  });
  const ORBIK::Image style = rgbImage(48, 40, [](int c, int y, int x) { return 0.6f - 0.1f * c + 0.001f * (x + y); });
  const Planar contentSquare = nearest(toPlanar(content), 64, 64);
  const Planar styleSquare = nearest(toPlanar(style), 64, 64);
  const auto network = [&](const Planar& tile) {
    return netmodel::styleTile(tile, contentSquare, styleSquare);
  };
  for (const TileFault& fault : tileFaults(*engine, *engine->decNet, "decOut", {0, 1}, {1, 1}))
    checkOneTileFails(*engine, content, &style, fault, 3, network);
}

// Frame work that is not all recorded, in any step before the tiles or after
// them: out shows the frame, exactly.
TEST_F(FrameTest, FrameWhoseWorkIsNotAllRecordedShowsTheInput) {
  StyleNet& e = *engine;
  const ncnn::Option opt = e.vggNet->opt;
  e.overlap = 16;
  e.lumaWeight = 0.5f;
  const Fault interpUpDestroyed = [&e, opt](bool on) {
    if (on) e.interpUp->destroy_pipeline(opt);
  };
  const Fault interpContentDestroyed = [&e, opt](bool on) {
    if (on)
      e.interpContent->destroy_pipeline(opt);
    else
      e.interpContent->create_pipeline(opt);
  };
  const Fault interpStyleReleased = [&e, opt](bool on) {
    if (on)
      releaseInterpLayer(e.interpStyle, opt);
    else if (!e.interpStyle)
      e.interpStyle = e.CreateInterpLayer(e.styleHeight, e.styleWidth, 1);
  };
  struct Case {
    const char* name;
    bool cartoon;
    float scale;
    Fault fault;
    uint64_t from, to;
    const char* log;  // null: none asked for
  };
  const Case cases[] = {
      {"Cartoon at half size, interpUp's pipelines destroyed after the upload", true, 0.5f,
       interpUpDestroyed, 1, kFrameEnd, nullptr},
      {"Cartoon at half size, pre-processing pipeline not created", true, 0.5f,
       dispatchesRefused(e.vkdev, {&e.preprocPipeline}), 0, kFrameEnd,
       "pipelines are not all created"},
      {"Cartoon, blend refused after the upload", true, 1.0f,
       dispatchesRefused(e.vkdev, {&e.yuvPipeline}), 1, kFrameEnd, "pipeline not created"},
      {"Style Transfer, interpContent's pipelines destroyed", false, 1.0f, interpContentDestroyed,
       0, kFrameEnd, nullptr},
      {"Style Transfer, interpStyle's dispatch refused", false, 1.0f,
       dispatchesRefused(e.vkdev, interpSlots(e.interpStyle)), 0, kFrameEnd,
       "pipeline not created"},
      {"Style Transfer at half size, a dispatch of the statistics' features refused", false, 0.5f,
       dispatchesRefused(e.vkdev, slotsOf<ncnn::Padding>(*e.vggNet, paddingSlots)), 2, 3,
       "pipeline not created"},
      // Last: the layer made again afterwards is another one.
      {"Style Transfer, interpStyle released", false, 1.0f, interpStyleReleased, 0, kFrameEnd,
       "pipelines are not all created"},
  };
  const ORBIK::Image content = rgbImage(40, 24, [](int c, int y, int x) {
    return 0.1f + 0.25f * c + 0.01f * x + 0.02f * y + 0.05f * std::sin(0.7f * x + c);
  });
  const ORBIK::Image style =
      rgbImage(20, 30, [](int c, int y, int x) { return 0.6f - 0.1f * c + 0.01f * (x + y); });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    e.isCartoon = k.cartoon;
    e.scaleFactor = k.scale;
    ORBIK::Image out = rgbImage(40, 24, [](int, int, int) { return -7.0f; });
    const PoolHeads heads = poolHeads(e.vkdev);
    {
      const FaultWindow failing(k.fault, k.from, k.to);
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(k.cartoon ? e.processCartoon(content, out) : e.process(content, style, out), 0);
      const std::string log = ::testing::internal::GetCapturedStderr();
      if (k.log) {
        EXPECT_THAT(log, ::testing::HasSubstr(k.log));
      }
    }
    expectAllocatorsReturned(e, heads);
    ASSERT_EQ(std::memcmp(out.data, content.data, size_t(40) * 24 * 3 * sizeof(float)), 0);
  }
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
  const PoolHeads heads = poolHeads(engine->vkdev);
  const SubmitCounter submits;
  engine->process(content, style, out);
  EXPECT_EQ(submits.count(), 4u + 1u);
  EXPECT_EQ(submits.total(), 4u + 1u + kStatisticsCpuLayerSubmits);
  expectAllocatorsReturned(*engine, heads);
  ASSERT_NE(engine->interpDown, nullptr);
  EXPECT_EQ(interpOf(engine->interpDown).output_width, 40);
  EXPECT_EQ(interpOf(engine->interpUp).output_width, 80);
  EXPECT_EQ(engine->tileWidth, 40);

  float expected[3];
  yuvBlendPixel(src, sty, 0.0f, 0.5f, expected);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(sample(out, c, y, x), expected[c], 2e-4f) << x << "," << y;
}

}  // namespace
