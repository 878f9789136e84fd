/*
 * Tests StyleNet on a real Vulkan device. It covers the constructor's settings, loading from the
 * embedded networks and from a directory, the three own pipelines, the interp layers and tile
 * sizing. Each test skips when no device was chosen. Loading is judged by captured stdout and
 * stderr, by layer counts and by the list that missingAfterLoad returns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "OwnShaders.h"
#include "StyleNet.h"
#include "TileGeometry.h"
#include "gpu.h"
#include "gpu_session.h"
#include "layer.h"
#include "net.h"
#include "networks/EmbeddedNetworks.h"
#include "option.h"
#include "pipeline.h"

namespace fs = std::filesystem;

namespace {

// GTEST_SKIP returns from the enclosing function, so the macro only works directly in a test body.
#define SKIP_WITHOUT_GPU(engine) \
  if ((engine).gpuIndex < 0) GTEST_SKIP() << "no Vulkan device"

TEST(StyleNetGpu, ConstructionChoosesADeviceAndConfiguresTheNetworks) {
  StyleNet e;
  SKIP_WITHOUT_GPU(e);
  EXPECT_EQ(e.vkdev, ncnn::get_gpu_device(e.gpuIndex));
  EXPECT_GE(e.heapBudget, 500);
  EXPECT_EQ(e.heapBudget, e.GetGpuHeapSize(e.gpuIndex));
  // The content edge depends on the heap budget: 6001 or more gives 1088, anything less gives 720.
  EXPECT_EQ(e.contentHeight, e.heapBudget >= 6001 ? 1088 : 720);
  EXPECT_EQ(e.contentWidth, e.contentHeight);
  EXPECT_EQ(e.styleHeight, 256);
  EXPECT_EQ(e.styleWidth, 256);
  EXPECT_EQ(e.overlap, 8);
  EXPECT_EQ(e.gain, 1.0f);
  EXPECT_EQ(e.scaleFactor, 0.0f);
  EXPECT_TRUE(e.isCartoon);
  EXPECT_EQ(e.preprocPipeline, nullptr);
  EXPECT_EQ(e.interpContent, nullptr);
  EXPECT_EQ(e.interpUp, nullptr);

  for (const ncnn::Net* net : {e.cartoonNet, e.vggNet, e.decNet, e.mtxNet, e.mtxTmNet}) {
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->vulkan_device(), e.vkdev);
    EXPECT_EQ(net->opt.num_threads, 8);
    EXPECT_TRUE(net->opt.use_vulkan_compute);
    EXPECT_FALSE(net->opt.use_fp16_packed || net->opt.use_fp16_storage ||
                 net->opt.use_fp16_arithmetic);
    EXPECT_FALSE(net->opt.use_int8_inference || net->opt.use_int8_storage ||
                 net->opt.use_int8_arithmetic);
    EXPECT_FALSE(net->opt.use_subgroup_ops);
    EXPECT_TRUE(net->opt.lightmode);
    // The networks have no blob allocator of their own; GpuSession sets its allocators only in its
    // copy of the options.
    EXPECT_EQ(net->opt.blob_vkallocator, nullptr);
  }

  // Out-of-range indices on both sides, -1 and the GPU count, give 0.
  EXPECT_EQ(e.GetGpuHeapSize(-1), 0);
  EXPECT_EQ(e.GetGpuHeapSize(ncnn::get_gpu_count()), 0);
}

// Loads from the embedded networks; a second engine, made after the first is
// released, compiles none of the own shaders again.
TEST(StyleNetGpu, EmbeddedLoadCompilesOwnShadersOncePerProcess) {
  // compiled records the count after the first engine; the second engine is built after the first
  // has been destroyed and must not raise it.
  int compiled = 0;
  for (int round = 0; round < 2; ++round) {
    StyleNet e;
    SKIP_WITHOUT_GPU(e);
    ::testing::internal::CaptureStdout();
    // An empty path loads the embedded networks and must print nothing to stdout.
    EXPECT_EQ(e.load(""), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(e.cartoonNet->layers().size(), 34u);
    EXPECT_EQ(e.vggNet->layers().size(), 14u);
    EXPECT_EQ(e.mtxTmNet->layers().size(), 43u);
    EXPECT_EQ(e.mtxNet->layers().size(), 11u);
    EXPECT_EQ(e.decNet->layers().size(), 13u);
    EXPECT_NE(e.preprocPipeline, nullptr);
    EXPECT_NE(e.postprocPipeline, nullptr);
    EXPECT_NE(e.yuvPipeline, nullptr);
    EXPECT_NE(e.interpContent, nullptr);
    EXPECT_NE(e.interpStyle, nullptr);
    for (const ncnn::Pipeline* p : {e.preprocPipeline, e.postprocPipeline, e.yuvPipeline}) {
      EXPECT_NE(p->pipeline(), VK_NULL_HANDLE);
      EXPECT_LE(p->local_size_x(), 32u);
      EXPECT_LE(p->local_size_y(), 32u);
      // One specialisation constant each, the bgr constant that the shader texts declare.
      EXPECT_EQ(p->shader_info().specialization_count, 1);
    }
    // These counts match the lengths of the push lists that the shader tests pass: 12, 17 and 5.
    EXPECT_EQ(e.preprocPipeline->shader_info().push_constant_count, 12);
    EXPECT_EQ(e.postprocPipeline->shader_info().push_constant_count, 17);
    EXPECT_EQ(e.yuvPipeline->shader_info().push_constant_count, 5);
    EXPECT_EQ(e.yuvPipeline->shader_info().binding_count, 3);
    EXPECT_EQ(e.missingAfterLoad(), "");

    if (round == 0) compiled = ownShaderCompileCount();
    else EXPECT_EQ(ownShaderCompileCount(), compiled);
  }
  // At least one compilation for each of the three own shaders.
  EXPECT_GE(compiled, 3);
}

class TempDir {
 public:
  TempDir() {
    // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array; path copies the
    // result before the array goes out of scope.
    char name[] = "/tmp/engine_test_XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() { fs::remove_all(path); }
  void write(const std::string& file, const void* data, size_t size) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // load reads it.
    std::ofstream(path / file, std::ios::binary).write(static_cast<const char*>(data), size);
  }
  fs::path path;
};

TEST(StyleNetGpu, DirectoryLoadReadsTheStemsInOrder) {
  StyleNet e;
  SKIP_WITHOUT_GPU(e);
  TempDir dir;
  // Only two networks are present; the missing files leave theirs empty.
  dir.write("mtxR3.param", mtxR3_param, mtxR3_param_len);
  dir.write("mtxR3.bin", g_MTX_R3_Data, g_MTX_R3_Size);
  dir.write("vggR3.param", vggR3_param, vggR3_param_len);
  dir.write("vggR3.bin", g_VGG_R3_Data, g_VGG_R3_Size);

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(e.load(dir.path.string()), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Every stem is tried in this order, and a line is printed for each, even when its files are
  // missing.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "  load model: wbCartTemp\n  load model: vggR3\n  load model: mtxR3\n"
            "  load model: mtxTmR3\n  load model: decR3\n");
  // Missing files are named in stderr; wbCartTemp lacks both files, decR3 at least its .bin.
  EXPECT_NE(err.find((dir.path / "wbCartTemp.param").string()), std::string::npos);
  EXPECT_NE(err.find((dir.path / "decR3.bin").string()), std::string::npos);
  EXPECT_EQ(e.vggNet->layers().size(), 14u);
  EXPECT_EQ(e.mtxNet->layers().size(), 11u);
  // A network whose files are missing ends with no layers, while the own pipelines and interp
  // layers are still made.
  EXPECT_TRUE(e.cartoonNet->layers().empty());
  EXPECT_NE(e.yuvPipeline, nullptr);
  EXPECT_NE(e.interpStyle, nullptr);
  // The networks that are still empty, in load order, separated by commas.
  EXPECT_EQ(e.missingAfterLoad(), "wbCart network, mtxTmR3 network, decR3 network");
}

TEST(StyleNetGpu, DirectoryTooLongIsRefused) {
  StyleNet e;
  SKIP_WITHOUT_GPU(e);
  // "/wbCartTemp.param" needs 17 more characters; 239 + 17 = 256 does not fit.
  const std::string dir = "/tmp/" + std::string(234, 'a');
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The refusal still returns 0: no file is opened, no load line is printed and every network
  // stays empty.
  EXPECT_EQ(e.load(dir), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(err.find("model directory too long"), std::string::npos);
  EXPECT_EQ(err.find("fopen"), std::string::npos);
  EXPECT_TRUE(e.vggNet->layers().empty());
  // The own pipelines are created even when no network was loaded.
  EXPECT_NE(e.preprocPipeline, nullptr);
  EXPECT_EQ(e.missingAfterLoad(), "wbCart network, vggR3 network, mtxR3 network, mtxTmR3 network, decR3 network");

  // One character less fits: the files are then looked for.
  StyleNet f;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Dropping the leading slash leaves a relative path of 238 characters; 238 + 17 = 255 fits, so
  // load prints its lines.
  f.load(dir.substr(1));
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
}

// Width and height of what the layer makes of a small image.
std::pair<int, int> resizedSize(GpuSession& s, ncnn::Layer* layer) {
  // A 5x4 input; only the size of the output is used.
  ncnn::VkMat in = s.upload(patternImage(5, 4, 0.0f));
  ncnn::VkMat out;
  ncnn::VkCompute cmd(s.engine.vkdev);
  layer->forward(in, out, cmd, s.opt);
  cmd.submit_and_wait();
  return std::make_pair(out.w, out.h);
}

TEST(StyleNetGpu, InterpLayersResizeToTheirFixedSize) {
  GpuSession s;
  if (!s.usable()) GTEST_SKIP() << "no Vulkan device";
  StyleNet& e = s.engine;

  // The output is 10 wide and 6 high, so the first argument is the height and the second the
  // width.
  ncnn::Layer* nearest = e.CreateInterpLayer(6, 10, 1);
  ASSERT_NE(nearest, nullptr);
  EXPECT_EQ(resizedSize(s, nearest), std::make_pair(10, 6));
  // The pipeline is destroyed with the options it was created under before the layer is deleted.
  nearest->destroy_pipeline(e.vggNet->opt);
  delete nearest;

  // Settings the layer refuses give no layer.
  ::testing::internal::CaptureStderr();
  // Type 4 and a negative height are both refused, each with a stderr message naming
  // CreateInterpLayer.
  EXPECT_EQ(e.CreateInterpLayer(6, 10, 4), nullptr);
  EXPECT_EQ(e.CreateInterpLayer(-6, 10, 1), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("CreateInterpLayer"), std::string::npos);

  for (int round = 0; round < 2; ++round) {
    // Each call returns interpUp and replaces interpDown: round 0 scales down to 4x2 and round 1
    // to 4x3, while up always gives 9x8.
    ncnn::Layer* up = e.CreateProcScaleLayers(2 + round, 4, 8, 9);
    EXPECT_EQ(up, e.interpUp);
    ASSERT_NE(e.interpDown, nullptr);
    EXPECT_EQ(resizedSize(s, e.interpDown), std::make_pair(4, 2 + round));
    EXPECT_EQ(resizedSize(s, e.interpUp), std::make_pair(9, 8));
  }

  // The fixed squares of the per-frame statistics.
  e.load("");
  const int edge = e.heapBudget >= 6001 ? 1088 : 720;
  EXPECT_EQ(resizedSize(s, e.interpContent), std::make_pair(edge, edge));
  EXPECT_EQ(resizedSize(s, e.interpStyle), std::make_pair(256, 256));
}

TEST(StyleNetGpu, SetTileSize) {
  StyleNet e;
  SKIP_WITHOUT_GPU(e);
  // With the budget fixed at 8000, style mode gives tileLength(1920, 640) = 640 and
  // tileLength(1080, 640) = 544; cartoon mode uses edge 1280, giving 960 and 1080.
  e.heapBudget = 8000;
  e.isCartoon = false;
  e.SetTileSize(1920, 1080);
  EXPECT_EQ(e.tileWidth, 640);
  EXPECT_EQ(e.tileHeight, 544);
  e.isCartoon = true;
  e.SetTileSize(1920, 1080);
  EXPECT_EQ(e.tileWidth, 960);
  EXPECT_EQ(e.tileHeight, 1080);

  // A side of 0 is refused: the tiles stay as they were.
  e.SetTileSize(0, 1080);
  e.SetTileSize(640, 0);
  EXPECT_EQ(e.tileWidth, 960);
  EXPECT_EQ(e.tileHeight, 1080);

  // A negative figure takes GPU 0's.
  e.heapBudget = -1;
  e.SetTileSize(5000, 100);
  const uint32_t gpu0 = static_cast<uint32_t>(e.GetGpuHeapSize(0));
  EXPECT_EQ(e.tileWidth, tileLength(5000, tileEdge(gpu0, true)));
  EXPECT_EQ(e.tileHeight, tileLength(100, tileEdge(gpu0, true)));
}

}  // namespace
