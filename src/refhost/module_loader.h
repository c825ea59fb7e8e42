// Loads a module into this process and looks up its functions; unloads it when destroyed.
#pragma once

#include <filesystem>
#include <string>

#include "refhost/module_file.h"
#include "refhost/property_list.h"

namespace refhost {

// The module format this build of the host can load (ELF64 on Linux, PE32+ on Windows).
ModuleFormat NativeModuleFormat();
// The machine field (PE machine or ELF e_machine) of the modules this build can load.
uint16_t NativeMachine();

// What is checked before any of a module's code runs: its property list decodes, it is built for
// this platform and processor, and it exports the registration entry point and the one its
// property list names. Returns the decoded list; raises an input Error naming the file otherwise.
PropertyList CheckLoadable(const ModuleFile& module);

// The entry point a host calls to register the effects a module holds.
inline constexpr char kRegisterEntryPoint[] = "PluginDataEntryFunction2";

class LoadedModule {
 public:
  // Raises a runtime Error naming the file when the system loader refuses it.
  explicit LoadedModule(const std::filesystem::path& path);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // The address of an exported function, or nullptr when there is none by that name.
  void* FindSymbol(const std::string& name) const;

  // The exported function as type F; raises an input Error when the module does not export it.
  template <class F>
  F Function(const std::string& name) const {
    return reinterpret_cast<F>(RequireSymbol(name));
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  void* RequireSymbol(const std::string& name) const;

  std::filesystem::path path_;
  void* handle_ = nullptr;
};

}  // namespace refhost
