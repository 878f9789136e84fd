/*
 * Runs one image through the plug-in by means of a testhost::TestHost and converts between file
 * images and host worlds. chooseLayout picks the host pixel layout, and renderBytes,
 * availableMemory and checkFitsInMemory estimate whether the render fits in memory before the
 * images are decoded. imageToWorld and worldToImage rescale samples between the file's range and
 * the layout's full value. renderImage makes the host calls in a fixed order: global set-up,
 * parameter set-up, parameter values, worlds, smart pre-render, smart render, global set-down. Any
 * error code other than PF_Err_NONE stops the run as a RenderError.
 */
#include "RenderJob.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>

#include "AeParams.h"
#include "tavelo_host/SmartRender.h"

namespace cli {

namespace {

using testhost::HostWorld;
using testhost::PixelLayout;

// Full intensity of a layout's samples as the plug-in reads them.
double layoutFull(PixelLayout layout) {
  // One-byte samples are full at 255, two-byte samples at 32767, and float samples at 1.0.
  switch (testhost::bytesPerSample(layout)) {
    case 1: return 255;
    case 2: return 32767;
    default: return 1;
  }
}

// The plug-in's own message is added only when it has set the display-message flag in out_data.
void check(PF_Err err, const char* command, testhost::TestHost& host) {
  if (err == PF_Err_NONE) return;
  std::string text = std::string(command) + " failed with error " + std::to_string(err);
  if (host.outData().out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE)
    text += ": " + std::string(host.outData().return_msg);
  throw RenderError(text);
}

void setParameters(testhost::TestHost& host, const EffectValues& v) {
  // Style Transfer is the value that follows kStyleModeCartoon; the style image is given to the
  // host as a layer in renderImage.
  host.param(PARAM_STYLE_MODE).u.pd.value = v.cartoon ? kStyleModeCartoon : kStyleModeCartoon + 1;
  host.param(PARAM_CARTOON_STRENGTH).u.fs_d.value = v.cartoonStrength;
  host.param(PARAM_SHOW_OVERLAY).u.bd.value = v.showOverlay ? 1 : 0;
  host.param(PARAM_STYLE_SCALE).u.fs_d.value = v.styleScale;
  host.param(PARAM_STYLE_LIGHT).u.fs_d.value = v.styleLight;
  host.param(PARAM_CONTRAST).u.fs_d.value = v.contrast;
  host.param(PARAM_LUMA).u.fs_d.value = v.luma;
  host.param(PARAM_CHROMA).u.fs_d.value = v.chroma;
}

// Multiplies in 64 bits, so large sides cannot overflow int.
int64_t pixelsOf(const ImageInfo& image) { return int64_t(image.width) * image.height; }

}  // namespace

// An explicit --format wins; otherwise the input's depth picks 8 or 16 bits, BGRA for premiere and
// ARGB for ae.
PixelLayout chooseLayout(const Options& options, int inputMaxValue) {
  if (options.layout) return *options.layout;
  const bool deep = inputMaxValue > 255;
  if (options.app == testhost::App::Premiere) return deep ? PixelLayout::BGRA16 : PixelLayout::BGRA8;
  return deep ? PixelLayout::ARGB16 : PixelLayout::ARGB8;
}

int64_t renderBytes(const ImageInfo& input, const ImageInfo* style, PixelLayout layout) {
  const int64_t sample = testhost::bytesPerSample(layout);
  // Input and output: the file images (4 x 2 bytes), the host worlds (4 samples and a byte map),
  // the plug-in's float RGB frame and result (12 bytes). Decoding a file takes less than this.
  const int64_t frame = pixelsOf(input) * (2 * 8 + 2 * (4 * sample + 1) + 2 * 12);
  // For a 1000x1000 input with one-byte samples, each pixel takes 16 + 2 x 5 + 24 = 50 bytes, so
  // 50,000,000 in all; a 500x500 style image adds 250,000 x 25 = 6,250,000.
  const int64_t styled = style ? pixelsOf(*style) * (8 + 4 * sample + 1 + 12) : 0;
  return frame + styled;
}

int64_t availableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  const std::string key = "MemAvailable:";
  for (std::string line; std::getline(meminfo, line);)
    if (line.compare(0, key.size(), key) == 0) return std::stoll(line.substr(key.size())) * 1024;  // kB
  // Without the kernel's estimate, the free pages (a lower bound).
  const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  // -1 means the available memory is unknown.
  return pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : -1;
}

void checkFitsInMemory(const ImageInfo& input, const ImageInfo* style, PixelLayout layout, int64_t available) {
  // When the available memory is unknown the check is skipped.
  if (available < 0) return;
  const int64_t needed = renderBytes(input, style, layout);
  // The figures are shown in MB, rounded down by the shift of 20.
  if (needed > available)
    throw ImageError("the image is too large for the memory available now (about " + std::to_string(needed >> 20) +
                     " MB needed, " + std::to_string(available >> 20) + " MB available)");
}

void imageToWorld(const RgbaImage& image, HostWorld& world) {
  // An 8-bit file in a 16-bit world scales by 32767 / 255, so 255 becomes 32767.
  const double scale = layoutFull(world.layout()) / image.maxValue;
  const bool isFloat = testhost::bytesPerSample(world.layout()) == 4;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 4; ++c) {
        const double v = image.at(x, y, c) * scale;
        // Integer layouts get rounded values, while float layouts keep the exact fraction.
        world.setSample(x, y, testhost::Channel(c), isFloat ? v : std::round(v));
      }
}

RgbaImage worldToImage(const HostWorld& world, int maxValue) {
  RgbaImage image;
  image.width = world.width();
  image.height = world.height();
  image.maxValue = maxValue;
  image.samples.resize(size_t(image.width) * size_t(image.height) * 4);
  const double scale = maxValue / layoutFull(world.layout());
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 4; ++c) {
        const double v = world.sample(x, y, testhost::Channel(c)) * scale;
        // A float world may hold NaN or values out of range; NaN becomes 0 and the rest are
        // clamped to 0..maxValue.
        image.at(x, y, c) = uint16_t(std::clamp(std::isnan(v) ? 0.0 : std::round(v), 0.0, double(maxValue)));
      }
  return image;
}

RgbaImage renderImage(const Options& options, const testhost::PluginLibrary& plugin, const RgbaImage& input,
                      const RgbaImage* style) {
  const PixelLayout layout = chooseLayout(options, input.maxValue);
  testhost::TestHost host(plugin, options.app);
  check(host.globalSetup(), "global set-up", host);
  check(host.paramsSetup(), "parameter set-up", host);
  setParameters(host, options.effect);

  // The output world has the input's size and layout.
  HostWorld in(input.width, input.height, layout), out(input.width, input.height, layout);
  imageToWorld(input, in);
  std::unique_ptr<HostWorld> styleWorld;
  if (style) {
    styleWorld = std::make_unique<HostWorld>(style->width, style->height, layout);
    imageToWorld(*style, *styleWorld);
  }
  // The host keeps pointers to these worlds, which are locals that live until the end of this
  // call.
  host.setInput(&in);
  host.setOutput(&out);
  // With no style image the pointer is null.
  host.setLayerParam(PARAM_STYLE_IMAGE, styleWorld.get());

  const PF_LRect frame = {0, 0, input.width, input.height};
  // The checkout result reports the whole frame as both the result and the maximum rectangle.
  host.setCheckoutResult(PF_CheckoutResult{frame, frame, input.width, input.height});
  PF_RenderRequest request = {};
  request.rect = frame;
  request.channel_mask = 0xF;
  check(host.preRender(request).err, "smart pre-render", host);
  check(host.smartRender(), "smart render", host);
  check(host.globalSetdown(), "global set-down", host);
  // The result is given back at the input's depth, so the output file is written at the input's
  // depth.
  return worldToImage(out, input.maxValue);
}

}  // namespace cli
