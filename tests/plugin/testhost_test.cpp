// The test host's own pieces: worlds in the six layouts and the rectangle union.
#include <gmock/gmock.h>

#include "HostWorld.h"
#include "TestHost.h"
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

// The callbacks that the render path will use, called as the plug-in calls them.
namespace {

using testhost::App;
using testhost::PluginLibrary;
using testhost::TestHost;

TEST(TestHostCallbacks, CopyCheckoutAndPixelFormats) {
  PluginLibrary plugin(TAVELO_PLUGIN_PATH);
  TestHost host(plugin, App::Premiere);
  HostWorld in(4, 3, PixelLayout::BGRA16, 0, false), out(4, 3, PixelLayout::BGRA16, 8, true);
  HostWorld style(2, 2, PixelLayout::ARGB8);
  in.fillPattern(3);
  host.setInput(&in);
  host.setOutput(&out);
  host.setLayerParam(3, &style);
  PF_InData& id = host.inData();

  // Whole-world copy between a top-down and a bottom-up world.
  ASSERT_EQ(PF_COPY(&id, in.def(), out.def()), PF_Err_NONE);
  for (A_long y = 0; y < 3; ++y)
    for (A_long x = 0; x < 4; ++x) EXPECT_EQ(out.sample(x, y, testhost::G), in.sample(x, y, testhost::G));
  EXPECT_TRUE(out.outsideIntact());

  // A checked-out layer parameter carries the layer's world.
  PF_ParamDef def = {};
  ASSERT_EQ(id.inter.checkout_param(id.effect_ref, 3, id.current_time, id.time_step, id.time_scale, &def),
            PF_Err_NONE);
  EXPECT_EQ(def.u.ld.width, 2);
  EXPECT_EQ(host.paramsCheckedOut(), 1);

  // The pixel-format suite knows the worlds, also through a checked-out copy.
  const void* suite = nullptr;
  ASSERT_EQ(id.pica_basicP->AcquireSuite("PF Pixel Format Suite", 1, &suite), kSPNoError);
  auto* formats = static_cast<const PF_PixelFormatSuite1*>(suite);
  PrPixelFormat format = 0;
  formats->GetPixelFormat(out.def(), &format);
  EXPECT_EQ(format, PrPixelFormat_BGRA_4444_16u);
  formats->GetPixelFormat(&def.u.ld, &format);
  EXPECT_EQ(format, PrPixelFormat_ARGB_4444_8u);
  id.pica_basicP->ReleaseSuite("PF Pixel Format Suite", 1);

  EXPECT_EQ(id.inter.checkin_param(id.effect_ref, &def), PF_Err_NONE);
  EXPECT_EQ(host.paramsCheckedOut(), 0);
  EXPECT_EQ(host.suitesHeld(), 0);
}

}  // namespace
