/*
 * Loads a plug-in library by path through the platform loader (LoadLibraryA on Windows, dlopen
 * elsewhere) and resolves its EffectMain entry point. A failed load throws with the loader's
 * message; a missing entry point closes the handle before throwing. The destructor closes the
 * handle. isLoaded asks whether a path is already loaded without loading it.
 */
#include "PluginLibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <stdexcept>

namespace testhost {

namespace {

#ifdef _WIN32
void* openLibrary(const std::string& path) { return reinterpret_cast<void*>(LoadLibraryA(path.c_str())); }
void* findSymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
std::string loaderMessage() { return "error " + std::to_string(GetLastError()); }
bool libraryLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }
#else
// RTLD_NOW resolves every undefined symbol while loading, so a missing dependency fails here
// rather than during a render; RTLD_LOCAL keeps the plug-in's symbols away from libraries loaded
// later.
void* openLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
std::string loaderMessage() { return dlerror(); }
bool libraryLoaded(const std::string& path) {
  // RTLD_NOLOAD returns a handle only when the library is already loaded; that handle adds a
  // reference, which the dlclose gives back.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}
#endif

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
  handle_ = openLibrary(path);
  if (!handle_) throw std::runtime_error("cannot load plug-in: " + loaderMessage());
  void* symbol = findSymbol(handle_, "EffectMain");
  if (!symbol) {
    // The message is built before closeLibrary, so it never depends on the handle once it has been
    // closed.
    const std::string message = std::string("no EffectMain in plug-in: ") + path;
    closeLibrary(handle_);
    throw std::runtime_error(message);
  }
  entry_ = reinterpret_cast<PF_EffectMainFunc>(symbol);
}

PluginLibrary::~PluginLibrary() { closeLibrary(handle_); }

bool PluginLibrary::isLoaded(const std::string& path) { return libraryLoaded(path); }

}  // namespace testhost
