#include "PluginLibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace testhost {

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(std::string("cannot load plug-in: ") + dlerror());
  void* symbol = dlsym(handle_, "EffectMain");
  if (!symbol) {
    const std::string message = std::string("no EffectMain in plug-in: ") + path;
    dlclose(handle_);
    throw std::runtime_error(message);
  }
  entry_ = reinterpret_cast<PF_EffectMainFunc>(symbol);
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

bool PluginLibrary::isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

}  // namespace testhost
