// StyleNet::loadParamModels, Windows form: definitions compiled in, weights from
// the RCDATA resources 111 to 115 of the plug-in's own module.
#include <vector>

#include "EmbeddedNetworks.h"
#include "ModelResources.h"
#include "StyleNet.h"
#include "datareader.h"
#include "net.h"

int StyleNet::loadParamModels() {
  const HMODULE module = ownModule();
  std::vector<unsigned char> weights[5];
  bool present[5];
  for (int i = 0; i < 5; ++i) present[i] = readModelResource(module, kModelResources[i], weights[i]);

  ncnn::Net* const nets[5] = {cartoonNet, vggNet, mtxNet, mtxTmNet, decNet};
  const char* const params[5] = {wbCart_param, vggR3_param, mtxR3_param, mtxTmR3_param, decR3_param};
  const unsigned int paramLengths[5] = {wbCart_param_len, vggR3_param_len, mtxR3_param_len, mtxTmR3_param_len,
                                        decR3_param_len};
  for (int i = 0; i < 5; ++i) {
    // A network without its weights stays empty rather than reading short data.
    if (!present[i]) continue;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(params[i]);
    const bool definition = nets[i]->load_param(ncnn::DataReaderFromMemory(text, paramLengths[i])) == 0;
    // The reader form, unlike the pointer form, says whether the weights were taken.
    const unsigned char* bytes = weights[i].data();
    const bool loaded = nets[i]->load_model(ncnn::DataReaderFromMemory(bytes, weights[i].size())) == 0;
    noteNetworkLoad(i, definition && loaded);
  }
  return 0;
}
