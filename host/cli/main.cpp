// tavelo-render: renders one image file through the plug-in and writes the result.
#include <iostream>
#include <new>

#include "ImageFile.h"
#include "Options.h"
#include "RenderJob.h"

int main(int argc, char** argv) {
  const std::string defaultPlugin = TAVELO_DEFAULT_PLUGIN;
  try {
    const cli::Options options = cli::parseOptions(std::vector<std::string>(argv + 1, argv + argc), defaultPlugin);
    if (options.help) {
      std::cout << cli::usageText(defaultPlugin);
      return 0;
    }
    // What can fail without rendering is checked before the images are read: the output path
    // and the plug-in.
    cli::checkOutputPath(options.output);
    const testhost::PluginLibrary plugin(options.plugin);
    const cli::RgbaImage input = cli::readImage(options.input);
    cli::RgbaImage style;
    const bool hasStyle = !options.effect.styleImage.empty();
    if (hasStyle) style = cli::readImage(options.effect.styleImage);
    const cli::RgbaImage* stylePtr = hasStyle ? &style : nullptr;
    cli::checkFitsInMemory(input, stylePtr, cli::chooseLayout(options, input));
    cli::writeImage(options.output, cli::renderImage(options, plugin, input, stylePtr));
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
