// metronova params [--module M] [--json]: the effect panel as the effect registered it.
#include <charconv>
#include <cstdio>
#include <type_traits>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/commands/commands.h"
#include "cli/options/scene_options.h"
#include "cli/scene/open_scene.h"
#include "cli/support/json_text.h"
#include "refhost/param_store.h"

namespace metronova_cli {
namespace {

// Holds the parsed command line; CLI11 writes these fields during parsing and RunParams reads them
// afterwards.
struct ParamsOptions {
  std::string module;
  bool json = false;
};

using Json = nlohmann::ordered_json;

// Formats the colour as # and two upper-case digits per 8-bit channel, so red 255, green 128, blue
// 0 gives #FF8000. The seven characters and the terminator fill the buffer exactly. Alpha is left
// out here; Describe reports it under its own key.
std::string Hex(const PF_Pixel& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.red, c.green, c.blue);
  return text;
}

// The entry's ranges, default and display settings, by kind.
Json Describe(const refhost::PanelEntry& e) {
  // Starts as an empty object, not null: a kind without a case returns it unchanged, and the
  // update() in RunParams throws on a null argument.
  Json j = Json::object();
  const PF_ParamDef& d = e.def;
  switch (e.kind) {
    case refhost::ParamKind::kGroupStart:
      // RunParams copies this key into the group's own entry, so a group start must set it.
      j["collapsed"] = (d.flags & PF_ParamFlag_START_COLLAPSED) != 0;
      break;
    case refhost::ParamKind::kFloatSlider:
      j["valid"] = {double(d.u.fs_d.valid_min), double(d.u.fs_d.valid_max)};
      j["slider"] = {double(d.u.fs_d.slider_min), double(d.u.fs_d.slider_max)};
      j["default"] = double(d.u.fs_d.dephault);
      j["precision"] = d.u.fs_d.precision;
      // The flag only tells how the value is displayed; the ranges and the default above are
      // reported unscaled.
      j["percent"] = (d.u.fs_d.display_flags & PF_ValueDisplayFlag_PERCENT) != 0;
      break;
    case refhost::ParamKind::kIntSlider:
      j["valid"] = {d.u.sd.valid_min, d.u.sd.valid_max};
      j["slider"] = {d.u.sd.slider_min, d.u.sd.slider_max};
      j["default"] = d.u.sd.dephault;
      break;
    case refhost::ParamKind::kPopup:
      j["items"] = e.popup_items;
      j["default"] = d.u.pd.dephault;
      // Popup values count from 1 while the vector counts from 0: default 2 names popup_items[1].
      // A default of 0 or one past the last item gets no default_item, and the >= 1 test keeps 0
      // from indexing before the first element.
      if (d.u.pd.dephault >= 1 && std::size_t(d.u.pd.dephault) <= e.popup_items.size()) {
        j["default_item"] = e.popup_items[std::size_t(d.u.pd.dephault - 1)];
      }
      break;
    case refhost::ParamKind::kCheckbox:
      j["default"] = d.u.bd.dephault != 0;
      break;
    case refhost::ParamKind::kColor:
      j["default"] = Hex(d.u.cd.dephault);
      j["default_alpha"] = d.u.cd.dephault.alpha;
      break;
    // The defaults are 16.16 fixed point, so 3276800 / 65536.0 gives 50.
    case refhost::ParamKind::kPoint:
      // The host reads a point's default as percentages of the layer's width and height.
      j["default_percent"] = {d.u.td.x_dephault / 65536.0, d.u.td.y_dephault / 65536.0};
      j["restrict_bounds"] = d.u.td.restrict_bounds != 0;
      break;
    default:
      break;
  }
  return j;
}

// A single-precision number in its shortest form (0.1, not 0.10000000149011612).
std::string Short(float value) {
  // Fixed notation writes out every digit, so a very large or very small number can outgrow the
  // buffer: 1e35 needs 36 characters. to_chars then reports an error and the result is "?".
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  // to_chars writes no terminator, so the string is built from the start of the buffer up to end.
  return ec == std::errc() ? std::string(text, end) : "?";
}

// Both ends must deduce to the same type. Floats go through Short, so that 0.1 stays 0.1, and
// other types through std::to_string: Range(1, 8) gives "1 .. 8".
template <class T>
std::string Range(T lo, T hi) {
  if constexpr (std::is_same_v<T, float>) return Short(lo) + " .. " + Short(hi);
  else return std::to_string(lo) + " .. " + std::to_string(hi);
}

// Prints one row per entry; group starts and ends get a short row of their own and skip the
// columns.
void PrintTable(refhost::ParamStore& store) {
  // These column widths are repeated in the row format at the end of the loop, and the two must
  // change together.
  std::printf("%-5s %-3s %-22s %-14s %-25s %-15s %-20s %-4s %s\n", "index", "id", "label", "kind",
              "valid", "slider", "default", "prec", "%");
  // Index 0 is the effect's input layer, not a control on the panel, so the listing starts at 1.
  for (int i = 1; i < store.size(); ++i) {
    const refhost::PanelEntry& e = store.entry(i);
    const PF_ParamDef& d = e.def;
    // Declared inside the loop, so a column that the entry's kind does not fill prints blank
    // instead of keeping the previous row's text.
    std::string valid, slider, dephault, precision, percent;
    switch (e.kind) {
      case refhost::ParamKind::kGroupStart:
        std::printf("%-5d %-3d [%s]%s\n", i, d.uu.id, e.label.c_str(),
                    (d.flags & PF_ParamFlag_START_COLLAPSED) ? " (collapsed)" : " (open)");
        continue;
      case refhost::ParamKind::kGroupEnd:
        std::printf("%-5d %-3d [end]\n", i, d.uu.id);
        continue;
      case refhost::ParamKind::kFloatSlider:
        valid = Range(d.u.fs_d.valid_min, d.u.fs_d.valid_max);
        slider = Range(d.u.fs_d.slider_min, d.u.fs_d.slider_max);
        dephault = Short(d.u.fs_d.dephault);
        precision = std::to_string(d.u.fs_d.precision);
        percent = (d.u.fs_d.display_flags & PF_ValueDisplayFlag_PERCENT) ? "%" : "";
        break;
      case refhost::ParamKind::kIntSlider:
        valid = Range(d.u.sd.valid_min, d.u.sd.valid_max);
        slider = Range(d.u.sd.slider_min, d.u.sd.slider_max);
        dephault = std::to_string(d.u.sd.dephault);
        break;
      case refhost::ParamKind::kPopup:
        // The range follows from the number of choices, counted from 1; the cast gives both
        // arguments of Range the type int.
        valid = Range(1, int(d.u.pd.num_choices));
        dephault = std::to_string(d.u.pd.dephault);
        // Default 2 with the items Off and On reads "2 On"; a default outside the list stays a
        // bare number.
        if (d.u.pd.dephault >= 1 && std::size_t(d.u.pd.dephault) <= e.popup_items.size()) {
          dephault += " " + e.popup_items[std::size_t(d.u.pd.dephault - 1)];
        }
        break;
      case refhost::ParamKind::kCheckbox:
        dephault = d.u.bd.dephault ? "on" : "off";
        break;
      case refhost::ParamKind::kColor:
        dephault = Hex(d.u.cd.dephault);
        break;
      case refhost::ParamKind::kPoint:
        // The division is done in double and narrowed to float for Short, so 3276800 prints as
        // 50%.
        dephault = Short(float(d.u.td.x_dephault / 65536.0)) + "%, " +
                   Short(float(d.u.td.y_dephault / 65536.0)) + "%";
        break;
      default:
        break;
    }
    std::printf("%-5d %-3d %-22s %-14s %-25s %-15s %-20s %-4s %s\n", i, d.uu.id, e.label.c_str(),
                refhost::ParamKindName(e.kind), valid.c_str(), slider.c_str(), dephault.c_str(),
                precision.c_str(), percent.c_str());
    // A popup's items follow on a second line, numbered as the effect sees the values: "1 Off | 2
    // On".
    if (e.kind == refhost::ParamKind::kPopup) {
      std::string items;
      for (std::size_t k = 0; k < e.popup_items.size(); ++k) {
        items += (k ? " | " : "") + std::to_string(k + 1) + " " + e.popup_items[k];
      }
      std::printf("%-9s items: %s\n", "", items.c_str());
    }
  }
}

// Builds a scene from the module alone, opens a host on it and prints the parameters the host then
// holds.
void RunParams(const ParamsOptions& options) {
  SceneOptions scene_options;
  scene_options.module = options.module;
  const Scene scene = BuildScene(scene_options);
  std::unique_ptr<refhost::Host> host = OpenScene(scene_options, scene);
  // The store belongs to the host, so the host must stay alive until the output is written.
  refhost::ParamStore& store = host->params();

  if (!options.json) {
    PrintTable(store);
    std::fflush(stdout);
    return;
  }
  Json groups = Json::array();
  Json params = Json::array();
  // Points at an element of groups. Growing the array may move its elements, so the pointer is
  // taken again after each push_back.
  Json* open_group = nullptr;
  for (int i = 1; i < store.size(); ++i) {
    const refhost::PanelEntry& e = store.entry(i);
    Json j = {{"index", i}, {"id", e.def.uu.id}, {"label", e.label},
              {"kind", refhost::ParamKindName(e.kind)}, {"flags", e.def.flags}};
    // Adds the kind's own keys after the common ones; the two sets share no key, so nothing is
    // overwritten.
    j.update(Describe(e));
    if (e.kind == refhost::ParamKind::kGroupStart) {
      // Needs the update above, which put "collapsed" into j.
      groups.push_back({{"label", e.label}, {"start", i}, {"collapsed", j["collapsed"]}});
      open_group = &groups.back();
    } else if (e.kind == refhost::ParamKind::kGroupEnd && open_group != nullptr) {
      (*open_group)["end"] = i;
      // With no group open, a later group end is listed among the parameters but changes no group.
      open_group = nullptr;
    }
    // Moves j away, so this must come after the group code that reads it.
    params.push_back(std::move(j));
  }
  // num_params counts index 0 too, so it is one more than the number of entries in params.
  const Json out = {{"num_params", store.size()}, {"groups", groups}, {"params", params}};
  std::cout << JsonText(out) << "\n";
  std::cout.flush();
}

}  // namespace

void AddParamsCommand(CLI::App& app) {
  // Shared with the callback below, because parsing fills the options and runs the callback after
  // this function has returned.
  auto options = std::make_shared<ParamsOptions>();
  CLI::App* command =
      app.add_subcommand("params", "Print the effect's parameters as it registers them");
  command->add_option("--module", options->module,
                      "The module file (default: the one beside this program)");
  command->add_flag("--json", options->json, "Print JSON");
  command->callback([options] { RunParams(*options); });
}

}  // namespace metronova_cli
