/*
 * Tests writePPM, which writes 32-bit float images as binary PPM files. It checks the exact bytes
 * for set samples, that the external pamfile tool accepts the file when it is installed, and that
 * bad paths or shapes are refused. Each test writes under a per-process temporary name and removes
 * the file afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "file_bytes.h"
#include "float_images.h"
#include "fxImageDump.h"

using ORBIK::DEPTH_32F;
using ORBIK::Image;
using testimg::samples;

namespace {

// The process id keeps test runs that share the temporary directory from using the same file
// names.
std::string tempPath(const char* name) {
  return testing::TempDir() + "imgdump_" + std::to_string(getpid()) + "_" + name;
}

TEST(WritePPM, ExactBytes) {
  // Each sample becomes a byte of v × 255, truncated and clamped to 0..255: 0.5 gives 127 (0x7f),
  // 0.25 gives 63 (0x3f), 0.999 gives 254 (0xfe), −1 gives 0 and 2 gives 255. NaN is expected as
  // 255. A one-channel pixel repeats its byte three times. The explicit lengths 6 and 14 keep the
  // embedded zero bytes in the strings.
  const struct {
    const char* name;
    int width, height, channels;
    std::vector<float> values;
    std::string want;
  } cases[] = {
      {"rgb", 2, 1, 3, {1.0f, 0.5f, 0.0f, -1.0f, 2.0f, std::nanf("")},
       std::string("P6 2 1 255\n") + std::string("\xff\x7f\x00\x00\xff\xff", 6)},
      {"grey", 1, 1, 1, {0.25f}, std::string("P6 1 1 255\n\x3f\x3f\x3f")},
      {"rgba: fourth ignored", 1, 1, 4, {0.999f, 0.0f, 1.0f, 0.5f}, std::string("P6 1 1 255\n\xfe\x00\xff", 14)},
      {"no width", 0, 3, 3, {}, "P6 0 3 255\n"},
  };
  for (const auto& c : cases) {
    Image img(c.width, c.height, DEPTH_32F, c.channels);
    for (size_t i = 0; i < c.values.size(); ++i) samples(img)[i] = c.values[i];
    const std::string path = tempPath(c.name[0] == 'n' ? "empty" : c.name);
    EXPECT_TRUE(writePPM(img, path.c_str())) << c.name;
    EXPECT_EQ(readFile(path), c.want) << c.name;
    std::remove(path.c_str());
  }
}

TEST(WritePPM, IndependentReaderAcceptsTheFile) {
  if (std::system("command -v pamfile >/dev/null 2>&1") != 0) GTEST_SKIP() << "pamfile not installed";
  Image img(7, 5, DEPTH_32F, 4);
  testimg::fillPattern(img);
  const std::string path = tempPath("reader.ppm");
  ASSERT_TRUE(writePPM(img, path.c_str()));
  std::FILE* pipe = popen(("pamfile " + path + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[256] = {};
  // Only the first line of pamfile's output is checked, with stderr merged in. The pipe is closed
  // and the file removed before any assertion can end the test.
  const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
  const int status = pclose(pipe);
  std::remove(path.c_str());
  ASSERT_TRUE(read);
  EXPECT_EQ(status, 0) << line;
  EXPECT_NE(std::string(line).find("PPM raw, 7 by 5  maxval 255"), std::string::npos) << line;
}

TEST(WritePPM, FailuresWriteNothing) {
  Image img(2, 2, DEPTH_32F, 3);
  testimg::fillConstant(img, 0.5f);
  EXPECT_FALSE(writePPM(img, "/nonexistent-dir/x.ppm"));
  EXPECT_FALSE(writePPM(img, nullptr));
  // Two channels, or a buffer too small for its floats: refused before the file is opened.
  Image twoChannels(2, 2, DEPTH_32F, 2), bytes(2, 2, ORBIK::DEPTH_8U, 3), noData;
  noData.width = noData.height = 2;
  noData.channels = 3;
  for (const Image* bad : {&twoChannels, &bytes, &noData}) {
    const std::string path = tempPath("refused.ppm");
    EXPECT_FALSE(writePPM(*bad, path.c_str()));
    EXPECT_NE(access(path.c_str(), F_OK), 0);
  }
}

}  // namespace
