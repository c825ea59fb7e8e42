// The reference host: owns one loaded effect module and everything it serves the module (suites
// now; the parameter store, the layer model and worlds as they arrive), registers the effect and
// sends it commands.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/ae_suites.h"
#include "refhost/layer_model.h"
#include "refhost/module_file.h"
#include "refhost/module_loader.h"
#include "refhost/param_store.h"
#include "refhost/property_list.h"
#include "refhost/suites.h"
#include "refhost/worker_pool.h"

namespace refhost {

class Host;

// What one call into the module runs under. The in_data effect_ref of a command points at it,
// so a callback or suite function receiving effect_ref finds the host and the command it serves.
// It lives for the duration of the call only.
struct CallContext {
  Host* host = nullptr;
  PF_Cmd cmd = -1;  // -1 while registering
  PF_InData* in_data = nullptr;
  PF_OutData* out_data = nullptr;
  void* extra = nullptr;
};

// The host and call being served on this thread, or nullptr outside any call into a module.
// The basic suite's functions carry no context and rely on these.
Host* CurrentHost();
CallContext* CurrentCall();

// Makes `context` the current call on this thread for its lifetime; nests, restoring the
// previous one (a render thread sets its own).
class CallScope {
 public:
  explicit CallScope(CallContext& context);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  Host* previous_host_;
  CallContext* previous_call_;
};

// What the module passed to the registration callback.
struct Registration {
  int calls = 0;
  bool data_passed_through = true;  // the host's opaque pointer came back unchanged
  std::string display_name;
  std::string match_name;
  std::string category;
  std::string entry_point;
  A_long kind = 0;
  A_long api_major = 0;
  A_long api_minor = 0;
  A_long reserved_info = 0;
  std::string support_url;
  std::vector<std::string> null_arguments;  // names of text arguments passed as null pointers
};

// The per-command values of PF_InData a caller may choose; everything else is the host's.
struct InDataOptions {
  A_long current_time = 0;
  A_long time_step = 1;
  A_long local_time_step = 1;
  A_long total_time = 0;
  A_u_long time_scale = 1;
  A_long width = 0;
  A_long height = 0;
  PF_RationalScale downsample_x{1, 1};
  PF_RationalScale downsample_y{1, 1};
  PF_RationalScale pixel_aspect_ratio{1, 1};
  A_long output_origin_x = 0;
  A_long output_origin_y = 0;
  PF_Quality quality = 1;  // high
  PF_Field field = 0;      // frame
  A_long num_params = 0;
  PF_InFlags in_flags = 0;
};

// Fault injection: a host callback that throws a C++ exception into the module instead of
// answering, as a host's callback written in C++ might let one slip. The module must turn it into
// an error code before it reaches the host.
enum class ThrowKind {
  kNone,
  kHostError,    // the integer PF_Interrupt_CANCEL, the way the effect raises host errors
  kOutOfMemory,  // std::bad_alloc
  kOther,        // std::runtime_error
};

// Throws as `kind` says; returns for kNone.
void ThrowAs(ThrowKind kind);

struct ThrowingCallbacks {
  ThrowKind registration = ThrowKind::kNone;  // the registration callback
  ThrowKind add_param = ThrowKind::kNone;
  ThrowKind ansi_sprintf = ThrowKind::kNone;  // "PF ANSI Suite" sprintf
  ThrowKind pixel_format = ThrowKind::kNone;  // "PF World Suite" PF_GetPixelFormat
};

// The name of a command the host sends ("PF_Cmd_RENDER"), or "command" for another number.
const char* CommandName(PF_Cmd cmd);

// Whether `cmd` wrote PF_OutData fields other than those it may write (the global setup its
// version and flags, the about command its message, the parameter setup its count, the others
// nothing), comparing the record before and after: a line naming them, or nothing.
std::optional<std::string> CheckOutDataWrites(PF_Cmd cmd, const PF_OutData& before,
                                              const PF_OutData& after);

// What one command returned, and every rule it broke while the host watched (a PF_OutData
// field written that the command may not write); empty when all is well.
struct CommandResult {
  PF_Err err = PF_Err_NONE;
  std::vector<std::string> violations;
};

struct AboutResult {
  PF_Err err = PF_Err_NONE;
  std::vector<std::string> violations;
  std::string text;  // return_msg as written, up to its terminator
};

struct GlobalSetupResult {
  PF_Err err = PF_Err_NONE;
  std::vector<std::string> violations;
  PF_OutData out_data{};
};

class Host {
 public:
  static constexpr char kName[] = "metronova";
  static constexpr char kVersion[] = "1.0.0";
  static constexpr PF_SpecVersion kSpecVersion{13, 29};

  // Reads the module file and decodes its property list without running code, checks that the
  // module is of this platform's format and exports both entry points, then loads it. Raises an
  // Error naming the file when any of this fails.
  explicit Host(const std::filesystem::path& module_path);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const ModuleFile& module_file() const { return module_file_; }
  const PropertyList& property_list() const { return property_list_; }
  SuiteRegistry& suites() { return suites_; }
  ParamStore& params() { return params_; }
  LayerModel& layer() { return layer_; }
  // The threads the iterate suites spread a pixel pass over.
  WorkerPool& workers() { return workers_; }

  // Fault injection: with the basic suite withdrawn, commands receive a null pica_basicP and
  // registration receives no basic suite. A missing named suite is suites().Remove(...).
  void set_basic_suite_available(bool available) { basic_suite_available_ = available; }
  bool basic_suite_available() const { return basic_suite_available_; }
  // Callbacks that throw instead of answering (see ThrowKind). Not to be changed while frames
  // render.
  ThrowingCallbacks& throwing_callbacks() { return throwing_callbacks_; }

  // ---- registration ----
  // Calls PluginDataEntryFunction2 with the host's registration callback, which records its
  // arguments and answers `callback_result`; returns what the module returned.
  PF_Err Register(PF_Err callback_result = PF_Err_NONE);
  const Registration& registration() const { return registration_; }
  // Every way the registration disagrees with the property list; empty when they agree.
  std::vector<std::string> CheckRegistration() const;

  // ---- commands ----
  // The callbacks every PF_InData carries; the parameter store installs its own here.
  PF_InteractCallbacks& interact_callbacks() { return interact_callbacks_; }

  // The one place a PF_InData is put together. Its effect_ref points at the host's standing
  // context (no command), so callbacks can be made through it outside a call as well. The
  // fields the host does not model hold poison (see poison.h).
  PF_InData MakeInData(const InDataOptions& options = {});
  // A PF_OutData as the host hands it to a command: poison throughout.
  static PF_OutData MakeOutData();

  // Sends one command to EffectMain. For the call, effect_ref is pointed at this call's own
  // CallContext, which is current on this thread while the module runs; afterwards in_data's
  // effect_ref is as it was. Afterwards the host checks that the command wrote only the
  // PF_OutData fields it may write (the global setup its version and flags, the about command
  // its message, the parameter setup its count, the others nothing).
  CommandResult Call(PF_Cmd cmd, PF_InData& in_data, PF_OutData& out_data,
                     PF_ParamDef* params[] = nullptr, PF_LayerDef* output = nullptr,
                     void* extra = nullptr);

  // Runs `fn` as if inside command `cmd`: while it runs, in_data's effect_ref points at a
  // context of that command (with in_data, out_data and the command's extra record), current on
  // this thread, so that the callbacks it makes through in_data are served as during the
  // command; afterwards effect_ref is as it was, also when fn throws. Call sends every command
  // through it; the host's own work on a command's behalf (a render driver checking parameters
  // out) and calls of the effect's functions made directly (inspect) use it too.
  template <class Fn>
  decltype(auto) RunAs(PF_Cmd cmd, PF_InData& in_data, PF_OutData& out_data, Fn&& fn) {
    return RunAs(cmd, in_data, out_data, nullptr, std::forward<Fn>(fn));
  }
  template <class Fn>
  decltype(auto) RunAs(PF_Cmd cmd, PF_InData& in_data, PF_OutData& out_data, void* extra, Fn&& fn) {
    CallContext context{this, cmd, &in_data, &out_data, extra};
    struct RestoreEffectRef {
      PF_InData& in_data;
      PF_ProgPtr given;
      ~RestoreEffectRef() { in_data.effect_ref = given; }
    } restore{in_data, in_data.effect_ref};
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(&context);
    CallScope scope(context);
    return std::forward<Fn>(fn)();
  }

  AboutResult About();
  GlobalSetupResult GlobalSetup();
  // Every way a global setup's words disagree with the property list; empty when they agree.
  std::vector<std::string> CheckGlobalSetup(const PF_OutData& out_data) const;

  // The host serving a callback, from the effect_ref it received.
  static Host& FromEffectRef(PF_ProgPtr effect_ref);
  static CallContext& ContextOf(PF_ProgPtr effect_ref);

 private:
  static PF_Err RegistrationCallback(PF_PluginDataPtr data, const A_u_char* name,
                                     const A_u_char* match_name, const A_u_char* category,
                                     const A_u_char* entry_point, A_long kind, A_long api_major,
                                     A_long api_minor, A_long reserved_info,
                                     const A_u_char* support_url);

  // Declared first so that the module is unloaded last, after everything the host keeps that
  // may point into it (parameter texts, pre-render data and its delete function).
  std::unique_ptr<LoadedModule> module_;
  PluginDataEntryFunction2Ptr register_entry_ = nullptr;
  EffectMainPtr effect_main_ = nullptr;
  ModuleFile module_file_;
  PropertyList property_list_;
  SuiteRegistry suites_;
  ParamStore params_;
  LayerModel layer_;
  WorkerPool workers_;
  CallContext standing_context_{this};
  bool basic_suite_available_ = true;
  ThrowingCallbacks throwing_callbacks_;
  PF_InteractCallbacks interact_callbacks_{};
  Registration registration_;
  PF_Err registration_answer_ = PF_Err_NONE;
};

}  // namespace refhost
