// Image files of the command-line host: PPM and PNG round trips and damaged files.
#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "ImageFile.h"
#include "file_bytes.h"

namespace cli {
namespace {

// The process id in the name keeps files of test processes running at the same time apart.
std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "cli_image_" + std::to_string(::getpid()) + "_" + name;
}

// Binary mode writes the bytes unchanged, and the temporary stream closes at the end of the
// statement, so the file is complete before it is read.
void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Channel values follow (i * 7919 + 13) mod (maxValue + 1): at 8 bits, sample 0 is 13 and sample 1
// is 7932 mod 256, which is 252. Without alpha every fourth sample is maxValue, so a format that
// stores no alpha still reads back equal.
RgbaImage pattern(int w, int h, int maxValue, bool alpha) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.maxValue = maxValue;
  image.samples.resize(size_t(w) * h * 4);
  for (size_t i = 0; i < image.samples.size(); ++i)
    image.samples[i] = (i % 4 == 3 && !alpha) ? uint16_t(maxValue) : uint16_t((i * 7919 + 13) % (maxValue + 1));
  return image;
}

// PPM cases have no alpha, so pattern fills alpha with maxValue, the value a PPM reads back as;
// PNG cases check that alpha survives.
TEST(ImageFile, RoundTrips) {
  struct Case {
    const char* name;
    int maxValue;
    bool keepsAlpha;
  };
  for (const Case& c : {Case{"a.ppm", 255, false}, Case{"b.ppm", 65535, false}, Case{"c.png", 255, true},
                        Case{"d.png", 65535, true}}) {
    SCOPED_TRACE(c.name);
    const RgbaImage image = pattern(7, 5, c.maxValue, c.keepsAlpha);
    const std::string path = tempPath(c.name);
    writeImage(path, image);
    const RgbaImage back = readImage(path);
    EXPECT_EQ(back.width, 7);
    EXPECT_EQ(back.height, 5);
    EXPECT_EQ(back.maxValue, c.maxValue);
    EXPECT_EQ(back.samples, image.samples);
    std::remove(path.c_str());
  }
}

TEST(ImageFile, PpmHeaderCommentsAndOtherMaxvals) {
  const std::string path = tempPath("m.ppm");
  // maxval 1000: two bytes a sample, stretched to 16 bits.
  writeBytes(path, std::string("P6 # comment\n1 1\n# another\n1000\n") + std::string("\x03\xE8\x01\xF4\x00\x00", 6));
  RgbaImage image = readImage(path);
  EXPECT_EQ(image.maxValue, 65535);
  // Half of maxval 1000 is 500, which comes back as 32768 where 65535 / 2 is 32767.5, so values
  // are rounded to nearest; the fourth sample is the full alpha a PPM gets.
  EXPECT_THAT(image.samples, ::testing::ElementsAre(65535, 32768, 0, 65535));
  // maxval 15: one byte a sample, stretched to 8 bits.
  writeBytes(path, std::string("P6\n1 1\n15\n") + std::string("\x0F\x00\x05", 3));
  image = readImage(path);
  EXPECT_THAT(image.samples, ::testing::ElementsAre(255, 0, 85, 255));
  std::remove(path.c_str());
}

// Every error must name both its cause and the file's path.
TEST(ImageFile, BadFilesGiveClearErrors) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // 70000 is too large on its own, while 60000 x 60000 is refused for its product; the PNG case
  // holds only the signature and the start of the IHDR chunk.
  const Case cases[] = {
      {"not an image", "hello world", "not a binary PPM (P6) or PNG file"},
      {"ASCII PPM", "P3\n1 1\n255\n1 2 3\n", "not a binary PPM (P6) or PNG file"},
      {"damaged header", "P6\n12 x\n255\n", "damaged PPM header"},
      {"maxval 0", "P6\n1 1\n0\n\x01\x02\x03", "maxval must be 1 to 65535"},
      {"no pixels", "P6\n0 5\n255\n", "has no pixels"},
      {"too large", "P6\n70000 2\n255\n", "too large"},
      {"too many pixels", "P6\n60000 60000\n255\n", "too large"},
      {"ends early", "P6\n4 4\n255\n\x01\x02", "ends early"},
      {"truncated PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16), "PNG"},
  };
  const std::string path = tempPath("bad");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path, c.bytes);
    try {
      readImage(path);
      ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
      EXPECT_THAT(e.what(), ::testing::HasSubstr(path));
    }
  }
  std::remove(path.c_str());
  // A missing file, an output extension other than .ppm or .png, and a directory that does not
  // exist all fail with ImageError.
  EXPECT_THROW(readImage(tempPath("missing")), ImageError);
  EXPECT_THROW(writeImage(tempPath("x.jpg"), pattern(1, 1, 255, false)), ImageError);
  EXPECT_THROW(writeImage("/nonexistent-dir/x.png", pattern(1, 1, 255, false)), ImageError);
}

// readImageInfo reports maxval 1000 as 65535, the depth readImage would give.
TEST(ImageFile, HeadersGiveSizeAndDepthWithoutDecoding) {
  const std::string ppm8 = tempPath("h8.ppm"), ppm16 = tempPath("h16.ppm"), png16 = tempPath("h16.png");
  writeImage(ppm8, pattern(7, 5, 255, false));
  writeBytes(ppm16, std::string("P6\n3 2\n1000\n"));  // header only: no pixels are read
  writeImage(png16, pattern(4, 9, 65535, true));
  const struct {
    std::string path;
    int width, height, maxValue;
  } cases[] = {{ppm8, 7, 5, 255}, {ppm16, 3, 2, 65535}, {png16, 4, 9, 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ImageInfo info = readImageInfo(c.path);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.maxValue, c.maxValue);
  }

  // A small PNG whose header claims 16384 x 16384 (a few hundred bytes that would decode to GBs).
  const std::string big = tempPath("big.png");
  writeImage(big, pattern(4, 4, 255, false));
  std::string bytes;
  {
    std::ifstream in(big, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // In a PNG the IHDR width sits at byte 16 and the height at byte 20, after the 8-byte signature,
  // chunk length and chunk type.
  const char side[4] = {0, 0, 0x40, 0};  // 16384, big-endian
  bytes.replace(16, 4, side, 4);
  bytes.replace(20, 4, side, 4);
  // The chunk CRC covers the 4-byte type and the 13 data bytes, 17 bytes from offset 12; it sits
  // at offset 29 and must match, or the header would be rejected.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 17);  // chunk type and data
  const char crcBytes[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  bytes.replace(29, 4, crcBytes, 4);
  writeBytes(big, bytes);
  // The compressed data still holds 4 x 4 pixels, so this passes only if the header is read
  // without decoding.
  const ImageInfo info = readImageInfo(big);
  EXPECT_EQ(info.width, 16384);
  EXPECT_EQ(info.height, 16384);

  // Headers that cannot be used fail as readImage does.
  writeBytes(ppm16, "P6\n70000 2\n255\n");
  EXPECT_THROW(readImageInfo(ppm16), ImageError);
  writeBytes(ppm16, "hello");
  EXPECT_THROW(readImageInfo(ppm16), ImageError);
  for (const std::string& path : {ppm8, ppm16, png16, big}) std::remove(path.c_str());
}

// checkOutputPath must accept a new path without creating it, an existing file without truncating
// it, and a relative name.
TEST(ImageFile, OutputPathIsCheckedWithoutCreatingAFile) {
  const std::string fresh = tempPath("fresh.png");
  EXPECT_NO_THROW(checkOutputPath(fresh));
  EXPECT_NE(::access(fresh.c_str(), F_OK), 0);  // nothing created
  const std::string existing = tempPath("existing.ppm");
  writeBytes(existing, "keep");
  EXPECT_NO_THROW(checkOutputPath(existing));
  std::ifstream kept(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "keep");
  EXPECT_NO_THROW(checkOutputPath("relative-name.png"));

  // Each unusable path must be refused: a parent directory that does not exist, a path that is
  // itself a directory, and a path below a regular file.
  const struct {
    std::string path;
    const char* message;
  } bad[] = {
      {"/nonexistent-dir/x.png", "cannot create the file in /nonexistent-dir"},
      {::testing::TempDir(), "is a directory"},
      {existing + "/x.png", "cannot create the file"},  // a file where a directory should be
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.path);
    try {
      checkOutputPath(c.path);
      ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
    }
  }
  std::remove(existing.c_str());
}

// Samples that do not compress: a PNG of them is about as large as its pixels.
RgbaImage noise(int w, int h, int maxValue) {
  // pattern only sets the size and depth here; every sample is overwritten below.
  RgbaImage image = pattern(w, h, maxValue, true);
  uint32_t state = 12345;
  for (uint16_t& v : image.samples) {
    // A linear congruential generator; its low bits repeat with short periods, so bits from 8 up
    // are used.
    state = state * 1664525u + 1013904223u;
    v = uint16_t((state >> 8) % uint32_t(maxValue + 1));
  }
  return image;
}

// A new directory of its own, removed with what it holds.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "cli_image_XXXXXX";
    // mkdtemp replaces the XXXXXX in place and returns null on failure, leaving path_ empty.
    path_ = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  // remove_all takes the directory with every file a test left in it.
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    // Sorted, so a listing can be compared with a fixed vector whatever order the directory gives.
    for (const auto& entry : std::filesystem::directory_iterator(path_)) all.push_back(entry.path().filename());
    std::sort(all.begin(), all.end());
    return all;
  }

 private:
  std::string path_;
};

// While it lives, a write past `bytes` into a file fails with EFBIG, as on a full disk.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered; the hard limit stays, so the destructor can raise the soft
  // limit again.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit limit{bytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    // With SIGXFSZ ignored, a write past the limit returns EFBIG instead of ending the process.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_;
  void (*oldHandler_)(int);
};

// Three failure points and two starting states give six runs, each in its own directory, so any
// temporary file left behind shows up in the listing.
TEST(ImageFile, FailedWriteLeavesWhatWasThere) {
  // Writes past 100 bytes fail: a PPM while its rows are written, a large PNG inside the encoder,
  // a small PNG when the last bytes are flushed. A good file at the path stays as it was, a new
  // path stays free, and no temporary file is left.
  const struct {
    const char* name;
    RgbaImage image;
  } cases[] = {{"a.ppm", noise(64, 64, 65535)}, {"b.png", noise(64, 64, 65535)}, {"c.png", noise(4, 4, 255)}};
  for (const auto& c : cases) {
    for (bool existing : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (existing ? " over a good file" : " as a new file"));
      ScratchDir dir;
      const std::string path = dir / c.name;
      if (existing) writeImage(path, pattern(3, 2, 255, true));
      // Read before the limit is set, so the good file's bytes are on hand for the comparison
      // after the failed write.
      const std::string before = existing ? readFile(path) : "";
      try {
        // The limit lives inside the try block, so it is lifted as the exception leaves it, before
        // the checks below read and list files.
        FileSizeLimit limit(100);
        writeImage(path, c.image);
        ADD_FAILURE() << "no error";
      } catch (const ImageError& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith(path + ": cannot write the "));
        EXPECT_THAT(e.what(), ::testing::EndsWith(std::string("(") + std::strerror(EFBIG) + ")"));
      }
      // Only the target name may be in the directory, and only if it was there before: a new path
      // must stay free.
      EXPECT_EQ(dir.names(), existing ? std::vector<std::string>{c.name} : std::vector<std::string>{});
      if (existing) {
        EXPECT_EQ(readFile(path), before);
      }
    }
  }
}

// Mode and link checks share one directory; the link test reuses kept.png from the mode test, so
// the order of the steps matters.
TEST(ImageFile, OutputGetsTheModeOfAPlainWriteAndReplacesWhatALinkNames) {
  ScratchDir dir;
  const RgbaImage first = pattern(3, 2, 255, false), second = pattern(2, 3, 255, false);
  struct stat st;
  // A new file: 0666 less the umask.
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
    SCOPED_TRACE(mask);
    const mode_t old = ::umask(mask);
    writeImage(dir / "new.ppm", first);
    ::umask(old);
    ASSERT_EQ(::stat((dir / "new.ppm").c_str(), &st), 0);
    // With mask 022 a new file gets 0644, with 077 it gets 0600, and with 0 it gets 0666.
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    std::remove((dir / "new.ppm").c_str());
  }
  // An existing file keeps its own mode.
  writeImage(dir / "kept.png", first);
  ASSERT_EQ(::chmod((dir / "kept.png").c_str(), 0640), 0);
  writeImage(dir / "kept.png", second);
  ASSERT_EQ(::stat((dir / "kept.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(readImage(dir / "kept.png").samples, second.samples);
  // A link stays a link; the file it names is replaced.
  ASSERT_EQ(::symlink("kept.png", (dir / "link.png").c_str()), 0);
  writeImage(dir / "link.png", first);
  // lstat does not follow the link, so this sees the link itself and not kept.png.
  ASSERT_EQ(::lstat((dir / "link.png").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readImage(dir / "kept.png").samples, first.samples);
  // No temporary file or replaced link is left beside the two names.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"kept.png", "link.png"}));
}

}  // namespace
}  // namespace cli
