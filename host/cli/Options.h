// Command line of tavelo-render.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "HostWorld.h"
#include "TestHost.h"

namespace cli {

// Values of the effect's nine parameters; the defaults are the effect's own.
struct EffectValues {
  bool cartoon = true;           // "Style Mode": Cartoon or Style Transfer
  double cartoonStrength = 50;   // "Cartoon Strength"
  std::string styleImage;        // "Style Image": a file; empty for none
  bool showOverlay = false;      // "Show Overlay"
  double styleScale = 0;         // "Style Scale"
  double styleLight = 50;        // "Style Light"
  double contrast = 0;           // "Contrast"
  double luma = 0;               // "Luma Blend"
  double chroma = 0;             // "Chroma Blend"
};

struct Options {
  bool help = false;
  std::string input;
  std::string output;
  std::string plugin;  // the plug-in to load
  testhost::App app = testhost::App::AfterEffects;
  // Host pixel layout; unset: 8-bit or 16-bit by the input file, ARGB in After Effects, BGRA in
  // Premiere Pro.
  std::optional<testhost::PixelLayout> layout;
  EffectValues effect;
};

// A command line that cannot be used; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name; throws UsageError.
Options parseOptions(const std::vector<std::string>& args, const std::string& defaultPlugin);

std::string usageText(const std::string& defaultPlugin);

}  // namespace cli
