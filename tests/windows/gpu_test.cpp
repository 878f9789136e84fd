// The GPU under wine: the Vulkan loader opened at run time, the device facts the
// GPU choice reads, the Windows rule on them, and the precompiled shader lookup.
#include <vector>

#include "GpuChoice.h"
#include "WinCheck.h"
#include "gpu.h"
#include "option.h"

namespace {

GpuFacts probe(int index) {
  GpuFacts facts;
  facts.index = index;
  facts.type = ncnn::get_gpu_info(index).type();
  const ncnn::VulkanDevice* device = ncnn::get_gpu_device(index);
  facts.figure = device ? static_cast<int>(device->get_heap_budget()) : 0;
  return facts;
}

}  // namespace

WIN_CASE(WindowsRuleKeepsTheCpuDefaultOnItsOwnFigure) {
  CHECK(kBuildGpuRule == GpuRule::Windows);
  CHECK_EQ(ncnn::create_gpu_instance(), 0);
  const int count = ncnn::get_gpu_count();
  const int defaultIndex = ncnn::get_default_gpu_index();
  CHECK(count >= 1);
  if (!CHECK(defaultIndex >= 0)) return;
  // The software rasteriser is a CPU-type device and the only one: the scan finds no
  // discrete GPU, and the default's own figure decides.
  const GpuFacts facts = probe(defaultIndex);
  CHECK_EQ(facts.type, 3);
  CHECK(facts.figure >= kGpuMinFigure);
  CHECK_EQ(chooseGpu(count, defaultIndex, GpuRule::Windows, probe), defaultIndex);
  ncnn::destroy_gpu_instance();
}

WIN_CASE(UnknownShaderTextFailsCleanly) {
  CHECK_EQ(ncnn::create_gpu_instance(), 0);
  ncnn::Option opt;
  std::vector<uint32_t> spirv(4, 1u);
  CHECK(ncnn::compile_spirv_module("#version 450\nvoid main() { }\n", opt, spirv) != 0);
  CHECK(spirv.empty());
  ncnn::destroy_gpu_instance();
}

int main(int argc, char** argv) { return wincheck::runAll(argc, argv); }
