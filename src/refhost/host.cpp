#include "refhost/host.h"

#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "refhost/effect_params.h"
#include "refhost/error.h"
#include "refhost/iterate_suites.h"

namespace refhost {
namespace {

thread_local Host* current_host = nullptr;
thread_local CallContext* current_call = nullptr;

constexpr char kRegisterEntryPoint[] = "PluginDataEntryFunction2";

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

template <class T>
void Compare(std::vector<std::string>& out, const char* what, const T& declared, const T& actual) {
  if (declared == actual) return;
  if constexpr (std::is_same_v<T, std::string>) {
    out.push_back(std::string(what) + ": property list says \"" + declared + "\", module says \"" +
                  actual + "\"");
  } else {
    out.push_back(std::string(what) + ": property list says " + Hex(uint32_t(declared)) +
                  ", module says " + Hex(uint32_t(actual)));
  }
}

}  // namespace

Host* CurrentHost() { return current_host; }
CallContext* CurrentCall() { return current_call; }

CallScope::CallScope(CallContext& context)
    : previous_host_(current_host), previous_call_(current_call) {
  current_host = context.host;
  current_call = &context;
}

CallScope::~CallScope() {
  current_host = previous_host_;
  current_call = previous_call_;
}

Host::Host(const std::filesystem::path& module_path) {
  module_file_ = ReadModuleFile(module_path);
  const std::string file = module_path.string();
  try {
    property_list_ = DecodePropertyList(module_file_.RequirePropertyList());
  } catch (const Error& e) {
    if (!module_file_.property_list) throw;
    throw Error(e.kind(), file + ": " + e.what());
  }
  if (module_file_.format != NativeModuleFormat()) {
    throw InputError(file + ": is a module for another platform (" +
                     ModuleFormatName(module_file_.format) + "); this build of the host loads " +
                     ModuleFormatName(NativeModuleFormat()) + " modules");
  }
  // Both entry points must be exported before any of the module's code is run.
  for (const std::string& name : {std::string(kRegisterEntryPoint), property_list_.entry_point}) {
    if (!module_file_.Exports(name)) {
      throw InputError(file + ": entry point " + name + " is not exported");
    }
  }
  module_ = std::make_unique<LoadedModule>(module_path);
  register_entry_ = module_->Function<PluginDataEntryFunction2Ptr>(kRegisterEntryPoint);
  effect_main_ = module_->Function<EffectMainPtr>(property_list_.entry_point);

  suites_.Add(kPFANSISuite, kPFANSISuiteVersion1, &AnsiSuite());
  OfferLayerSuites(suites_);
  OfferRenderSuites(suites_);
  InstallParamCallbacks(interact_callbacks_);
}

Host::~Host() = default;

PF_Err Host::RegistrationCallback(PF_PluginDataPtr data, const A_u_char* name,
                                  const A_u_char* match_name, const A_u_char* category,
                                  const A_u_char* entry_point, A_long kind, A_long api_major,
                                  A_long api_minor, A_long reserved_info,
                                  const A_u_char* support_url) {
  // The opaque pointer is only compared, never followed: the host comes from the current call.
  Host* host = CurrentHost();
  if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  Registration& r = host->registration_;
  ++r.calls;
  r.data_passed_through = r.data_passed_through && data == static_cast<PF_PluginDataPtr>(host);
  auto text = [&r](const char* argument, const A_u_char* value) {
    if (value == nullptr) {
      r.null_arguments.push_back(argument);
      return std::string();
    }
    return std::string(reinterpret_cast<const char*>(value));
  };
  r.display_name = text("display name", name);
  r.match_name = text("match name", match_name);
  r.category = text("category", category);
  r.entry_point = text("entry point", entry_point);
  r.kind = kind;
  r.api_major = api_major;
  r.api_minor = api_minor;
  r.reserved_info = reserved_info;
  r.support_url = text("support address", support_url);
  return host->registration_answer_;
}

PF_Err Host::Register(PF_Err callback_result) {
  registration_ = Registration{};
  registration_answer_ = callback_result;
  CallContext context{this, -1, nullptr, nullptr, nullptr};
  CallScope scope(context);
  return register_entry_(static_cast<PF_PluginDataPtr>(this), &Host::RegistrationCallback,
                         basic_suite_available_ ? BasicSuite() : nullptr, kName, kVersion);
}

std::vector<std::string> Host::CheckRegistration() const {
  std::vector<std::string> out;
  const Registration& r = registration_;
  if (r.calls != 1) {
    out.push_back("registration: the callback was called " + std::to_string(r.calls) +
                  " times, expected once");
    if (r.calls == 0) return out;
  }
  if (!r.data_passed_through) out.push_back("registration: the host's data pointer came back changed");
  for (const std::string& argument : r.null_arguments) {
    out.push_back("registration: the " + argument + " is a null pointer");
  }
  const PropertyList& p = property_list_;
  Compare(out, "display name", p.display_name, r.display_name);
  Compare(out, "match name", p.match_name, r.match_name);
  Compare(out, "category", p.category, r.category);
  Compare(out, "entry point", p.entry_point, r.entry_point);
  Compare(out, "kind", p.kind, uint32_t(r.kind));
  Compare(out, "API major version", uint32_t(p.api_major), uint32_t(r.api_major));
  Compare(out, "API minor version", uint32_t(p.api_minor), uint32_t(r.api_minor));
  Compare(out, "support address", p.support_url, r.support_url);
  // The reserved word is not compared: the list carries 0 where the call passes its own value.
  return out;
}

PF_InData Host::MakeInData(const InDataOptions& options) {
  PF_InData in{};
  in.inter = interact_callbacks_;
  in.effect_ref = reinterpret_cast<PF_ProgPtr>(&standing_context_);
  in.quality = options.quality;
  in.version = kSpecVersion;
  in.appl_id = 0x4D54524E;  // 'MTRN'
  in.num_params = options.num_params;
  in.current_time = options.current_time;
  in.time_step = options.time_step;
  in.total_time = options.total_time;
  in.local_time_step = options.local_time_step;
  in.time_scale = options.time_scale;
  in.field = options.field;
  in.width = options.width;
  in.height = options.height;
  in.extent_hint = PF_Rect{0, 0, options.width, options.height};
  in.output_origin_x = options.output_origin_x;
  in.output_origin_y = options.output_origin_y;
  in.downsample_x = options.downsample_x;
  in.downsample_y = options.downsample_y;
  in.pixel_aspect_ratio = options.pixel_aspect_ratio;
  in.in_flags = options.in_flags;
  in.pica_basicP = basic_suite_available_ ? BasicSuite() : nullptr;
  return in;
}

PF_Err Host::Call(PF_Cmd cmd, PF_InData& in_data, PF_OutData& out_data, PF_ParamDef* params[],
                  PF_LayerDef* output, void* extra) {
  CallContext context{this, cmd, &in_data, &out_data, extra};
  const PF_ProgPtr given_ref = in_data.effect_ref;
  in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(&context);
  PF_Err err;
  {
    CallScope scope(context);
    err = effect_main_(cmd, &in_data, &out_data, params, output, extra);
  }
  in_data.effect_ref = given_ref;
  return err;
}

AboutResult Host::About() {
  PF_InData in_data = MakeInData();
  PF_OutData out_data{};
  AboutResult result;
  result.err = Call(PF_Cmd_ABOUT, in_data, out_data);
  const char* begin = out_data.return_msg;
  result.text.assign(begin, std::find(begin, begin + sizeof out_data.return_msg, '\0'));
  return result;
}

GlobalSetupResult Host::GlobalSetup() {
  PF_InData in_data = MakeInData();
  GlobalSetupResult result;
  result.err = Call(PF_Cmd_GLOBAL_SETUP, in_data, result.out_data);
  return result;
}

std::vector<std::string> Host::CheckGlobalSetup(const PF_OutData& out_data) const {
  std::vector<std::string> out;
  Compare(out, "version word (eVER)", property_list_.version, uint32_t(out_data.my_version));
  Compare(out, "global flags (eGLO)", property_list_.global_flags, uint32_t(out_data.out_flags));
  Compare(out, "global flags 2 (eGL2)", property_list_.global_flags2,
          uint32_t(out_data.out_flags2));
  return out;
}

CallContext& Host::ContextOf(PF_ProgPtr effect_ref) {
  return *reinterpret_cast<CallContext*>(effect_ref);
}

Host& Host::FromEffectRef(PF_ProgPtr effect_ref) { return *ContextOf(effect_ref).host; }

}  // namespace refhost
