/*
 * Chooses image formats, from the file's content for input and from the extension for output, and
 * hands reads and writes to the PNG and PPM functions. Input type is sniffed from the first eight
 * bytes, so a misnamed input still reads. checkOutputPath tests the target and its directory
 * before anything is written. Failures throw ImageError with the path in the message.
 */
#include "ImageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "OutputFile.h"

namespace cli {

namespace {

// The extension must follow the last slash: "a.PNG" gives "png", "dir.v/file" gives "", and
// "file." gives "".
std::string lowerExtension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

// The type of an input file by its first bytes; throws ImageError for other files.
FileType inputType(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw ImageError(path + ": cannot open the file");
  char magic[8] = {};
  file.read(magic, sizeof magic);
  static const unsigned char kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // PNG needs all eight signature bytes; a binary PPM needs only "P6", so ASCII "P3" files are
  // rejected.
  if (file.gcount() == 8 && std::equal(magic, magic + 8, reinterpret_cast<const char*>(kPngMagic)))
    return FileType::Png;
  if (file.gcount() >= 2 && magic[0] == 'P' && magic[1] == '6') return FileType::Ppm;
  throw ImageError(path + ": not a binary PPM (P6) or PNG file");
}

}  // namespace

FileType outputType(const std::string& path) {
  const std::string ext = lowerExtension(path);
  if (ext == "png") return FileType::Png;
  // "pnm" is written as PPM too.
  if (ext == "ppm" || ext == "pnm") return FileType::Ppm;
  return FileType::Unknown;
}

std::string unknownOutputType(const std::string& path) {
  return path + ": unknown output type (use .ppm or .png)";
}

void checkImageSize(int64_t width, int64_t height, const std::string& path) {
  if (width < 1 || height < 1) throw ImageError(path + ": the image has no pixels");
  // The product is computed in 64 bits, so two large sides cannot overflow it.
  if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
    throw ImageError(path + ": the image is too large (" + std::to_string(width) + " x " + std::to_string(height) +
                     "; at most " + std::to_string(kMaxImageSide) + " pixels a side and " +
                     std::to_string(kMaxImagePixels) + " pixels)");
}

ImageInfo readImageInfo(const std::string& path) {
  // inputType opens and reads the file itself; the chosen reader opens it again.
  return inputType(path) == FileType::Png ? readPngInfo(path) : readPpmInfo(path);
}

RgbaImage readImage(const std::string& path) {
  return inputType(path) == FileType::Png ? readPng(path) : readPpm(path);
}

void checkOutputPath(const std::string& path) {
  // The output is written as a new file in the directory of what it replaces.
  const std::string target = outputTarget(path);
  struct stat st;
  // An existing target must not be a directory and must be writable; a missing one (ENOENT) is
  // acceptable, and any other stat error throws.
  if (stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) throw ImageError(path + ": is a directory");
    if (access(target.c_str(), W_OK) != 0)
      throw ImageError(path + ": cannot write the file (" + std::strerror(errno) + ")");
  } else if (errno != ENOENT) {
    throw ImageError(path + ": cannot create the file (" + std::strerror(errno) + ")");
  }
  const std::string dir = parentDirectory(target);
  // Creating the new file needs write and search permission on its directory.
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    throw ImageError(path + ": cannot create the file in " + dir + " (" + std::strerror(errno) + ")");
}

void writeImage(const std::string& path, const RgbaImage& image) {
  // Unknown leaves the switch and reaches the throw below.
  switch (outputType(path)) {
    case FileType::Png: return writePng(path, image);
    case FileType::Ppm: return writePpm(path, image);
    case FileType::Unknown: break;
  }
  throw ImageError(unknownOutputType(path));
}

}  // namespace cli
