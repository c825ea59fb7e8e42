// The module's two exported functions: registration and the command entry point. The host is C
// code: nothing thrown inside the effect, or by a host callback through it, may unwind past them.
#include <exception>
#include <new>

#include "effect/host/commands.h"
#include "effect/host/host_suites.h"
#include "effect/host/identity.h"

#if defined(_WIN32)
#define METRONOVA_EXPORT __declspec(dllexport)
#else
#define METRONOVA_EXPORT [[gnu::visibility("default")]]
#endif

namespace metronova {
namespace {

const A_u_char* Text(const char* s) { return reinterpret_cast<const A_u_char*>(s); }

// The smart commands each get their own guard: a raised host error is the result, anything else
// is reported as damage rather than escaping into the host.
template <class Handler>
PF_Err GuardSmartCommand(Handler&& handler) {
  try {
    return handler();
  } catch (PF_Err err) {
    return err;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

// The result for the exception being handled: a raised host error as it is, a failed allocation
// as PF_Err_OUT_OF_MEMORY, anything else as damage.
PF_Err ResultOfCurrentException() noexcept {
  try {
    throw;
  } catch (PF_Err err) {
    return err;
  } catch (const std::bad_alloc&) {
    return PF_Err_OUT_OF_MEMORY;
  } catch (...) {
    return PF_Err_INTERNAL_STRUCT_DAMAGED;
  }
}

PF_Err Dispatch(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                PF_LayerDef* output, void* extra) {
  switch (cmd) {
    case PF_Cmd_ABOUT:
      return ShowAbout(in_data, out_data);
    case PF_Cmd_GLOBAL_SETUP:
      return GlobalSetup(out_data);
    case PF_Cmd_PARAMS_SETUP:
      return SetupParameters(in_data, out_data);
    case PF_Cmd_RENDER:
      return Render(in_data, params, output);
    case PF_Cmd_SMART_PRE_RENDER:
      return GuardSmartCommand(
          [&] { return SmartPreRender(in_data, static_cast<PF_PreRenderExtra*>(extra)); });
    case PF_Cmd_SMART_RENDER:
      return GuardSmartCommand(
          [&] { return SmartRender(in_data, static_cast<PF_SmartRenderExtra*>(extra)); });
    default:
      return PF_Err_NONE;
  }
}

}  // namespace

PF_Err ShowAbout(PF_InData* in_data, PF_OutData* out_data) {
  HostSuites suites(in_data->pica_basicP);
  const auto& ansi = suites.Get<PF_ANSICallbacksSuite1>(kPFANSISuite, kPFANSISuiteVersion1);
  ansi.sprintf(out_data->return_msg, identity::kAboutFormat.chars, identity::kVersionMajor,
               identity::kVersionMinor, identity::kVersionFix);
  return PF_Err_NONE;
}

PF_Err GlobalSetup(PF_OutData* out_data) {
  out_data->my_version = identity::kVersionWord;
  out_data->out_flags = identity::kGlobalFlags;
  out_data->out_flags2 = identity::kGlobalFlags2;
  return PF_Err_NONE;
}

}  // namespace metronova

extern "C" {

METRONOVA_EXPORT PF_Err PluginDataEntryFunction2(PF_PluginDataPtr inPtr,
                                                 PF_PluginDataCB2 inPluginDataCallBackPtr,
                                                 SPBasicSuite* /*inSPBasicSuitePtr*/,
                                                 const char* /*inHostName*/,
                                                 const char* /*inHostVersion*/) {
  using namespace metronova;
  try {
    return inPluginDataCallBackPtr(inPtr, Text(identity::kDisplayName), Text(identity::kMatchName),
                                   Text(identity::kCategory), Text(identity::kEntryPointName),
                                   identity::kKind, identity::kApiMajor, identity::kApiMinor,
                                   identity::kReservedInfo, Text(identity::kSupportUrl));
  } catch (...) {
    return ResultOfCurrentException();
  }
}

METRONOVA_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                   PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  try {
    return metronova::Dispatch(cmd, in_data, out_data, params, output, extra);
  } catch (...) {
    return metronova::ResultOfCurrentException();
  }
}

}  // extern "C"
