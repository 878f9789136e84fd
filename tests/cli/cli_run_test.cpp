// tavelo-render as a user runs it: exit codes and messages, and whole renders through the
// plug-in with the test engine (colours inverted) and through the real plug-in without a GPU.
#include <gmock/gmock.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ImageFile.h"
#include "RenderJob.h"
#include "file_bytes.h"

namespace cli {
namespace {

// status is the exit code, or -1 when the program did not exit normally, for example when a signal
// ended it.
struct RunResult {
  int status;
  std::string output;  // standard output and standard error
};

// env goes in front of the command, so it may hold variable assignments for that command alone or
// shell statements ending in a semicolon; 2>&1 puts both streams in one output.
RunResult run(const std::string& args, const std::string& env = "") {
  const std::string command = env + " " + TAVELO_RENDER + " " + args + " 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  std::array<char, 512> buf;
  while (size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get())) output.append(buf.data(), n);
  // The pipe is released before pclose so the unique_ptr does not close it a second time; pclose
  // returns the wait status decoded below.
  const int raw = pclose(pipe.release());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output};
}

std::string tempPath(const std::string& name) {
  return ::testing::TempDir() + "cli_run_" + std::to_string(::getpid()) + "_" + name;
}

// Red runs from 0 to maxValue across the width, green across the height, blue is a third, and
// alpha alternates between full and half like a checkerboard. At 256 wide and 8 bits red equals x.
// w and h must be at least 2, since both divide by one less than the size.
RgbaImage gradient(int w, int h, int maxValue) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  image.maxValue = maxValue;
  image.samples.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      image.at(x, y, 0) = uint16_t(int64_t(x) * maxValue / (w - 1));
      image.at(x, y, 1) = uint16_t(int64_t(y) * maxValue / (h - 1));
      image.at(x, y, 2) = uint16_t(maxValue / 3);
      image.at(x, y, 3) = uint16_t((x + y) % 2 ? maxValue : maxValue / 2);
    }
  return image;
}

// Exit status 0 is help, 2 a command-line fault, and 1 a failure while running.
TEST(TaveloRender, HelpAndBadInput) {
  RunResult r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.output, ::testing::HasSubstr("Usage: tavelo-render"));
  for (const char* option : {"--mode", "--cartoon-strength", "--style", "--overlay", "--scale", "--light",
                             "--contrast", "--luma", "--chroma", "--host", "--format"})
    EXPECT_THAT(r.output, ::testing::HasSubstr(option));

  r = run("--frobnicate in.ppm out.ppm");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.output, ::testing::HasSubstr("unknown option --frobnicate"));

  r = run(tempPath("missing.ppm") + " " + tempPath("out.ppm"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, ::testing::HasSubstr("cannot open the file"));

  const std::string input = tempPath("in.ppm");
  writeImage(input, gradient(300, 4, 255));
  r = run("--style " + tempPath("nostyle.png") + " " + input + " " + tempPath("out.ppm"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, ::testing::HasSubstr("nostyle.png: cannot open the file"));

  const std::string huge = tempPath("huge.ppm");
  writeImage(huge, gradient(2, 2, 255));
  // Opening with "wb" truncates the file, leaving a header that claims 65536 x 65536 with no
  // pixels; the run must refuse it for size and not for ending early.
  std::FILE* f = std::fopen(huge.c_str(), "wb");
  std::fputs("P6\n65536 65536\n255\n", f);
  std::fclose(f);
  r = run(huge + " " + tempPath("out.ppm"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, ::testing::HasSubstr("too large"));
  std::remove(huge.c_str());

  r = run("--plugin " + tempPath("no-plugin.so") + " " + input + " " + tempPath("out.ppm"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.output, ::testing::HasSubstr("no-plugin.so"));
  std::remove(input.c_str());
}

// Each case must fail without naming never.ppm, which shows that the input was never opened.
TEST(TaveloRender, CommandLineAndOutputPathAreCheckedBeforeTheInputIsRead) {
  // The input does not exist: each of these faults must be reported before it is read, so
  // before any render.
  const std::string missingInput = tempPath("never.ppm");
  const std::string plugin = std::string("--plugin ") + TAVELO_FAKE_PLUGIN + " ";
  const std::string directory = tempPath("dir.png");
  ASSERT_EQ(::mkdir(directory.c_str(), 0755), 0);
  const struct {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {plugin + missingInput + " " + tempPath("out.jpg"), 2, "out.jpg: unknown output type"},
      {plugin + missingInput + " /nonexistent-dir/out.png", 1, "cannot create the file in /nonexistent-dir"},
      {plugin + missingInput + " " + directory, 1, "dir.png: is a directory"},
      {"--plugin " + tempPath("no-plugin.so") + " " + missingInput + " " + tempPath("out.png"), 1, "no-plugin.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_THAT(r.output, ::testing::HasSubstr(c.message));
    EXPECT_THAT(r.output, ::testing::Not(::testing::HasSubstr("never.ppm")));
  }
  ::rmdir(directory.c_str());
}

// checkFitsInMemory accepts exactly the bytes needed, refuses one byte less, and treats -1 as
// unknown memory and accepts it.
TEST(RenderJob, MemoryIsWeighedAgainstWhatIsAvailable) {
  // 16384 x 16384 at 8 bits through ARGB8 worlds: 50 bytes a pixel.
  const ImageInfo input{16384, 16384, 255}, style{100, 100, 255};
  const int64_t needed = renderBytes(input, nullptr, testhost::PixelLayout::ARGB8);
  EXPECT_EQ(needed, int64_t(16384) * 16384 * 50);
  EXPECT_GT(renderBytes(input, &style, testhost::PixelLayout::ARGB8), needed);
  EXPECT_NO_THROW(checkFitsInMemory(input, nullptr, testhost::PixelLayout::ARGB8, needed));
  try {
    checkFitsInMemory(input, nullptr, testhost::PixelLayout::ARGB8, needed - 1);
    ADD_FAILURE() << "no error";
  } catch (const ImageError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("too large for the memory available now"));
  }
  EXPECT_NO_THROW(checkFitsInMemory(input, nullptr, testhost::PixelLayout::ARGB8, -1));  // unknown

  // What the system can give now: more than nothing, at most what the machine has.
  const int64_t available = availableMemory();
  EXPECT_GT(available, 0);
  EXPECT_LE(available, int64_t(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE));
}

// The test engine inverts each colour channel, so every output channel should be maxValue minus
// the input's.
TEST(TaveloRender, RendersThroughThePluginInBothHosts) {
  struct Case {
    const char* args;
    const char* in;
    int maxValue;
  };
  const Case cases[] = {
      {"--host ae", "a.ppm", 255},
      {"--host premiere --format argb32f", "b.png", 255},
      {"--host premiere", "c.png", 65535},
      {"--host ae --format argb8", "d.png", 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RgbaImage image = gradient(256, 3, c.maxValue);
    const std::string in = tempPath(c.in), out = tempPath(std::string("out_") + c.in);
    writeImage(in, image);
    const RunResult r = run(std::string("--plugin ") + TAVELO_FAKE_PLUGIN + " " + c.args + " " + in + " " + out);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, ::testing::HasSubstr("processCartoon"));
    const RgbaImage result = readImage(out);
    ASSERT_EQ(result.maxValue, c.maxValue);
    // 8-bit host layouts keep 8 bits of a 16-bit file; 16-bit layouts 15 bits.
    const double tolerance =
        std::string(c.args).find("argb8") != std::string::npos ? 258 : c.maxValue == 65535 ? 5 : 1;
    // PPM stores no alpha, so alpha is checked only for PNG inputs.
    const bool keepsAlpha = std::string(c.in).find(".png") != std::string::npos;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 256; ++x) {
        for (int ch = 0; ch < 3; ++ch)
          ASSERT_NEAR(result.at(x, y, ch), c.maxValue - image.at(x, y, ch), tolerance) << x << "," << y << "," << ch;
        if (keepsAlpha) {
          ASSERT_NEAR(result.at(x, y, 3), image.at(x, y, 3), tolerance);
        }
      }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// 256 x 2 pixels x 3 floats x 4 bytes make the 6144 bytes the error names; the output file must
// not exist afterwards.
TEST(TaveloRender, RefusedImageMemoryIsReportedAndExitsWithStatus1) {
  // The test engine has the heap refuse the plug-in's second image buffer, the frame's float copy
  // (256 x 2 x 3 floats). No file is made.
  const std::string in = tempPath("m.ppm"), out = tempPath("m_out.ppm");
  writeImage(in, gradient(256, 2, 255));
  const RunResult r =
      run(std::string("--plugin ") + TAVELO_FAKE_PLUGIN + " " + in + " " + out, "TAVELO_FAKE_REFUSE_IMAGE=2");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_THAT(r.output, ::testing::HasSubstr("tavelo-render: smart render failed with error 4: Failed to allocate "
                                             "6144 bytes in styleAPI/common/fxImage : 82\n"));
  EXPECT_NE(::access(out.c_str(), F_OK), 0);
  std::remove(in.c_str());
}

// Both outputs are tried with the same limit: an existing good file must keep its bytes, and a new
// path must stay free.
TEST(TaveloRender, FailedWriteKeepsAGoodOutputAndLeavesNoNewOne) {
  // Writes past one ulimit block (512 or 1024 bytes) fail, as on a full disk; the output takes
  // several kilobytes as PNG, 154 KB as PPM.
  const std::string in = tempPath("w.ppm");
  writeImage(in, gradient(256, 200, 65535));
  const std::string existing = tempPath("w_out.ppm"), fresh = tempPath("w_new.png");
  writeImage(existing, gradient(300, 4, 255));
  const std::string good = readFile(existing);
  for (const std::string& out : {existing, fresh}) {
    SCOPED_TRACE(out);
    const RunResult r = run(std::string("--plugin ") + TAVELO_FAKE_PLUGIN + " " + in + " " + out,
                            "trap '' XFSZ; ulimit -f 1;");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.output, ::testing::HasSubstr(out + ": cannot write the"));
    EXPECT_THAT(r.output, ::testing::HasSubstr(std::strerror(EFBIG)));
  }
  EXPECT_EQ(readFile(existing), good);
  EXPECT_NE(::access(fresh.c_str(), F_OK), 0);
  for (const std::string& path : {in, existing}) std::remove(path.c_str());
}

TEST(TaveloRender, RealPluginWithoutAGpuPaintsTheFallbackColour) {
  const std::string in = tempPath("g.ppm"), out = tempPath("g_out.ppm");
  writeImage(in, gradient(256, 2, 255));
  // Both variables point the Vulkan loader at a driver list that does not exist, so no GPU is
  // found and the real plug-in takes its fallback path.
  const RunResult r = run(in + " " + out, "VK_ICD_FILENAMES=/nonexistent.json VK_DRIVER_FILES=/nonexistent.json");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_THAT(r.output, ::testing::HasSubstr("   GPU is not suitable for Tavelo."));
  const RgbaImage result = readImage(out);
  // Every pixel gets the same fixed RGB whatever the input; alpha is not checked.
  for (int i = 0; i < 256 * 2; ++i) {
    EXPECT_EQ(result.samples[size_t(i) * 4], 25);
    EXPECT_EQ(result.samples[size_t(i) * 4 + 1], 127);
    EXPECT_EQ(result.samples[size_t(i) * 4 + 2], 25);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace cli
