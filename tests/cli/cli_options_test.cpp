// Command line of tavelo-render.
#include <gmock/gmock.h>

#include "Options.h"

namespace cli {
namespace {

// The second argument is the plug-in path used when no --plugin option is given.
Options parse(std::vector<std::string> args) { return parseOptions(args, "/default/Tavelo.so"); }

// Only the two positional arguments are given, so every other field must hold its default.
TEST(Options, DefaultsAreTheEffectsOwn) {
  const Options o = parse({"in.ppm", "out.png"});
  EXPECT_EQ(o.input, "in.ppm");
  EXPECT_EQ(o.output, "out.png");
  EXPECT_EQ(o.plugin, "/default/Tavelo.so");
  EXPECT_EQ(o.app, testhost::App::AfterEffects);
  EXPECT_FALSE(o.layout);
  EXPECT_TRUE(o.effect.cartoon);
  EXPECT_EQ(o.effect.cartoonStrength, 50);
  EXPECT_EQ(o.effect.styleImage, "");
  EXPECT_FALSE(o.effect.showOverlay);
  EXPECT_EQ(o.effect.styleScale, 0);
  EXPECT_EQ(o.effect.styleLight, 50);
  EXPECT_EQ(o.effect.contrast, 0);
  EXPECT_EQ(o.effect.luma, 0);
  EXPECT_EQ(o.effect.chroma, 0);
}

// --mode style clears cartoon; --light takes a fraction, and --help parses without INPUT and
// OUTPUT.
TEST(Options, EveryOption) {
  const Options o = parse({"--mode", "style", "--cartoon-strength", "10", "--style", "s.png", "--overlay", "--scale",
                           "20", "--light", "30.5", "--contrast", "40", "--luma", "100", "--chroma", "0", "--host",
                           "premiere", "--format", "bgra32f", "--plugin", "p.so", "in.png", "out.ppm"});
  EXPECT_FALSE(o.effect.cartoon);
  EXPECT_EQ(o.effect.cartoonStrength, 10);
  EXPECT_EQ(o.effect.styleImage, "s.png");
  EXPECT_TRUE(o.effect.showOverlay);
  EXPECT_EQ(o.effect.styleScale, 20);
  EXPECT_EQ(o.effect.styleLight, 30.5);
  EXPECT_EQ(o.effect.contrast, 40);
  EXPECT_EQ(o.effect.luma, 100);
  EXPECT_EQ(o.effect.chroma, 0);
  EXPECT_EQ(o.app, testhost::App::Premiere);
  EXPECT_EQ(o.layout, testhost::PixelLayout::BGRAFloat);
  EXPECT_EQ(o.plugin, "p.so");
  EXPECT_TRUE(parse({"--help"}).help);
}

// Values outside 0 to 100, text and NaN are refused; the output's type comes from the extension of
// its last path part, so "out" and "dir.png/out" have none.
TEST(Options, BadCommandLines) {
  const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
      {{"--bogus", "a", "b"}, "unknown option --bogus"},
      {{"a", "b", "--scale"}, "--scale needs a value"},
      {{"--scale", "101", "a", "b"}, "outside 0 to 100"},
      {{"--luma", "-1", "a", "b"}, "outside 0 to 100"},
      {{"--contrast", "ten", "a", "b"}, "not a number"},
      {{"--light", "nan", "a", "b"}, "not a number"},
      {{"--mode", "sketch", "a", "b"}, "neither cartoon nor style"},
      {{"--host", "nuke", "a", "b"}, "neither ae nor premiere"},
      {{"--format", "rgba8", "a", "b"}, "unknown layout"},
      {{"--format", "bgra16", "a", "b"}, "no 16-bit or float BGRA"},
      {{"a"}, "expected INPUT and OUTPUT"},
      {{"a", "b", "c"}, "expected INPUT and OUTPUT"},
      {{"in.png", "out.jpg"}, "out.jpg: unknown output type (use .ppm or .png)"},
      {{"in.png", "out"}, "out: unknown output type"},
      {{"in.png", "dir.png/out"}, "unknown output type"},
  };
  // A parse that returns is a failure reported with the message it should have raised; otherwise
  // the message must appear in the UsageError text.
  for (const auto& [args, message] : cases) {
    try {
      parse(args);
      ADD_FAILURE() << message;
    } catch (const UsageError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(message));
    }
  }
}

}  // namespace
}  // namespace cli
