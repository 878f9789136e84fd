/*
 * A GPU test harness. The constructor borrows a blob allocator and a staging allocator from the
 * engine's Vulkan device and copies the VGG network's options with those allocators put in; the
 * destructor hands both back. upload, download and dispatch each record one command, submit it and
 * wait for it. The constructor and destructor do nothing when usable() is false, so callers must
 * check usable() before calling the GPU methods.
 */
#include "gpu_session.h"

#include <cstring>

#include "net.h"

// Every value is seed + c*0.31 + y*0.017 + x*0.0023; for example seed 0.1 at c=1, y=2, x=3 gives
// 0.1+0.31+0.034+0.0069 = 0.4509.
Planar patternImage(int w, int h, float seed) {
  Planar p(w, h);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.at(c, y, x) = seed + c * 0.31f + y * 0.017f + x * 0.0023f;
  return p;
}

GpuSession::GpuSession() {
  if (!usable()) return;
  blobAllocator = engine.vkdev->acquire_blob_allocator();
  stagingAllocator = engine.vkdev->acquire_staging_allocator();
  // The network's options are copied so dispatches here use its settings, but with this session's
  // allocators instead of the network's.
  opt = engine.vggNet->opt;
  opt.blob_vkallocator = blobAllocator;
  opt.workspace_vkallocator = blobAllocator;
  opt.staging_vkallocator = stagingAllocator;
}

GpuSession::~GpuSession() {
  if (!usable()) return;
  engine.vkdev->reclaim_blob_allocator(blobAllocator);
  engine.vkdev->reclaim_staging_allocator(stagingAllocator);
}

ncnn::VkMat GpuSession::upload(const Planar& image) {
  ncnn::Mat host(image.w, image.h, 3);
  // ncnn pads each channel to cstep floats, while Planar packs planes of exactly w*h, so each
  // channel is copied separately at its own offset on each side.
  const size_t plane = static_cast<size_t>(image.w) * image.h;
  for (int c = 0; c < 3; ++c)
    std::memcpy(static_cast<float*>(host.data) + c * host.cstep, image.data.data() + c * plane,
                plane * sizeof(float));
  ncnn::VkMat gpu;
  ncnn::VkCompute cmd(engine.vkdev);
  cmd.record_clone(host, gpu, opt);
  // Waiting here means the returned VkMat already holds the data when upload returns.
  cmd.submit_and_wait();
  return gpu;
}

Planar GpuSession::download(const ncnn::VkMat& mat) {
  ncnn::Mat host;
  {
    ncnn::VkCompute cmd(engine.vkdev);
    cmd.record_clone(mat, host, opt);
    cmd.submit_and_wait();
  }
  Planar image(mat.w, mat.h);
  const size_t plane = static_cast<size_t>(mat.w) * mat.h;
  for (int c = 0; c < 3; ++c)
    std::memcpy(image.data.data() + c * plane, static_cast<const float*>(host.data) + c * host.cstep,
                plane * sizeof(float));
  return image;
}

void GpuSession::dispatch(const ncnn::Pipeline* pipeline, const std::vector<ncnn::VkMat>& bindings,
                          const std::vector<ncnn::vk_constant_type>& constants, int w, int h) {
  // This Mat carries no data; record_pipeline reads only its w, h and c to size the dispatch grid,
  // here w x h x 1.
  ncnn::Mat dispatcher;
  dispatcher.w = w;
  dispatcher.h = h;
  dispatcher.c = 1;
  ncnn::VkCompute cmd(engine.vkdev);
  cmd.record_pipeline(pipeline, bindings, constants, dispatcher);
  cmd.submit_and_wait();
}
