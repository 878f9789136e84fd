/*
 * Checks the engine's preprocessing, postprocessing and YUV-blend compute shaders against host
 * reference formulas. Each case uploads pattern images, runs one dispatch through the fixture,
 * downloads the bound output and compares it pixel by pixel. The fixture skips every test when
 * there is no Vulkan device. It also captures stderr around the dispatch, so a case can require
 * that ncnn printed nothing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "EngineLayers.h"
#include "OwnShaders.h"
#include "gpu_session.h"
#include "pipeline.h"

namespace {

// Short wrappers that keep the long push-value lists readable.
PushValue pi(int v) { return pushInt(v); }
PushValue pf(float v) { return pushFloat(v); }

class OwnShaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp means no test body runs without a device.
    if (!session.usable()) GTEST_SKIP() << "no Vulkan device";
  }

  std::unique_ptr<ncnn::Pipeline> pipeline(OwnShader shader) {
    return std::unique_ptr<ncnn::Pipeline>(createOwnPipeline(session.engine.vkdev, shader, session.opt));
  }

  // Runs a dispatch and returns what ncnn wrote to stderr meanwhile.
  std::string run(OwnShader shader, const std::vector<ncnn::VkMat>& bindings,
                  const std::vector<PushValue>& values, int w, int h) {
    // The pipeline is built before capture starts, so only messages from the dispatch are
    // returned; the unique_ptr destroys the pipeline when run returns.
    std::unique_ptr<ncnn::Pipeline> p = pipeline(shader);
    ::testing::internal::CaptureStderr();
    session.dispatch(p.get(), bindings, toConstants(values), w, h);
    return ::testing::internal::GetCapturedStderr();
  }

  GpuSession session;
};

// Output tile size, padding before the image, crop origin in the source, and the scale and offset
// applied to each value.
struct PreprocCase {
  int outw, outh, padTop, padLeft, cropX, cropY;
  float scale, offset;
};

TEST_F(OwnShaderTest, PreprocCutsClampsAndSwaps) {
  const Planar source = patternImage(5, 4, 0.1f);
  const PreprocCase cases[] = {
      {13, 8, 0, 0, -6, -2, 2.0f, 0.5f},  // edge repeat on every side, red/blue exchanged
      {4, 3, 1, 1, 2, 1, 1.0f, 0.0f},     // plain copy inside the frame
      {9, 9, 0, 3, 1, -1, 0.5f, -0.25f},  // a negative offset keeps the order
  };
  for (const PreprocCase& k : cases) {
    ncnn::VkMat src = session.upload(source);
    ncnn::VkMat tile;
    // Four-byte elements, one float each, taken from the session's blob allocator.
    tile.create(k.outw, k.outh, 3, 4u, session.blobAllocator);
    // Twelve push values in shader order: source w, h, cstep; tile w, h, cstep; padTop, padLeft,
    // cropX, cropY; scale, offset.
    const std::string log =
        run(OwnShader::Preproc, {src, tile},
            {pi(source.w), pi(source.h), pi(static_cast<int>(src.cstep)), pi(k.outw), pi(k.outh),
             pi(static_cast<int>(tile.cstep)), pi(k.padTop), pi(k.padLeft), pi(k.cropX),
             pi(k.cropY), pf(k.scale), pf(k.offset)},
            k.outw, k.outh);
    EXPECT_EQ(log, "");
    const Planar out = session.download(tile);
    for (int gy = 0; gy < k.outh; ++gy)
      for (int gx = 0; gx < k.outw; ++gx) {
        // Tile column gx reads source column gx+cropX-padLeft, clamped to the edge; in the first
        // case gx=0 gives -6, which clamps to 0.
        const int x = std::clamp(gx + k.cropX - k.padLeft, 0, source.w - 1);
        const int y = std::clamp(gy + k.cropY - k.padTop, 0, source.h - 1);
        // The reference swaps red and blue only when offset is positive, so the third case with
        // offset -0.25 keeps RGB order.
        const bool swap = k.offset > 0;
        const float r = source.at(swap ? 2 : 0, y, x), g = source.at(1, y, x),
                    b = source.at(swap ? 0 : 2, y, x);
        // Output is (value - offset) * scale, for example (r - 0.5) * 2 in the first case.
        EXPECT_FLOAT_EQ(out.at(0, gy, gx), (r - k.offset) * k.scale) << gx << "," << gy;
        EXPECT_FLOAT_EQ(out.at(1, gy, gx), (g - k.offset) * k.scale) << gx << "," << gy;
        EXPECT_FLOAT_EQ(out.at(2, gy, gx), (b - k.offset) * k.scale) << gx << "," << gy;
      }
  }
}

struct PostprocCase {
  int offsetX, gxMax, offsetY, gyMax, rampX, rampY, tileX, tileY, numExt;
  float scale, offset;
};

TEST_F(OwnShaderTest, PostprocWritesBackWithRamps) {
  // The tile is larger than every written area plus its numExt margin: the second case reads up to
  // column 8+3 = 11 and row 6+3 = 9.
  const Planar tileOut = patternImage(12, 10, 2.0f);
  // The frame fits every written area; the third case writes rows 1 through 10 of the 11.
  const Planar before = patternImage(14, 11, -1.0f);
  const PostprocCase cases[] = {
      {3, 7, 2, 6, 4, 3, 1, 1, 2, 2.0f, 0.5f},    // both ramps; the row ramp decides the corner
      {0, 9, 0, 7, 4, 3, 0, 0, 3, 1.0f, 0.0f},    // first tile overwrites everything
      {5, 9, 1, 10, 5, 2, 2, 0, 0, 0.25f, 0.0f},  // left ramp only, no border
  };
  for (const PostprocCase& k : cases) {
    ncnn::VkMat tile = session.upload(tileOut);
    ncnn::VkMat result = session.upload(before);
    const std::string log =
        run(OwnShader::Postproc, {tile, result},
            {pi(tileOut.w), pi(tileOut.h), pi(static_cast<int>(tile.cstep)), pi(before.w),
             pi(before.h), pi(static_cast<int>(result.cstep)), pi(k.offsetX), pi(k.gxMax),
             pi(k.offsetY), pi(k.gyMax), pi(k.rampX), pi(k.rampY), pf(k.scale), pf(k.offset),
             pi(k.tileX), pi(k.tileY), pi(k.numExt)},
            k.gxMax, k.gyMax);
    EXPECT_EQ(log, "");
    const Planar after = session.download(result);
    for (int y = 0; y < before.h; ++y)
      for (int x = 0; x < before.w; ++x) {
        const int gx = x - k.offsetX, gy = y - k.offsetY;
        // Only pixels from offset to offset+max-1 on each axis are written; every other pixel must
        // keep its uploaded value exactly.
        const bool written = gx >= 0 && gx < k.gxMax && gy >= 0 && gy < k.gyMax;
        float wgt = 1.0f;
        // The ramps apply only to tiles beyond the first column or row. The row weight is set
        // second, so it wins where both apply: in the first case, gx=1, gy=2 first gets 1/4 and
        // then 2/3.
        if (written && k.tileX > 0 && gx < k.rampX) wgt = static_cast<float>(gx) / k.rampX;
        if (written && k.tileY > 0 && gy < k.rampY) wgt = static_cast<float>(gy) / k.rampY;
        for (int c = 0; c < 3; ++c) {
          if (!written) {
            EXPECT_EQ(after.at(c, y, x), before.at(c, y, x)) << x << "," << y;
            continue;
          }
          const int sc = k.offset > 0 ? 2 - c : c;
          // The inverse of preprocessing (divide by scale, then add offset), read numExt pixels
          // further in on both axes and with channels reversed when offset is positive.
          const float v = tileOut.at(sc, gy + k.numExt, gx + k.numExt) / k.scale + k.offset;
          // Within a ramp the new value is blended with what the frame held before, in proportion
          // to the weight.
          const float expected = wgt < 1.0f ? v * wgt + before.at(c, y, x) * (1.0f - wgt) : v;
          EXPECT_NEAR(after.at(c, y, x), expected, 1e-5f) << x << "," << y << " c" << c;
          // At weight 0, the first ramp column or row, the old value must come back bit for bit
          // and not just within tolerance.
          if (wgt == 0.0f) {
            EXPECT_EQ(after.at(c, y, x), before.at(c, y, x));
          }
        }
      }
  }
}

// A round trip with the same scale 3 and offset 0.5: the channel swap happens in both passes and
// cancels out. tileX and tileY are 0, so there is no ramp, and numExt is 0.
TEST_F(OwnShaderTest, PreThenPostRestoresTheSource) {
  const Planar source = patternImage(16, 8, 0.2f);
  ncnn::VkMat src = session.upload(source);
  ncnn::VkMat tile;
  tile.create(16, 8, 3, 4u, session.blobAllocator);
  run(OwnShader::Preproc, {src, tile},
      {pi(16), pi(8), pi(static_cast<int>(src.cstep)), pi(16), pi(8),
       pi(static_cast<int>(tile.cstep)), pi(0), pi(0), pi(0), pi(0), pf(3.0f), pf(0.5f)},
      16, 8);
  ncnn::VkMat result;
  // The result is left uninitialised; with weight 1 on all 16x8 pixels its previous contents never
  // enter the output.
  result.create(16, 8, 3, 4u, session.blobAllocator);
  run(OwnShader::Postproc, {tile, result},
      {pi(16), pi(8), pi(static_cast<int>(tile.cstep)), pi(16), pi(8),
       pi(static_cast<int>(result.cstep)), pi(0), pi(16), pi(0), pi(8), pi(4), pi(4), pf(3.0f),
       pf(0.5f), pi(0), pi(0), pi(0)},
      16, 8);
  const Planar out = session.download(result);
  for (size_t i = 0; i < out.data.size(); ++i) EXPECT_NEAR(out.data[i], source.data[i], 1e-5f);
}

struct Yuv {
  float y, u, v;
};

// The reference conversion to luma and chroma, with U and V centred on 0.5.
Yuv toYuv(float r, float g, float b) {
  const float y = 0.299f * r + 0.587f * g + 0.114f * b;
  return {y, 0.564f * (b - y) + 0.5f, 0.713f * (r - y) + 0.5f};
}

TEST_F(OwnShaderTest, YuvBlend) {
  const Planar style = patternImage(7, 5, 0.3f);
  const Planar source = patternImage(7, 5, 0.05f);
  const struct {
    float luma, chroma;
    int rows;
  } cases[] = {{0.0f, 0.0f, 5}, {1.0f, 1.0f, 5}, {0.3f, 0.7f, 3}, {0.0f, 0.5f, 5}};
  for (const auto& k : cases) {
    ncnn::VkMat styled = session.upload(style);
    ncnn::VkMat src = session.upload(source);
    // In place, as the frame operations bind it.
    const std::string log =
        run(OwnShader::Yuv, {styled, src, styled},
            {pi(style.w), pi(k.rows), pi(static_cast<int>(styled.cstep)), pf(k.luma), pf(k.chroma)},
            style.w, style.h);
    EXPECT_EQ(log, "");
    const Planar out = session.download(styled);
    for (int y = 0; y < style.h; ++y)
      for (int x = 0; x < style.w; ++x) {
        // Rows past the row count, and every pixel when both weights are zero, must equal the
        // style image exactly even though the grid covers all rows.
        if (y >= k.rows || (k.luma == 0.0f && k.chroma == 0.0f)) {
          for (int c = 0; c < 3; ++c) EXPECT_EQ(out.at(c, y, x), style.at(c, y, x));
          continue;
        }
        const Yuv s = toYuv(source.at(0, y, x), source.at(1, y, x), source.at(2, y, x));
        const Yuv t = toYuv(style.at(0, y, x), style.at(1, y, x), style.at(2, y, x));
        const float Y = s.y * k.luma + (1 - k.luma) * t.y;
        const float U = s.u * k.chroma + (1 - k.chroma) * t.u;
        const float V = s.v * k.chroma + (1 - k.chroma) * t.v;
        // The reference conversion back from YUV to RGB.
        const float expected[3] = {1.403f * (V - 0.5f) + Y,
                                   -0.714f * (V - 0.5f) - 0.344f * (U - 0.5f) + Y,
                                   1.773f * (U - 0.5f) + Y};
        for (int c = 0; c < 3; ++c) {
          EXPECT_NEAR(out.at(c, y, x), expected[c], 1e-5f);
          if (k.luma == 1.0f && k.chroma == 1.0f) {
            // With full weights the result is the source converted there and back. The rounded
            // coefficients of the two conversions are not exact inverses (1.403 * 0.713 is not 1),
            // hence the looser tolerance.
            EXPECT_NEAR(out.at(c, y, x), source.at(c, y, x), 2e-3f);
          }
        }
      }
  }
}

}  // namespace
