// Images as the command-line host reads and writes them: binary PPM (8- and 16-bit) and PNG.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

// Interleaved R, G, B, A samples, 0..maxValue (255 or 65535), rows top to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  int maxValue = 255;
  std::vector<uint16_t> samples;

  uint16_t& at(int x, int y, int c) { return samples[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)]; }
  uint16_t at(int x, int y, int c) const { return samples[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)]; }
};

// A file that cannot be read or written as an image; the message says why.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Size and depth of an image file as its header gives them.
struct ImageInfo {
  int width = 0;
  int height = 0;
  int maxValue = 255;  // 255 or 65535, as readImage gives the samples
};

// The type of file that writeImage makes, by the path's extension (any case).
enum class FileType { Ppm, Png, Unknown };
FileType outputType(const std::string& path);
// The message for an output path of unknown type.
std::string unknownOutputType(const std::string& path);

// Largest width or height accepted from a file, and the bound on width x height.
constexpr int64_t kMaxImageSide = 1 << 16;
constexpr int64_t kMaxImagePixels = int64_t(1) << 28;
// Throws ImageError for sizes outside 1..kMaxImageSide or beyond kMaxImagePixels.
void checkImageSize(int64_t width, int64_t height, const std::string& path);

// Reads only the header of a PPM or PNG file; throws ImageError as readImage does for a header
// that cannot be used.
ImageInfo readImageInfo(const std::string& path);
// Throws ImageError when `path` cannot take the output file: a directory, a file that cannot be
// written, or a directory that is missing or cannot take a new file (the output is written as a
// new file beside what it replaces). Creates nothing.
void checkOutputPath(const std::string& path);

// Reads a PPM (P6, maxval up to 65535; alpha full) or a PNG (any colour type; 16-bit kept).
RgbaImage readImage(const std::string& path);
// Writes PPM (.ppm/.pnm; alpha dropped) or PNG (.png; with alpha), by the file's extension, at
// the image's depth. The file at `path` is replaced only by a complete image: when writing fails
// it throws ImageError and leaves what was there (or nothing) as it was.
void writeImage(const std::string& path, const RgbaImage& image);

RgbaImage readPpm(const std::string& path);
ImageInfo readPpmInfo(const std::string& path);
void writePpm(const std::string& path, const RgbaImage& image);
RgbaImage readPng(const std::string& path);
ImageInfo readPngInfo(const std::string& path);
void writePng(const std::string& path, const RgbaImage& image);

}  // namespace cli
