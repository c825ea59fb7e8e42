// metronova scan MODULE [--json]: the module's property list, read without running its code.
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands/commands.h"
#include "cli/support/cli_support.h"
#include "cli/support/json_text.h"
#include "refhost/error.h"
#include "refhost/module_file.h"
#include "refhost/property_list.h"

namespace metronova_cli {
namespace {

// Filled by the parser and read by RunScan once the arguments are complete.
struct ScanOptions {
  std::string module;
  bool json = false;
};

// Pads to eight digits so that flag words line up bit for bit: 0x42 becomes 0x00000042. The ten
// characters and the terminator fit the buffer.
std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// The quotes keep an empty text or one with spaces at its ends visible in the table.
std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

// What a property's value means, as a short text.
std::string Meaning(const refhost::Property& p, const refhost::PropertyList& list) {
  // The key only selects which decoded field to show; the text comes from the list, not from this
  // property's own bytes. Two properties with the same key would therefore show the same meaning,
  // and a key not listed here gives an empty one.
  const std::string& k = p.key_text;
  if (k == "kind") return refhost::FourCcText(list.kind);
  if (k == "name") return InQuotes(list.display_name);
  if (k == "catg") return InQuotes(list.category);
  if (k == "8664") return InQuotes(list.entry_point);
  if (k == "ePVR")
    return std::to_string(list.format_major) + "." + std::to_string(list.format_minor);
  if (k == "eSVR") return std::to_string(list.api_major) + "." + std::to_string(list.api_minor);
  // Shows the packed number and its parts, such as 525825 (1.0.0 stage 3 build 1).
  if (k == "eVER") return std::to_string(list.version) + " (" + VersionText(list.version) + ")";
  // Flag words are shown in hexadecimal here so that single bits can be read off; the "decoded"
  // part of the JSON gives them as plain numbers.
  if (k == "eINF") return Hex32(list.info_flags);
  if (k == "eGLO") return Hex32(list.global_flags);
  if (k == "eGL2") return Hex32(list.global_flags2);
  if (k == "eMNA") return InQuotes(list.match_name);
  if (k == "aeFL") return std::to_string(list.reserved);
  if (k == "eURL") return InQuotes(list.support_url);
  return "";
}

// Joins three views of the module: what the file holds, the raw bytes of its property list, and
// the list decoded from those bytes. The bytes must be the ones the list was decoded from, or the
// views disagree.
nlohmann::ordered_json ToJson(const refhost::ModuleFile& module, const std::vector<uint8_t>& bytes,
                              const refhost::PropertyList& list) {
  // Created as an array so that a list without properties prints as [] and not as null.
  nlohmann::ordered_json properties = nlohmann::ordered_json::array();
  for (const refhost::Property& p : list.properties) {
    // The same key appears as text and as its numeric code, and the raw value stands beside its
    // meaning, so a property that Meaning does not know can still be examined.
    properties.push_back({{"key", p.key_text},
                          {"code", p.key},
                          {"vendor", refhost::FourCcText(p.vendor)},
                          {"id", p.id},
                          {"offset", p.offset},
                          {"length", p.length},
                          {"value", HexBytes(p.value.data(), p.value.size())},
                          {"meaning", Meaning(p, list)}});
  }
  // An array from the start for the same reason: a module without resources gives [].
  nlohmann::ordered_json resources = nlohmann::ordered_json::array();
  for (const refhost::Resource& r : module.resources) {
    resources.push_back({{"type", r.type.ToString()},
                         {"name", r.name.ToString()},
                         {"language", r.language},
                         {"size", r.size}});
  }
  // In these nested braces the JSON library makes an object when each element is a pair that
  // begins with a string, and an array otherwise. That is why format_version and api_version,
  // which hold two numbers, come out as arrays.
  return {
      {"module", module.path.string()},
      {"format", refhost::ModuleFormatName(module.format)},
      {"machine", refhost::MachineName(module.format, module.machine)},
      {"exports", module.exports},
      {"resources", resources},
      {"property_list",
       {{"size", list.size},
        {"marker", list.marker},
        {"list_version", list.list_version},
        {"count", list.count},
        {"bytes", HexBytes(bytes.data(), bytes.size())},
        {"properties", properties},
        {"decoded",
         {{"kind", refhost::FourCcText(list.kind)},
          {"display_name", list.display_name},
          {"category", list.category},
          {"entry_point", list.entry_point},
          {"format_version", {list.format_major, list.format_minor}},
          {"api_version", {list.api_major, list.api_minor}},
          {"version", list.version},
          {"info_flags", list.info_flags},
          {"global_flags", list.global_flags},
          {"global_flags2", list.global_flags2},
          {"match_name", list.match_name},
          {"reserved", list.reserved},
          {"support_url", list.support_url}}}}},
  };
}

// Prints a summary line and then one row per property, in the list's order.
void PrintTable(const refhost::ModuleFile& module, const refhost::PropertyList& list) {
  std::printf("%s: %s module for %s, property list of %zu bytes, %u properties\n",
              module.path.string().c_str(), refhost::ModuleFormatName(module.format),
              refhost::MachineName(module.format, module.machine).c_str(), list.size, list.count);
  // The widths match the row format below and are minimums: a longer value is not cut but pushes
  // its meaning to the right.
  std::printf("%3s  %-4s  %6s  %-47s  %s\n", "#", "key", "length", "value", "meaning");
  int index = 0;
  for (const refhost::Property& p : list.properties) {
    // The temporary strings live until the call ends, so their c_str() pointers stay valid while
    // printf reads them.
    std::printf("%3d  %-4s  %6u  %-47s  %s\n", ++index, p.key_text.c_str(), p.length,
                HexBytes(p.value.data(), p.value.size(), " ").c_str(), Meaning(p, list).c_str());
  }
}

// Reads the file, takes its property list, decodes it and prints it. Printing starts only after
// decoding has succeeded, so a failure in those steps leaves no partial output.
void RunScan(const ScanOptions& options) {
  const refhost::ModuleFile module = refhost::ReadModuleFile(options.module);
  const std::vector<uint8_t>& bytes = module.RequirePropertyList();
  // Declared outside the try block because the printing below needs it.
  refhost::PropertyList list;
  try {
    list = refhost::DecodePropertyList(bytes);
  } catch (const refhost::Error& e) {
    // The decoder is given only bytes and cannot name the file, so the path is put in front of its
    // message. The error's kind is passed on unchanged for callers that tell kinds apart.
    throw refhost::Error(e.kind(), options.module + ": " + e.what());
  }
  if (options.json) {
    std::cout << JsonText(ToJson(module, bytes, list)) << "\n";
  } else {
    PrintTable(module, list);
  }
  std::cout.flush();
}

}  // namespace

void AddScanCommand(CLI::App& app) {
  // The callback's copy of this pointer keeps the options alive after this function returns.
  auto options = std::make_shared<ScanOptions>();
  CLI::App* command = app.add_subcommand(
      "scan", "Print a module's property list, read from the file without running its code");
  // Being required, a missing MODULE fails the parse and RunScan is not called.
  command->add_option("MODULE", options->module, "The module file (.so or .aex)")->required();
  command->add_flag("--json", options->json, "Print JSON");
  command->callback([options] { RunScan(*options); });
}

}  // namespace metronova_cli
