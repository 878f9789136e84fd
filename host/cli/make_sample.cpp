// Writes the sample images of tavelo-render: a 320 x 240 scene and a 96 x 96 style pattern,
// both binary PPM.
#include <cmath>
#include <iostream>

#include "ImageFile.h"

namespace {

// Every sample starts at 255; set writes only channels 0 to 2, so alpha stays opaque. The size_t
// products keep w * h * 4 from overflowing int.
cli::RgbaImage blank(int w, int h) {
  cli::RgbaImage image;
  image.width = w;
  image.height = h;
  image.samples.assign(size_t(w) * size_t(h) * 4, 255);
  return image;
}

void set(cli::RgbaImage& image, int x, int y, double r, double g, double b) {
  // Clamps to 0..1 and then scales, so 0.45 becomes lround(114.75) = 115. A negative sine term
  // pins to 0.
  auto byte = [](double v) { return uint16_t(std::lround(std::fmin(1.0, std::fmax(0.0, v)) * 255)); };
  image.at(x, y, 0) = byte(r);
  image.at(x, y, 1) = byte(g);
  image.at(x, y, 2) = byte(b);
}

// Sky, sun, hills and a house.
cli::RgbaImage scene() {
  cli::RgbaImage image = blank(320, 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const double fy = y / 240.0;
      double r = 0.45 + 0.3 * fy, g = 0.65 + 0.2 * fy, b = 0.95;
      // Later tests overwrite earlier ones, so the sky, sun, hill, wall, roof and door are drawn
      // in that order. The door covers part of the wall.
      if (std::hypot(x - 250, y - 55) < 28) r = 1.0, g = 0.85, b = 0.3;
      const double hill = 150 + 25 * std::sin(x / 45.0) + 10 * std::sin(x / 13.0);
      if (y > hill) r = 0.25 + 0.1 * std::sin(x / 7.0), g = 0.55 + 0.15 * fy, b = 0.2;
      if (x >= 70 && x < 150 && y >= 130 && y < 200) r = 0.85, g = 0.75, b = 0.6;
      // Roof triangle with its apex at (110, 90). Its half-width grows 1.1 pixels per row, so at y
      // = 120 it covers |x - 110| < 33.
      if (y >= 90 && y < 130 && std::abs(x - 110) < (y - 90) * 1.1) r = 0.7, g = 0.2, b = 0.15;
      if (x >= 100 && x < 120 && y >= 165 && y < 200) r = 0.35, g = 0.2, b = 0.1;
      set(image, x, y, r, g, b);
    }
  return image;
}

// Diagonal colour bands with dots.
cli::RgbaImage stylePattern() {
  cli::RgbaImage image = blank(96, 96);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) {
      // t rises along the diagonals. Three sines, each about 2.1 radians further on, give
      // phase-shifted colour bands.
      const double t = (x + y) / 12.0;
      double r = 0.5 + 0.5 * std::sin(t), g = 0.5 + 0.5 * std::sin(t + 2.1), b = 0.5 + 0.5 * std::sin(t + 4.2);
      // Pixels within 3 of the centre of each 16 x 16 cell become near-black dots.
      if (std::hypot((x % 16) - 8, (y % 16) - 8) < 3) r = g = b = 0.05;
      set(image, x, y, r, g, b);
    }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2; a failed write exits with 1.
  if (argc != 3) {
    std::cerr << "usage: tavelo-make-sample SCENE.ppm STYLE.ppm\n";
    return 2;
  }
  try {
    cli::writePpm(argv[1], scene());
    cli::writePpm(argv[2], stylePattern());
  } catch (const std::exception& e) {
    std::cerr << "tavelo-make-sample: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
