#include <gtest/gtest.h>

#include "float_images.h"
#include "fxOverlay.h"

using ORBIK::DEPTH_32F;
using ORBIK::Image;
using testimg::at;

namespace {

// Overlay pixel (x, y) holds (x, y, 1); the output starts as -1 everywhere.
void fillOverlay(Image& img) {
  testimg::fill(img, [](int x, int y, int c) { return c == 0 ? x : c == 1 ? y : 1.0f; });
}

// Checks that output pixels in [x0, x1) x [y0, y1) hold overlay pixel (x - dx, y - dy) and all
// others are untouched.
void expectPasted(Image& out, int x0, int x1, int y0, int y1, int dx, int dy, const char* what) {
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      ASSERT_EQ(at(out, x, y, 0), inside ? x - dx : -1.0f) << what << " at " << x << "," << y;
      ASSERT_EQ(at(out, x, y, 1), inside ? y - dy : -1.0f) << what << " at " << x << "," << y;
      ASSERT_EQ(at(out, x, y, 2), inside ? 1.0f : -1.0f) << what << " at " << x << "," << y;
    }
}

TEST(Overlay, PlacementAndClipping) {
  const struct {
    const char* name;
    int baseW, baseH, ovW, ovH, cx, cy;
    int x0, x1, y0, y1;  // covered columns and rows; the overlay's (0, 0) lands at (x0, y0)
  } cases[] = {
      {"centred", 1920, 1080, 256, 256, 960, 540, 832, 1088, 412, 668},
      {"past top-left: shifted, not cropped", 60, 60, 101, 101, 10, 10, 0, 60, 0, 60},
      {"odd height loses its last row", 40, 200, 4, 5, 20, 100, 18, 22, 98, 102},
      {"past bottom-right: cut", 50, 40, 20, 20, 45, 35, 35, 50, 25, 40},
      {"columns outside", 50, 40, 10, 10, 80, 20, 0, 0, 0, 0},
      {"rows outside", 50, 40, 10, 10, 20, -30, 0, 0, 0, 0},
      {"1 x 1 overlay", 50, 40, 1, 1, 20, 20, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Image out(c.baseW, c.baseH, DEPTH_32F, 3), overlay(c.ovW, c.ovH, DEPTH_32F, 3);
    testimg::fillConstant(out, -1.0f);
    fillOverlay(overlay);
    OverlayTwoImages(out, overlay, out, c.cx, c.cy);
    expectPasted(out, c.x0, c.x1, c.y0, c.y1, c.x0, c.y0, c.name);
  }
}

TEST(Overlay, OutputSmallerThanBaseIsLeftAlone) {
  Image base(40, 40, DEPTH_32F, 3), out(20, 20, DEPTH_32F, 3), overlay(30, 30, DEPTH_32F, 3);
  Image oneChannel(30, 30, DEPTH_32F, 1);
  testimg::fillConstant(out, -1.0f);
  fillOverlay(overlay);
  testimg::fillConstant(oneChannel, 5.0f);
  OverlayTwoImages(base, overlay, out, 20, 20);
  OverlayTwoImages(out, oneChannel, out, 10, 10);
  expectPasted(out, 0, 0, 0, 0, 0, 0, "too small");
}

}  // namespace
