// One image through the plug-in, the way a host renders a frame: global set-up, parameter
// set-up, smart pre-render, smart render and global set-down.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "ImageFile.h"
#include "Options.h"
#include "PluginLibrary.h"

namespace cli {

// The plug-in reported an error; the message gives the command, the code and the plug-in's text.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Host layout for the options and the input's depth (its maxValue, 255 or 65535).
testhost::PixelLayout chooseLayout(const Options& options, int inputMaxValue);

// Bytes a render of images of these sizes takes at most (files, host worlds and the plug-in's
// frame images).
int64_t renderBytes(const ImageInfo& input, const ImageInfo* style, testhost::PixelLayout layout);
// Memory that the system can give this process now, in bytes (MemAvailable); -1 when unknown.
int64_t availableMemory();
// Throws ImageError when renderBytes exceeds `available` (bytes); a negative `available` checks
// nothing.
void checkFitsInMemory(const ImageInfo& input, const ImageInfo* style, testhost::PixelLayout layout,
                       int64_t available);

// Samples of an image in a host world of the layout and back; the result has the depth of `like`.
void imageToWorld(const RgbaImage& image, testhost::HostWorld& world);
RgbaImage worldToImage(const testhost::HostWorld& world, int maxValue);

// Renders `input` with the style image (null: none) through the loaded plug-in; throws RenderError.
RgbaImage renderImage(const Options& options, const testhost::PluginLibrary& plugin, const RgbaImage& input,
                      const RgbaImage* style);

}  // namespace cli
