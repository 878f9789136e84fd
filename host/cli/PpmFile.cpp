// Binary PPM (P6): maxval up to 255 one byte a sample, up to 65535 two bytes, most significant
// first. Samples keep their range; alpha is full on reading and dropped on writing.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "ImageFile.h"
#include "OutputFile.h"

namespace cli {

namespace {

// Next header number, skipping white space and comments; -1 when there is none.
int64_t headerNumber(std::istream& in) {
  int c = in.get();
  while (c != EOF) {
    // A comment runs to the end of its line, and the line end is then skipped as white space.
    if (c == '#') {
      while (c != EOF && c != '\n' && c != '\r') c = in.get();
    } else if (std::isspace(c)) {
      c = in.get();
    } else {
      break;
    }
  }
  if (c == EOF || !std::isdigit(c)) return -1;
  int64_t value = 0;
  while (c != EOF && std::isdigit(c)) {
    value = value * 10 + (c - '0');
    // Values above 2^32 give up early, so an over-long number cannot overflow and the header is
    // reported as damaged.
    if (value > (int64_t(1) << 32)) return -1;
    c = in.get();
  }
  // Exactly one white-space byte ends the header's last number.
  if (c != EOF && !std::isspace(c)) return -1;
  // The delimiter has already been consumed by in.get(), so after maxval the stream sits at the
  // first pixel byte.
  return value;
}

struct PpmHeader {
  int64_t width, height, maxValue;
};

// Reads and checks the header; leaves `in` at the first pixel byte.
PpmHeader readHeader(std::istream& in, const std::string& path) {
  char p = 0, six = 0;
  // On a file shorter than two bytes, p and six stay 0 and the file is refused as not P6.
  in.get(p).get(six);
  if (p != 'P' || six != '6') throw ImageError(path + ": not a binary PPM (P6) file");
  const int64_t width = headerNumber(in), height = headerNumber(in), maxValue = headerNumber(in);
  // A negative value is headerNumber's -1 for a missing or malformed number.
  if (width < 0 || height < 0 || maxValue < 0) throw ImageError(path + ": damaged PPM header");
  if (maxValue < 1 || maxValue > 65535) throw ImageError(path + ": PPM maxval must be 1 to 65535");
  checkImageSize(width, height, path);
  return {width, height, maxValue};
}

std::ifstream openPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ImageError(path + ": cannot open the file");
  return in;
}

}  // namespace

ImageInfo readPpmInfo(const std::string& path) {
  std::ifstream in = openPpm(path);
  const PpmHeader header = readHeader(in, path);
  // Any maxval up to 255 reports 255, and any larger one 65535, matching how readPpm stretches the
  // samples.
  return {int(header.width), int(header.height), header.maxValue > 255 ? 65535 : 255};
}

RgbaImage readPpm(const std::string& path) {
  std::ifstream in = openPpm(path);
  const auto [width, height, maxValue] = readHeader(in, path);

  const int bytes = maxValue > 255 ? 2 : 1;
  const std::streampos dataStart = in.tellg();
  // Measures what follows the header, so a truncated file fails before the samples are allocated;
  // a 2x2 16-bit image needs 24 bytes.
  in.seekg(0, std::ios::end);
  const int64_t available = int64_t(in.tellg() - dataStart);
  // Cannot overflow, since checkImageSize has bounded width x height by kMaxImagePixels.
  const int64_t needed = width * height * 3 * bytes;
  if (available < needed)
    throw ImageError(path + ": the file ends early (" + std::to_string(available) + " of " + std::to_string(needed) +
                     " pixel bytes)");
  in.seekg(dataStart);

  RgbaImage image;
  image.width = int(width);
  image.height = int(height);
  image.maxValue = bytes == 2 ? 65535 : 255;
  image.samples.resize(size_t(width * height * 4));
  std::vector<unsigned char> row(size_t(width * 3 * bytes));
  for (int y = 0; y < image.height; ++y) {
    if (!in.read(reinterpret_cast<char*>(row.data()), std::streamsize(row.size())))
      throw ImageError(path + ": cannot read the pixels");
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(x) * 3 + size_t(c)) * size_t(bytes);
        // With maxval 1000, the value 500 becomes (500 x 65535 + 500) / 1000 = 32768; the min
        // keeps the rounded value within range.
        const int64_t v = bytes == 2 ? (row[i] << 8) | row[i + 1] : row[i];
        // Other maxvals are stretched to the full 8- or 16-bit range.
        image.at(x, y, c) = uint16_t(std::min<int64_t>(image.maxValue, (v * image.maxValue + maxValue / 2) / maxValue));
      }
    // PPM has no alpha channel, so every pixel is fully opaque.
    for (int x = 0; x < image.width; ++x) image.at(x, y, 3) = uint16_t(image.maxValue);
  }
  return image;
}

void writePpm(const std::string& path, const RgbaImage& image) {
  OutputFile file(path);
  // The header writes image.maxValue as it stands, and two bytes a sample are used when it is
  // above 255.
  const int bytes = image.maxValue > 255 ? 2 : 1;
  if (std::fprintf(file.stream(), "P6\n%d %d\n%d\n", image.width, image.height, image.maxValue) < 0)
    file.fail(errno);
  std::vector<unsigned char> row(size_t(image.width) * 3 * size_t(bytes));
  for (int y = 0; y < image.height; ++y) {
    size_t i = 0;
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = image.at(x, y, c);
        // Two-byte samples go out high byte first, as PPM requires.
        if (bytes == 2) row[i++] = uint8_t(v >> 8);
        row[i++] = uint8_t(v & 0xFF);
      }
    // On a short write fail throws, and the OutputFile destructor removes the temporary.
    if (std::fwrite(row.data(), 1, row.size(), file.stream()) != row.size()) file.fail(errno);
  }
  file.commit();
}

}  // namespace cli
