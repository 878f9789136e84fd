#include "ImageFile.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace cli {

namespace {

std::string lowerExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

}  // namespace

void checkImageSize(int64_t width, int64_t height, const std::string& path) {
  if (width < 1 || height < 1) throw ImageError(path + ": the image has no pixels");
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
    throw ImageError(path + ": the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                     "; at most " + std::to_string(kMaxImageSide) + " pixels a side and " +
                     std::to_string(kMaxImagePixels) + " pixels)");
}

RgbaImage readImage(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ImageError(path + ": cannot open the file");
  char magic[8] = {};
  file.read(magic, sizeof magic);
  static const unsigned char kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.gcount() == 8 && std::equal(magic, magic + 8, reinterpret_cast<const char*>(kPngMagic)))
    return readPng(path);
  if (file.gcount() >= 2 && magic[0] == 'P' && magic[1] == '6') return readPpm(path);
  throw ImageError(path + ": not a binary PPM (P6) or PNG file");
}

void writeImage(const std::string& path, const RgbaImage& image) {
  const std::string ext = lowerExtension(path);
  if (ext == "png") return writePng(path, image);
  if (ext == "ppm" || ext == "pnm") return writePpm(path, image);
  throw ImageError(path + ": unknown output type (use .ppm or .png)");
}

}  // namespace cli
