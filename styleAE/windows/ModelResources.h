// The weight blobs of the five networks as RCDATA resources of the plug-in's own
// module (the Windows build's form of the embedded weights).
#pragma once

#include <windows.h>

#include <cstddef>
#include <vector>

struct ModelResource {
  int id;             // RCDATA resource id
  const char* stem;   // network, for messages
  std::size_t size;   // bytes of its weight blob
};

// In loading order: cartoon, encoder, feature transform, transform matrices, decoder.
constexpr ModelResource kModelResources[5] = {
    {111, "wbCart", 2937288},
    {112, "vggR3", 1111992},
    {113, "mtxR3", 33928},
    {114, "mtxTmR3", 5757728},
    {115, "decR3", 1110944},
};

// The module that holds this code (the plug-in), not the host's executable.
HMODULE ownModule();

// Copies the RCDATA resource res.id of module into bytes. When it is missing or
// shorter than res.size, says so on standard error, leaves bytes empty and
// returns false.
bool readModelResource(HMODULE module, const ModelResource& res, std::vector<unsigned char>& bytes);
