#include "refhost/module_loader.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>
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

uint16_t NativeMachine() {
#if defined(__x86_64__) || defined(_M_X64)
  return NativeModuleFormat() == ModuleFormat::kPe64 ? 0x8664 : 62;
#elif defined(__aarch64__) || defined(_M_ARM64)
  return NativeModuleFormat() == ModuleFormat::kPe64 ? 0xAA64 : 183;
#else
#error "this host does not know the machine field of its own processor"
#endif
}

PropertyList CheckLoadable(const ModuleFile& module) {
  const std::string file = module.path.string();
  PropertyList list;
  try {
    list = DecodePropertyList(module.RequirePropertyList());
  } catch (const Error& e) {
    if (!module.property_list) throw;
    throw Error(e.kind(), file + ": " + e.what());
  }
  if (module.format != NativeModuleFormat()) {
    throw InputError(file + ": is a module for another platform (" +
                     ModuleFormatName(module.format) + "); this build of the host loads " +
                     ModuleFormatName(NativeModuleFormat()) + " modules");
  }
  if (module.machine != NativeMachine()) {
    throw InputError(file + ": is a module for another processor (" +
                     MachineName(module.format, module.machine) + "); this build of the host " +
                     "loads " + MachineName(module.format, NativeMachine()) + " modules");
  }
  // Both entry points must be exported before any of the module's code is run.
  for (const std::string& name : {std::string(kRegisterEntryPoint), list.entry_point}) {
    if (!module.Exports(name))
      throw InputError(file + ": entry point " + name + " is not exported");
  }
  return list;
}

#if defined(_WIN32)

namespace {

// What a loader error means, in words: our own for the errors a damaged or foreign module gives,
// the system's text for the rest.
std::string WindowsErrorText(DWORD code) {
  // The loader passes on an exception raised by the module's initialization as its code.
  if ((code & 0xF0000000u) == 0xC0000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
    const char* what = code == 0xC0000005u   ? " (access violation)"
                       : code == 0xC000001Du ? " (illegal instruction)"
                       : code == 0xC00000FDu ? " (stack overflow)"
                                             : "";
    return std::string("its initialization raised exception ") + hex + what;
  }
  switch (code) {
    case ERROR_BAD_EXE_FORMAT: return "it is damaged or not a Windows module for this processor";
    case ERROR_MOD_NOT_FOUND: return "it or a DLL it depends on was not found";
    case ERROR_PROC_NOT_FOUND: return "a function it imports is missing from its DLLs";
    case ERROR_DLL_INIT_FAILED: return "its initialization routine failed";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_NOACCESS: return "it touched memory it may not while loading";
    default: break;
  }
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words;
  if (length > 0 && text != nullptr) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    words.resize(size_t(size > 0 ? size : 0));
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, text, int(length), words.data(), size, nullptr, nullptr);
    }
  }
  if (text != nullptr) LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  for (char& c : words) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return words.empty() ? "the system gives no reason" : words;
}

}  // namespace

LoadedModule::LoadedModule(const std::filesystem::path& path) : path_(path) {
  // An absolute path with the altered search order lets the module find DLLs beside itself.
  const std::filesystem::path absolute = std::filesystem::absolute(path);
  // A missing DLL is an error to report, not a dialog box to wait on.
  DWORD previous_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_mode);
  HMODULE module = LoadLibraryExW(absolute.wstring().c_str(), nullptr,
                                  LOAD_WITH_ALTERED_SEARCH_PATH);
  const DWORD error = GetLastError();
  SetThreadErrorMode(previous_mode, nullptr);
  if (module == nullptr) {
    const bool exception = (error & 0xF0000000u) == 0xC0000000u;
    throw RuntimeError(path.string() + ": cannot be loaded: " + WindowsErrorText(error) +
                       (exception ? "" : " (Windows error " + std::to_string(error) + ")"));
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
    // The loader's text can quote names from a damaged file: control bytes would break the line.
    std::string reason = why ? why : "unknown reason";
    for (char& c : reason) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    throw RuntimeError(path.string() + ": cannot be loaded (" + reason + ")");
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
