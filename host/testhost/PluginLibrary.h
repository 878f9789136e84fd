// Loads a built plug-in with dlopen and looks up its entry point; unloads it on destruction.
#pragma once

#include <string>

#include "tavelo_host/EffectTypes.h"

namespace testhost {

class PluginLibrary {
 public:
  // Throws std::runtime_error with the loader's message when the library or EffectMain is
  // missing.
  explicit PluginLibrary(const std::string& path);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Whether the library at `path` is loaded in this process.
  static bool isLoaded(const std::string& path);

  PF_EffectMainFunc entryPoint() const { return entry_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  PF_EffectMainFunc entry_ = nullptr;
};

}  // namespace testhost
