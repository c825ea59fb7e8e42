#include "refhost/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "refhost/error.h"

namespace refhost {

ModuleFormat NativeModuleFormat() {
#if defined(_WIN32)
  return ModuleFormat::kPe64;
#else
  return ModuleFormat::kElf64;
#endif
}

#if defined(_WIN32)

LoadedModule::LoadedModule(const std::filesystem::path& path) : path_(path) {
  // An absolute path with the altered search order lets the module find DLLs beside itself.
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  HMODULE module = LoadLibraryExW(absolute.wstring().c_str(), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    throw RuntimeError(path.string() + ": cannot be loaded (Windows error " +
                       std::to_string(GetLastError()) + ")");
  }
  handle_ = reinterpret_cast<void*>(module);
}

LoadedModule::~LoadedModule() { FreeLibrary(reinterpret_cast<HMODULE>(handle_)); }

void* LoadedModule::FindSymbol(const std::string& name) const {
  return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name.c_str()));
}

#else

LoadedModule::LoadedModule(const std::filesystem::path& path) : path_(path) {
  // A path without a slash would send dlopen searching the library path instead.
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  handle_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    throw RuntimeError(path.string() + ": cannot be loaded (" + (why ? why : "unknown reason") +
                       ")");
  }
}

LoadedModule::~LoadedModule() { dlclose(handle_); }

void* LoadedModule::FindSymbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }

#endif

void* LoadedModule::RequireSymbol(const std::string& name) const {
  void* symbol = FindSymbol(name);
  if (symbol == nullptr) {
    throw InputError(path_.string() + ": entry point " + name + " is not exported");
  }
  return symbol;
}

}  // namespace refhost
