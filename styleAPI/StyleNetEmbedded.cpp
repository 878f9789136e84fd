// Network loading from the definitions and weights compiled into the build.
// The Windows build takes the weights from its module's resources instead.
#include <cstdint>
#include <vector>

#include "StyleNet.h"
#include "datareader.h"
#include "net.h"
#include "networks/EmbeddedNetworks.h"

namespace {

// Reads from memory and never hands out references into it, so every array a
// layer keeps is its own copy and the source may be freed after loading.
class CopyingMemoryReader : public ncnn::DataReaderFromMemory {
 public:
  CopyingMemoryReader(const unsigned char*& mem, size_t size)
      : ncnn::DataReaderFromMemory(mem, size) {}
  size_t reference(size_t /*size*/, const void** /*buf*/) const override { return 0; }
};

}  // namespace

int StyleNet::loadParamModels() {
  struct Embedded {
    ncnn::Net* net;
    const char* param;
    uint32_t paramLength;
    const unsigned char* weights;
    uint32_t weightSize;
  };
#define EMBEDDED(net, stem, blob)                                                     \
  Embedded {                                                                          \
    net, stem##_param, static_cast<uint32_t>(stem##_param_len),                      \
        reinterpret_cast<const unsigned char*>(g_##blob##_Data),                      \
        static_cast<uint32_t>(g_##blob##_Size)                                        \
  }
  const Embedded networks[] = {
      EMBEDDED(cartoonNet, wbCart, CART_NET),   EMBEDDED(vggNet, vggR3, VGG_R3),
      EMBEDDED(mtxNet, mtxR3, MTX_R3),          EMBEDDED(mtxTmNet, mtxTmR3, MTXTM_R3),
      EMBEDDED(decNet, decR3, DEC_R3)};
#undef EMBEDDED

  std::vector<std::vector<unsigned char>> copies;
  for (const Embedded& e : networks) copies.emplace_back(e.weights, e.weights + e.weightSize);

  for (size_t i = 0; i < copies.size(); ++i) {
    const Embedded& e = networks[i];
    const unsigned char* text = reinterpret_cast<const unsigned char*>(e.param);
    const bool definition = e.net->load_param(ncnn::DataReaderFromMemory(text, e.paramLength)) == 0;
    const unsigned char* weights = copies[i].data();
    const bool loaded = e.net->load_model(CopyingMemoryReader(weights, copies[i].size())) == 0;
    noteNetworkLoad(static_cast<int>(i), definition && loaded);
  }
  return 0;
}
