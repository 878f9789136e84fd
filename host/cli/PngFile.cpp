// PNG through libpng: every colour type is read as RGBA at 8 or 16 bits; written as RGBA.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ImageFile.h"
#include "OutputFile.h"

namespace cli {

namespace {

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// libpng reports errors here; the message is kept and control returns to the setjmp point.
void onPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  // Jumps back to the setjmp in readPngFile or writePng, with the message already stored in the
  // string that was passed to the create call.
  png_longjmp(png, 1);
}
// Warnings are dropped; only errors stop reading or writing.
void onPngWarning(png_structp, png_const_charp) {}

// libpng's output: a write that fails ends the image with the reason as its error.
void writePngData(png_structp png, png_bytep data, size_t length) {
  // The I/O pointer is the stream of the OutputFile; a short write becomes png_error, which
  // reaches onPngError and the writer's setjmp.
  if (std::fwrite(data, 1, length, static_cast<FILE*>(png_get_io_ptr(png))) != length)
    png_error(png, std::strerror(errno));
}

// Tested at run time to decide whether 16-bit samples need swapping into host order.
bool littleEndian() {
  const uint16_t one = 1;
  return *reinterpret_cast<const uint8_t*>(&one) == 1;
}

// Reads the header into `info` (the size checked as checkImageSize does); with `image`, decodes
// the pixels into it too.
void readPngFile(const std::string& path, ImageInfo& info, RgbaImage* image) {
  // The stream is closed on every exit, including throws.
  File file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw ImageError(path + ": cannot open the file");
  std::string message;
  std::vector<png_bytep> rows;
  std::vector<uint8_t> pixels;
  // The size error is thrown only after the reader has been destroyed, so the libpng structures
  // are freed first.
  bool sizeRefused = false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, onPngError, onPngWarning);
  if (!png) throw ImageError(path + ": cannot start the PNG reader");
  png_infop pngInfo = png_create_info_struct(png);
  // setjmp returns nonzero when onPngError jumps back, so every later libpng error ends here; an
  // empty message means no libpng error was reported.
  if (!pngInfo || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    throw ImageError(path + ": " + (message.empty() ? "cannot read the PNG file" : "damaged PNG file (" + message + ")"));
  }
  png_init_io(png, file.get());
  // libpng itself refuses larger sides inside png_read_info, before the checks below run.
  png_set_user_limits(png, png_uint_32(kMaxImageSide), png_uint_32(kMaxImageSide));
  png_read_info(png, pngInfo);
  const int64_t width = png_get_image_width(png, pngInfo), height = png_get_image_height(png, pngInfo);
  const int bitDepth = png_get_bit_depth(png, pngInfo);
  const int colourType = png_get_color_type(png, pngInfo);
  // With 32-bit sides held in int64_t, the product cannot overflow.
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide ||
      width * height > kMaxImagePixels) {
    sizeRefused = true;
  } else if (image) {
    png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, transparency to alpha
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // With tRNS, png_set_expand already adds an alpha channel; otherwise a full-opacity filler
    // follows RGB, so 8-bit RGB becomes RGBA with alpha 255.
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, pngInfo, PNG_INFO_tRNS))
      png_set_filler(png, bitDepth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
    // Puts 16-bit samples in host order, so the buffer can be read as uint16_t below.
    if (bitDepth == 16 && littleEndian()) png_set_swap(png);
    // Makes png_read_image run every interlace pass.
    png_set_interlace_handling(png);
    // After the update the row size reflects the transforms: 4 samples of 1 or 2 bytes, so a
    // 300-wide 16-bit image has 2400 bytes a row.
    png_read_update_info(png, pngInfo);
    const size_t rowBytes = png_get_rowbytes(png, pngInfo);
    pixels.resize(rowBytes * size_t(height));
    rows.resize(size_t(height));
    for (int64_t y = 0; y < height; ++y) rows[size_t(y)] = pixels.data() + size_t(y) * rowBytes;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &pngInfo, nullptr);
  // Throws with the same message that checkImageSize gives for PPM files, since the size is known
  // to be out of range.
  if (sizeRefused) checkImageSize(width, height, path);

  info.width = int(width);
  info.height = int(height);
  // Depths below 8 have been expanded to 8 bits, so a 1-bit grey image reads as samples of 0 and
  // 255.
  info.maxValue = bitDepth == 16 ? 65535 : 255;
  if (!image) return;
  image->width = info.width;
  image->height = info.height;
  image->maxValue = info.maxValue;
  // Every row is exactly width x 4 samples after the transforms, so the buffer can be copied as
  // one run of samples.
  image->samples.resize(size_t(width * height * 4));
  if (bitDepth == 16) {
    const uint16_t* src = reinterpret_cast<const uint16_t*>(pixels.data());
    std::copy(src, src + image->samples.size(), image->samples.begin());
  } else {
    std::copy(pixels.begin(), pixels.begin() + std::ptrdiff_t(image->samples.size()), image->samples.begin());
  }
}

}  // namespace

RgbaImage readPng(const std::string& path) {
  ImageInfo info;
  RgbaImage image;
  readPngFile(path, info, &image);
  return image;
}

ImageInfo readPngInfo(const std::string& path) {
  ImageInfo info;
  readPngFile(path, info, nullptr);
  return info;
}

// The temporary is created first, so any throw below leaves the target as it was and the
// OutputFile destructor removes the temporary.
void writePng(const std::string& path, const RgbaImage& image) {
  OutputFile file(path);
  std::string message;
  const bool deep = image.maxValue > 255;
  std::vector<uint8_t> pixels(image.samples.size() * (deep ? 2 : 1));
  // For 8-bit images each sample is narrowed to one byte, so the samples are expected to be no
  // higher than 255.
  if (deep)
    std::copy(image.samples.begin(), image.samples.end(), reinterpret_cast<uint16_t*>(pixels.data()));
  else
    std::copy(image.samples.begin(), image.samples.end(), pixels.begin());
  std::vector<png_bytep> rows(size_t(image.height));
  const size_t rowBytes = size_t(image.width) * 4 * (deep ? 2 : 1);
  for (int y = 0; y < image.height; ++y) rows[size_t(y)] = pixels.data() + size_t(y) * rowBytes;

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, onPngError, onPngWarning);
  if (!png) throw ImageError(path + ": cannot start the PNG writer");
  png_infop info = png_create_info_struct(png);
  // On a jump back here the throw unwinds through `file`, which removes the temporary.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw ImageError(path + ": cannot write the PNG file" + (message.empty() ? "" : " (" + message + ")"));
  }
  // A custom writer sends the bytes to the temporary's stream and reports failed writes.
  png_set_write_fn(png, file.stream(), writePngData, nullptr);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), deep ? 16 : 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The rows hold samples in host order; the swap makes libpng write them most significant byte
  // first.
  if (deep && littleEndian()) png_set_swap(png);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Commits only after png_write_end has returned, so the target is replaced only by a complete
  // file.
  file.commit();
}

}  // namespace cli
