// tavelo-render: renders one image file through the plug-in and writes the result.
#include <iostream>
#include <new>
#include <optional>

#include "ImageFile.h"
#include "Options.h"
#include "RenderJob.h"

#if defined(__SANITIZE_ADDRESS__)
// The CPU Vulkan driver's compute shaders allocate a 4096-aligned frame of a few hundred bytes for
// each coroutine they run. ASan gives each a 10 KB chunk but weighs its quarantine by the bytes
// asked for, so the default 256 MB quarantine holds over 12 GB during a render; 16 MB keeps a
// sanitizer render near 1.5 GB.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:thread_local_quarantine_size_kb=64"; }
#endif

int main(int argc, char** argv) {
  const std::string defaultPlugin = TAVELO_DEFAULT_PLUGIN;
  try {
    const cli::Options options = cli::parseOptions(std::vector<std::string>(argv + 1, argv + argc), defaultPlugin);
    if (options.help) {
      std::cout << cli::usageText(defaultPlugin);
      return 0;
    }
    // Everything that can fail without rendering is checked first: the output path, the
    // plug-in, the input headers and the memory the images will take, before anything is decoded.
    cli::checkOutputPath(options.output);
    const testhost::PluginLibrary plugin(options.plugin);
    const bool hasStyle = !options.effect.styleImage.empty();
    const cli::ImageInfo inputInfo = cli::readImageInfo(options.input);
    std::optional<cli::ImageInfo> styleInfo;
    if (hasStyle) styleInfo = cli::readImageInfo(options.effect.styleImage);
    cli::checkFitsInMemory(inputInfo, styleInfo ? &*styleInfo : nullptr, cli::chooseLayout(options, inputInfo.maxValue),
                           cli::availableMemory());

    const cli::RgbaImage input = cli::readImage(options.input);
    cli::RgbaImage style;
    if (hasStyle) style = cli::readImage(options.effect.styleImage);
    cli::writeImage(options.output, cli::renderImage(options, plugin, input, hasStyle ? &style : nullptr));
    return 0;
  } catch (const cli::UsageError& e) {
    std::cerr << "tavelo-render: " << e.what() << "\nTry 'tavelo-render --help'.\n";
    return 2;
  } catch (const std::bad_alloc&) {
    std::cerr << "tavelo-render: not enough memory for this image\n";
  } catch (const std::exception& e) {
    std::cerr << "tavelo-render: " << e.what() << "\n";
  }
  return 1;
}
