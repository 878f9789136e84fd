/*
 * Reads the plug-in's embedded weight blobs. ownModule finds the module that contains this code,
 * and readModelResource copies one RCDATA resource from it into a byte vector after checking that
 * the resource holds at least the expected size.
 */
#include "ModelResources.h"

#include <cstdio>
#include <cstring>

HMODULE ownModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ownModule), &module);
  return module;
}

bool readModelResource(HMODULE module, const ModelResource& res, std::vector<unsigned char>& bytes) {
  bytes.clear();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(res.id), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) {
    std::fprintf(stderr, "  model resource %d (%s) not found\n", res.id, res.stem);
    return false;
  }
  const DWORD size = SizeofResource(module, found);
  if (size < res.size) {
    std::fprintf(stderr, "  model resource %d (%s) holds %lu bytes, %lu expected\n", res.id, res.stem,
                 static_cast<unsigned long>(size), static_cast<unsigned long>(res.size));
    return false;
  }
  bytes.resize(size);
  std::memcpy(bytes.data(), data, size);
  return true;
}
