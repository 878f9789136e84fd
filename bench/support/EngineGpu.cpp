/*
 * Creates the StyleNet engine and, when it has a device, copies its VGG network's option onto
 * pooled allocators; destroy gives them back before releasing the engine.
 */
#include "EngineGpu.h"

#include <cstdio>

#include "gpu.h"
#include "net.h"

bool EngineGpu::create() {
  engine.reset(new StyleNet);
  if (engine->gpuIndex < 0 || !engine->vkdev) {
    std::fprintf(stderr, "no suitable GPU\n");
    destroy();
    return false;
  }
  opt = engine->vggNet->opt;
  // One allocator serves both blob and workspace, so destroy reclaims it once.
  opt.blob_vkallocator = opt.workspace_vkallocator = engine->vkdev->acquire_blob_allocator();
  opt.staging_vkallocator = engine->vkdev->acquire_staging_allocator();
  return true;
}

void EngineGpu::destroy() {
  if (engine && engine->vkdev) {
    engine->vkdev->reclaim_blob_allocator(opt.blob_vkallocator);
    engine->vkdev->reclaim_staging_allocator(opt.staging_vkallocator);
  }
  engine.reset();
}
