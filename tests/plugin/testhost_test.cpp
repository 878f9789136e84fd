// The test host's own pieces: worlds in the six layouts and the rectangle union.
#include <gmock/gmock.h>

#include "HostWorld.h"
#include "tavelo_host/SmartRender.h"

using testhost::HostWorld;
using testhost::PixelLayout;

namespace {

TEST(HostWorld, LayoutsRowbytesAndGuards) {
  const PixelLayout layouts[] = {PixelLayout::ARGB8,  PixelLayout::ARGB16, PixelLayout::ARGBFloat,
                                 PixelLayout::BGRA8,  PixelLayout::BGRA16, PixelLayout::BGRAFloat};
  for (PixelLayout layout : layouts) {
    for (bool bottomUp : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(layout) << (bottomUp ? " bottom-up" : ""));
      HostWorld world(5, 3, layout, 6, bottomUp);
      const A_long stride = 5 * 4 * testhost::bytesPerSample(layout) + 6;
      EXPECT_EQ(world.def()->rowbytes, bottomUp ? -stride : stride);
      world.fillPattern(7);
      world.setSample(4, 2, testhost::A, 200);
      EXPECT_EQ(world.sample(4, 2, testhost::A), 200);
      EXPECT_TRUE(world.outsideIntact());
      // Alpha leads in ARGB and trails in BGRA.
      const bool bgra = layout >= PixelLayout::BGRA8;
      EXPECT_EQ(testhost::samplePosition(layout, testhost::A), bgra ? 3 : 0);
      EXPECT_EQ(testhost::samplePosition(layout, testhost::R), bgra ? 2 : 1);
      // A write past the row end lands in padding and is noticed.
      auto* row = static_cast<uint8_t*>(world.def()->data) + 2 * world.def()->rowbytes;
      row[5 * 4 * testhost::bytesPerSample(layout)] ^= 0xFF;
      EXPECT_FALSE(world.outsideIntact());
    }
  }
}

TEST(UnionLRect, EmptyRulesAndBoundingBox) {
  const struct {
    PF_LRect src, dst, expected;
  } cases[] = {
      {{1, 2, 3, 4}, {0, 0, 0, 0}, {1, 2, 3, 4}},      // empty destination takes the source
      {{5, 5, 5, 9}, {1, 2, 3, 4}, {1, 2, 3, 4}},      // empty source (no width) changes nothing
      {{5, 9, 8, 9}, {1, 2, 3, 4}, {1, 2, 3, 4}},      // empty source (no height)
      {{0, 3, 10, 5}, {2, 1, 4, 8}, {0, 1, 10, 8}},    // bounding box
      {{-4, -4, -1, -1}, {2, 2, 3, 3}, {-4, -4, 3, 3}},
      {{1, 1, 2, 2}, {3, 3, 1, 9}, {1, 1, 2, 2}},      // inverted destination counts as empty
  };
  for (const auto& c : cases) {
    PF_LRect dst = c.dst;
    UnionLRect(&c.src, &dst);
    EXPECT_EQ(dst.left, c.expected.left);
    EXPECT_EQ(dst.top, c.expected.top);
    EXPECT_EQ(dst.right, c.expected.right);
    EXPECT_EQ(dst.bottom, c.expected.bottom);
  }
}

}  // namespace
