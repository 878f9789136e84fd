/*
 * Turns the argument list into Options. Each argument is matched in turn: an option that takes a
 * value reads the next argument, slider values must be numbers from 0 to 100, and anything not
 * starting with '-' is collected as a file. After the loop the whole command line is checked:
 * --help skips the remaining checks, the ae host refuses 16-bit and float BGRA, exactly two files
 * must be given, and the output's extension must name a known type. Every refusal is thrown as a
 * UsageError whose message names the option. usageText builds the help text with the default
 * plug-in path placed inside it.
 */
#include "Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "ImageFile.h"

namespace cli {

namespace {

// The whole text must parse as one finite number: "50" gives 50, "50%" fails because strtod stops
// at '%', "nan" and "inf" fail the finiteness test, and "101" parses but is outside the range.
double sliderValue(const std::string& option, const std::string& text) {
  // strtod only sets errno on failure, so a value left from an earlier call would make a good
  // number fail.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod on "" leaves end at the first character, which is the terminator, so an empty text
  // would pass as 0 without the emptiness test.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
    throw UsageError(option + ": '" + text + "' is not a number");
  if (v < 0 || v > 100) throw UsageError(option + ": " + text + " is outside 0 to 100");
  return v;
}

// Names match exactly and are case-sensitive, so "ARGB8" is refused.
testhost::PixelLayout layoutNamed(const std::string& name) {
  using testhost::PixelLayout;
  if (name == "argb8") return PixelLayout::ARGB8;
  if (name == "argb16") return PixelLayout::ARGB16;
  if (name == "argb32f") return PixelLayout::ARGBFloat;
  if (name == "bgra8") return PixelLayout::BGRA8;
  if (name == "bgra16") return PixelLayout::BGRA16;
  if (name == "bgra32f") return PixelLayout::BGRAFloat;
  throw UsageError("--format: unknown layout '" + name + "' (argb8, argb16, argb32f, bgra8, bgra16, bgra32f)");
}

}  // namespace

std::string usageText(const std::string& defaultPlugin) {
  // The adjacent literals join into one, and adding defaultPlugin then makes a std::string, so the
  // later literals are appended to it.
  return "Usage: tavelo-render [options] INPUT OUTPUT\n"
         "Renders one image through the Tavelo plug-in the way a host does (global set-up,\n"
         "parameter set-up, smart pre-render, smart render, global set-down).\n"
         "INPUT: binary PPM (P6, 8 or 16 bits) or PNG. OUTPUT: .ppm or .png, at the input's depth.\n"
         "Frames under 256 pixels wide, and Style Transfer without a style image, pass through.\n"
         "\n"
         "Effect parameters (sliders take 0 to 100):\n"
         "  --mode cartoon|style       Style Mode (default cartoon)\n"
         "  --cartoon-strength N       Cartoon Strength (default 50)\n"
         "  --style FILE               Style Image, a PPM or PNG file (default none)\n"
         "  --overlay                  Show Overlay: paste the style image into the centre\n"
         "  --scale N                  Style Scale (default 0)\n"
         "  --light N                  Style Light (default 50)\n"
         "  --contrast N               Contrast (default 0)\n"
         "  --luma N                   Luma Blend (default 0)\n"
         "  --chroma N                 Chroma Blend (default 0)\n"
         "\n"
         "Host:\n"
         "  --host ae|premiere         the host to play (default ae)\n"
         "  --format LAYOUT            host pixel layout: argb8, argb16, argb32f, bgra8, bgra16,\n"
         "                             bgra32f (default: the input's depth, ARGB in ae, BGRA in\n"
         "                             premiere; ae has no 16-bit or float BGRA)\n"
         "  --plugin PATH              the plug-in to load (default " +
         defaultPlugin +
         ")\n"
         "  --help                     this text\n";
}

Options parseOptions(const std::vector<std::string>& args, const std::string& defaultPlugin) {
  Options o;
  o.plugin = defaultPlugin;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves i past the value, so the value is never examined again as an option or a file; given
    // {"--scale"} alone it throws "--scale needs a value".
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    // An option that is repeated keeps its last value: "--scale 10 --scale 20" leaves 20.
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--mode") {
      const std::string& v = value();
      if (v != "cartoon" && v != "style") throw UsageError("--mode: '" + v + "' is neither cartoon nor style");
      o.effect.cartoon = v == "cartoon";
    } else if (arg == "--cartoon-strength") {
      o.effect.cartoonStrength = sliderValue(arg, value());
    } else if (arg == "--style") {
      o.effect.styleImage = value();
    } else if (arg == "--overlay") {
      o.effect.showOverlay = true;
    } else if (arg == "--scale") {
      o.effect.styleScale = sliderValue(arg, value());
    } else if (arg == "--light") {
      o.effect.styleLight = sliderValue(arg, value());
    } else if (arg == "--contrast") {
      o.effect.contrast = sliderValue(arg, value());
    } else if (arg == "--luma") {
      o.effect.luma = sliderValue(arg, value());
    } else if (arg == "--chroma") {
      o.effect.chroma = sliderValue(arg, value());
    } else if (arg == "--host") {
      const std::string& v = value();
      if (v != "ae" && v != "premiere") throw UsageError("--host: '" + v + "' is neither ae nor premiere");
      o.app = v == "ae" ? testhost::App::AfterEffects : testhost::App::Premiere;
    } else if (arg == "--format") {
      o.layout = layoutNamed(value());
    } else if (arg == "--plugin") {
      o.plugin = value();
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  // Returning here lets "--help" work without files, but a bad option anywhere on the line has
  // already thrown inside the loop.
  if (o.help) return o;
  // Checked after the loop, so --host and --format may come in either order.
  if (o.app == testhost::App::AfterEffects && o.layout &&
      (*o.layout == testhost::PixelLayout::BGRA16 || *o.layout == testhost::PixelLayout::BGRAFloat))
    throw UsageError("--format: After Effects has no 16-bit or float BGRA layout");
  if (files.size() != 2) throw UsageError("expected INPUT and OUTPUT files");
  o.input = files[0];
  o.output = files[1];
  // A bad output extension is refused before any file is read or rendered.
  if (outputType(o.output) == FileType::Unknown) throw UsageError(unknownOutputType(o.output));
  return o;
}

}  // namespace cli
