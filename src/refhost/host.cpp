/*
 * Loads an effect module, registers it and sends it commands, then reports where its behaviour
 * departs from its property list or from the output rules. Each entry into the module runs under a
 * CallContext that a CallScope makes current on the thread, which is how callbacks without a
 * usable context argument find their host. Input and output records start out as poison, so fields
 * the host does not set are recognisable. A command's output record is copied beforehand and
 * compared afterwards. Disagreements come back as lines of text, while the module's own error code
 * is returned separately.
 */
#include "refhost/host.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "refhost/effect_params.h"
#include "refhost/error.h"
#include "refhost/iterate_suites.h"
#include "refhost/poison.h"

namespace refhost {
namespace {

// Both pointers are per thread, so a call running on one thread is not visible to callbacks made
// on another unless that thread opens its own CallScope.
thread_local Host* current_host = nullptr;
thread_local CallContext* current_call = nullptr;

// Always eight digits, so 13 becomes "0x0000000D"; with the prefix and terminator that takes 11 of
// the 16 bytes.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Appends a line only on a mismatch, so an empty list means agreement. Strings are quoted as they
// are; other types are cast to 32 bits and shown in hex, which makes flag words easy to compare
// bit by bit.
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

// The fields of PF_OutData, for telling which ones a command wrote.
struct OutDataField {
  const char* name;
  std::size_t offset;
  std::size_t size;
};

// Stringizing the field name gives the same spelling that MayWrite compares against, so the table
// and the permissions match by text.
#define METRONOVA_OUT_FIELD(field) \
  OutDataField { #field, offsetof(PF_OutData, field), sizeof(PF_OutData::field) }
// Keep the entries in ascending offset order: CheckOutDataWrites walks the record front to back
// and treats the gap before an entry as that entry's. A field left out of the table would have its
// writes charged to the one after it.
constexpr OutDataField kOutDataFields[] = {
    METRONOVA_OUT_FIELD(my_version),    METRONOVA_OUT_FIELD(name),
    METRONOVA_OUT_FIELD(global_data),   METRONOVA_OUT_FIELD(num_params),
    METRONOVA_OUT_FIELD(sequence_data), METRONOVA_OUT_FIELD(flat_sdata_size),
    METRONOVA_OUT_FIELD(frame_data),    METRONOVA_OUT_FIELD(width),
    METRONOVA_OUT_FIELD(height),        METRONOVA_OUT_FIELD(origin),
    METRONOVA_OUT_FIELD(out_flags),     METRONOVA_OUT_FIELD(return_msg),
    METRONOVA_OUT_FIELD(start_sampL),   METRONOVA_OUT_FIELD(dur_sampL),
    METRONOVA_OUT_FIELD(dest_snd),      METRONOVA_OUT_FIELD(out_flags2),
};
#undef METRONOVA_OUT_FIELD

// What each command may write into PF_OutData: the global setup its version and flags, the about
// command its message, the parameter setup the parameter count; nothing else for any command.
bool MayWrite(PF_Cmd cmd, std::string_view field) {
  switch (cmd) {
    case PF_Cmd_GLOBAL_SETUP:
      return field == "my_version" || field == "out_flags" || field == "out_flags2";
    case PF_Cmd_ABOUT: return field == "return_msg";
    case PF_Cmd_PARAMS_SETUP: return field == "num_params";
    default: return false;
  }
}

}  // namespace

// Compares the two records byte by byte rather than by value, so padding is covered too. A write
// that stores the bytes already there cannot be noticed, which is why the record is filled with
// poison before a command.
std::optional<std::string> CheckOutDataWrites(PF_Cmd cmd, const PF_OutData& before,
                                              const PF_OutData& after) {
  const auto* a = reinterpret_cast<const unsigned char*>(&before);
  const auto* b = reinterpret_cast<const unsigned char*>(&after);
  std::string written;
  std::size_t end = 0;
  for (const OutDataField& f : kOutDataFields) {
    // Padding before a field counts as part of it.
    const std::size_t from = std::min(end, f.offset);
    end = f.offset + f.size;
    if (MayWrite(cmd, f.name) || std::memcmp(a + from, b + from, end - from) == 0) continue;
    written += written.empty() ? "" : ", ";
    written += f.name;
  }
  // The loop stops at the end of the last field, so bytes the compiler adds after it need their
  // own comparison.
  if (end < sizeof(PF_OutData) && std::memcmp(a + end, b + end, sizeof(PF_OutData) - end) != 0) {
    written += written.empty() ? "the record's tail padding" : ", the record's tail padding";
  }
  if (written.empty()) return std::nullopt;
  return std::string(CommandName(cmd)) + " wrote PF_OutData fields it may not write: " + written;
}

void ThrowAs(ThrowKind kind) {
  switch (kind) {
    case ThrowKind::kNone: return;
    // The cast fixes the type of the thrown object as PF_Err, which is what a catch clause in the
    // module is matched against.
    case ThrowKind::kHostError: throw PF_Err(PF_Interrupt_CANCEL);
    case ThrowKind::kOutOfMemory: throw std::bad_alloc();
    case ThrowKind::kOther: throw std::runtime_error("a host callback failed");
  }
}

const char* CommandName(PF_Cmd cmd) {
  switch (cmd) {
    case PF_Cmd_ABOUT: return "PF_Cmd_ABOUT";
    case PF_Cmd_GLOBAL_SETUP: return "PF_Cmd_GLOBAL_SETUP";
    case PF_Cmd_PARAMS_SETUP: return "PF_Cmd_PARAMS_SETUP";
    case PF_Cmd_RENDER: return "PF_Cmd_RENDER";
    case PF_Cmd_SMART_PRE_RENDER: return "PF_Cmd_SMART_PRE_RENDER";
    case PF_Cmd_SMART_RENDER: return "PF_Cmd_SMART_RENDER";
    default: return "command";
  }
}

Host* CurrentHost() { return current_host; }
CallContext* CurrentCall() { return current_call; }

// The initializers save the previous pointers before the body replaces them. Scopes must end in
// reverse order and on the thread that opened them, since the saved values belong to that thread.
CallScope::CallScope(CallContext& context)
    : previous_host_(current_host), previous_call_(current_call) {
  current_host = context.host;
  current_call = &context;
}

CallScope::~CallScope() {
  current_host = previous_host_;
  current_call = previous_call_;
}

// The order matters. The file is read and checked before loading, so a module that fails the
// checks never runs code; the property list must be decoded before its entry point name can be
// looked up; and the parameter callbacks go in last, because poisoning afterwards would overwrite
// them.
Host::Host(const std::filesystem::path& module_path) {
  // Callbacks the host does not serve (abort, progress, the UI and audio ones) are poison too.
  Poison(interact_callbacks_);
  module_file_ = ReadModuleFile(module_path);
  property_list_ = CheckLoadable(module_file_);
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
  // Without a current call there is no host to record into, so the callback answers with an error
  // and touches nothing.
  if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // Comes before the counter is raised, so a callback made to throw leaves the registration record
  // as it was, with zero calls if it was the first.
  ThrowAs(host->throwing_callbacks_.registration);
  Registration& r = host->registration_;
  ++r.calls;
  // Once false this stays false, even if a later call passes the right pointer. The texts and
  // numbers below are instead overwritten by each call, and null argument names accumulate.
  r.data_passed_through = r.data_passed_through && data == static_cast<PF_PluginDataPtr>(host);
  auto text = [&r](const char* argument, const A_u_char* value) {
    // A null pointer is noted by name and stored as an empty string, since building a std::string
    // from null is undefined.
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

// The record is cleared and the answer stored before the module is entered, because the callback
// uses both while the entry function is still running. The context carries command -1 and no
// records.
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
    // With no call recorded the fields hold only defaults, and comparing them would add misleading
    // lines. After two or more calls the comparison goes on with the values of the last one.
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

// Starts from poison and then sets fields one by one, so a field added to the record stays poison
// until it is assigned here.
PF_InData Host::MakeInData(const InDataOptions& options) {
  // What is not set here (utility callbacks, serial number, CPU words, shutter, sequence and
  // frame data, audio, pre-effect origin) is poison.
  PF_InData in = Poisoned<PF_InData>();
  in.inter = interact_callbacks_;
  // This is only the resting value: RunAs swaps in the context of the actual command and puts this
  // one back afterwards.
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

PF_OutData Host::MakeOutData() { return Poisoned<PF_OutData>(); }

CommandResult Host::Call(PF_Cmd cmd, PF_InData& in_data, PF_OutData& out_data,
                         PF_ParamDef* params[], PF_LayerDef* output, void* extra) {
  // The copy must be taken before the module runs, as it is the reference for the write check. If
  // the module lets an exception out, it passes through here and the check is skipped.
  const PF_OutData out_before = out_data;
  CommandResult result;
  result.err = RunAs(cmd, in_data, out_data, extra,
                     [&] { return effect_main_(cmd, &in_data, &out_data, params, output, extra); });
  if (auto line = CheckOutDataWrites(cmd, out_before, out_data)) {
    result.violations.push_back(std::move(*line));
  }
  return result;
}

AboutResult Host::About() {
  PF_InData in_data = MakeInData();
  PF_OutData out_data = MakeOutData();
  AboutResult result;
  CommandResult call = Call(PF_Cmd_ABOUT, in_data, out_data);
  result.err = call.err;
  result.violations = std::move(call.violations);
  const char* begin = out_data.return_msg;
  // The search is bounded by the array, so a message without a terminator ends at the last byte
  // instead of running on. If the command wrote no message, the text is taken from the poison.
  result.text.assign(begin, std::find(begin, begin + sizeof out_data.return_msg, '\0'));
  return result;
}

GlobalSetupResult Host::GlobalSetup() {
  PF_InData in_data = MakeInData();
  GlobalSetupResult result;
  // The record lives in the result, so the caller can hand it on to CheckGlobalSetup after the
  // call.
  result.out_data = MakeOutData();
  CommandResult call = Call(PF_Cmd_GLOBAL_SETUP, in_data, result.out_data);
  result.err = call.err;
  result.violations = std::move(call.violations);
  return result;
}

// A word the command left unwritten still holds poison and is compared like any other value.
std::vector<std::string> Host::CheckGlobalSetup(const PF_OutData& out_data) const {
  std::vector<std::string> out;
  Compare(out, "version word (eVER)", property_list_.version, uint32_t(out_data.my_version));
  Compare(out, "global flags (eGLO)", property_list_.global_flags, uint32_t(out_data.out_flags));
  Compare(out, "global flags 2 (eGL2)", property_list_.global_flags2,
          uint32_t(out_data.out_flags2));
  return out;
}

// The cast is unchecked: the reference must come from a record this host prepared, and one taken
// during a command is valid only until that call returns.
CallContext& Host::ContextOf(PF_ProgPtr effect_ref) {
  return *reinterpret_cast<CallContext*>(effect_ref);
}

Host& Host::FromEffectRef(PF_ProgPtr effect_ref) { return *ContextOf(effect_ref).host; }

}  // namespace refhost
