/*
 * Reads a JSON project into the render options and writes the options back out as one. On reading,
 * the text is parsed under a callback that limits its shape, then a reader walks the top-level
 * keys, turns each value into the text the command line would have carried and stores it unless
 * the command line already gave that option. It also records where each text came from, so that a
 * later complaint about a value can be told in terms of the project file. Saving runs the same
 * option table the other way. ApplyProjectFile must be called while the set of given options still
 * holds just those from the command line.
 */
#include "cli/options/project_file.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "cli/options/render_option_table.h"
#include "cli/support/atomic_output.h"
#include "cli/support/input_file.h"
#include "cli/support/message_line.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {

namespace fs = std::filesystem;
using nlohmann::json;
using refhost::InputError;

namespace {

// A project is a page of settings and keyframes: it nests four deep (keyframes, a label, its
// keys, a key) and holds some thousands of values. A file beyond these is refused while it is
// parsed, before its memory is taken.
constexpr int kDeepestProject = 8;
constexpr std::size_t kMostProjectValues = 100000;
// Labels under "parameters" or "keyframes": a module has some dozens of parameters.
constexpr std::size_t kMostLabels = 1000;

// Dumps the key as a JSON string, so quotes and control characters in a label are escaped in
// messages.
std::string QuotedKey(const std::string& key) { return json(key).dump(); }

std::string NumberText(const json& value) {
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  if (value.is_number_unsigned()) return std::to_string(value.get<unsigned long long>());
  double number = value.get<double>();
  if (number == 0) number = 0;  // -0 (as in -0e5) is written, and compared with defaults, as 0
  char text[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // 29.97 stays 29.97. That takes at most 24 characters, and no terminator is written, hence the
  // string is built from the two ends.
  const auto [end, ec] = std::to_chars(text, text + sizeof text, number);
  return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

// Carries one parsed project into the options. It holds references to the caller's options and
// origins, so both must outlive it.
class Reader {
 public:
  // The set of given options is copied here because Scalar adds to the original while the file is
  // read; the copy goes on answering for the command line alone.
  Reader(const fs::path& file, RenderOptions& options, ProjectOrigins& origins)
      : file_(file), options_(options), origins_(origins), given_on_command_line_(options.given) {
    folder_ = file.parent_path();
  }

  // Returns the error and leaves the throw to the caller, so that the compiler sees those paths
  // end there.
  refhost::Error Bad(const std::string& json_path, const std::string& what) const {
    return InputError(Where() + json_path + ": " + what);
  }
  std::string Where() const { return "--project \"" + file_.string() + "\": "; }

  bool Given(const char* option) const { return given_on_command_line_.contains(option); }

  // A file name relative to the project's folder.
  std::string PathOf(const std::string& text) const {
    const fs::path path(text);
    // An absolute name, or a project named without a folder, leaves the text as it is.
    if (path.is_absolute() || folder_.empty()) return text;
    // Works on the text alone and follows no links: for shots/a.json, "../plate.png" becomes
    // "plate.png".
    return (folder_ / path).lexically_normal().string();
  }

  std::string Text(const std::string& key, const json& value, const char* expected) const {
    if (value.is_string()) return value.get<std::string>();
    throw Bad(key, std::string("expected ") + expected);
  }
  // A number is turned into text, so 24 and "24" in the file reach the option in the same form.
  std::string NumberOrText(const std::string& key, const json& value, const char* expected) const {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return NumberText(value);
    throw Bad(key, std::string("expected ") + expected);
  }

  // Sets an option from the file unless the command line gave it (the value is checked either
  // way, so that a bad project file is told as such whatever overrides it).
  void Scalar(const std::string& key, const std::string& option, std::string text,
              const OptionSlot& into) {
    // Leaving here also records no origin, so an error about the command line's value is not
    // blamed on the project.
    if (given_on_command_line_.contains(option)) return;
    // Explain compares option and value with those of an OptionError, so the dashes and the exact
    // text matter. The text is copied here before it is moved into the slot below.
    origins_.origins.push_back({"--" + option, text, key});
    options_.given.insert(option);  // set by the project: as good as given
    into.Set(std::move(text));
  }

  // The text of a single-valued option as its table entry says the file gives it.
  std::string OptionText(const RenderOption& option, const std::string& key,
                         const json& value) const {
    using Form = RenderOption::ProjectForm;
    switch (option.form) {
      case Form::kText: return Text(key, value, option.expected);
      case Form::kFileName: return PathOf(Text(key, value, option.expected));
      case Form::kLayer: {
        const std::string text = Text(key, value, option.expected);
        // A layer is either a size or a file. Text that ParseSize accepts is kept as given;
        // otherwise the project's folder would be put in front of it.
        return ParseSize(text) ? text : PathOf(text);
      }
      case Form::kFrameRange:
        if (value.is_array()) {
          if (value.size() != 2 || !value[0].is_number_integer() || !value[1].is_number_integer())
            throw Bad(key, std::string("expected ") + option.expected);
          // [0, 95] becomes "0..95", the form ParseFrameRange reads. Whether the first number is
          // at most the second is left to that function.
          return NumberText(value[0]) + ".." + NumberText(value[1]);
        }
        return NumberOrText(key, value, option.expected);
      case Form::kNumberOrText: break;
    }
    return NumberOrText(key, value, option.expected);
  }

  // A parameter's value as --set would take it.
  std::string ValueText(const std::string& json_path, const json& value) const {
    // Booleans are tested first and become the words on and off.
    if (value.is_boolean()) return value.get<bool>() ? "on" : "off";
    if (value.is_number()) return NumberText(value);
    if (value.is_string()) return value.get<std::string>();
    // The numbers are joined with commas, so [480, 270] becomes "480,270". An empty list or one of
    // more than four goes to the error below.
    if (value.is_array() && !value.empty() && value.size() <= 4) {
      std::string text;
      for (const json& part : value) {
        if (!part.is_number()) break;
        text += (text.empty() ? "" : ",") + NumberText(part);
      }
      if (std::count(text.begin(), text.end(), ',') + 1 == long(value.size())) return text;
    }
    throw Bad(json_path, "expected a number, text, true or false, or a list of numbers such as " +
                             std::string("[480, 270]"));
  }

  // Collects the settings in a list of its own, which Read later puts in front of the command
  // line's.
  void Parameters(const json& value, std::vector<std::string>& sets) {
    if (!value.is_object()) throw Bad("parameters", "expected an object of labels and values");
    RequireFewLabels("parameters", value);
    for (const auto& [label, v] : value.items()) {
      const std::string path = "parameters." + QuotedKey(label);
      // The same "label=value" text goes into the origin and into the list, since Explain finds an
      // origin by the whole text.
      const std::string argument = label + "=" + ValueText(path, v);
      origins_.origins.push_back({"--set", argument, path});
      sets.push_back(argument);
    }
  }

  // Reduces both accepted forms to the text form. For the label BPM, [[0, 120], [2, 140, "hold"]]
  // becomes "BPM=0:120,2:140h"; a string is taken over unread and left for the later parser to
  // judge.
  void Keyframes(const json& value, std::vector<std::string>& keys) {
    const char* form =
        "expected \"T:V,T:V,...\" or a list of [seconds, value] and [seconds, value, \"hold\"]";
    if (!value.is_object()) throw Bad("keyframes", "expected an object of labels and keyframes");
    RequireFewLabels("keyframes", value);
    for (const auto& [label, list] : value.items()) {
      const std::string path = "keyframes." + QuotedKey(label);
      std::string text;
      if (list.is_string()) {
        text = list.get<std::string>();
      } else if (list.is_array() && !list.empty()) {
        for (std::size_t i = 0; i < list.size(); ++i) {
          const json& key = list[i];
          const std::string at = path + "[" + std::to_string(i) + "]";
          if (!key.is_array() || key.size() < 2 || key.size() > 3 || !key[0].is_number()) {
            throw Bad(at, form);
          }
          const bool hold = key.size() == 3;
          // The third element may only be the string "hold"; anything else, true included, is
          // refused with its own index in the path.
          if (hold && key[2] != "hold") throw Bad(at + "[2]", "expected \"hold\"");
          text += (text.empty() ? "" : ",") + NumberText(key[0]) + ":" +
                  ValueText(at + "[1]", key[1]) + (hold ? "h" : "");
        }
      } else {
        throw Bad(path, form);
      }
      const std::string argument = label + "=" + text;
      origins_.origins.push_back({"--key", argument, path});
      keys.push_back(argument);
    }
  }

  // Called before the loops above build any argument, so an oversized object costs no further
  // memory.
  void RequireFewLabels(const char* key, const json& value) const {
    if (value.size() > kMostLabels) {
      throw Bad(key, std::to_string(value.size()) + " labels, more than the " +
                         std::to_string(kMostLabels) + " a module's parameters come to");
    }
  }

  // The json type keeps object keys sorted, so settings arrive in alphabetical order and not as
  // written; nothing in the loop may depend on the file's order. Options are set as the loop goes,
  // so an error on a later key leaves the earlier ones already changed.
  void Read(const json& root) {
    if (!root.is_object()) throw InputError(Where() + "expected a JSON object of settings");
    // Settled before the loop because a single frame option on the command line drops all of the
    // file's. Comparing option by option would let a --frame from the command line meet a range
    // from the file, a pair that ParseFrameRange refuses.
    bool cli_time = false;
    for (const RenderOption& option : RenderOptionTable())
      cli_time = cli_time || (option.chooses_frames && Given(option.name));
    std::vector<std::string> sets, keys;
    for (const auto& [key, value] : root.items()) {
      if (const RenderOption* option = FindProjectKey(key)) {
        // Converted before the skip below, so a frame value of the wrong type is refused even when
        // it is going to be replaced.
        std::string text = OptionText(*option, key, value);
        // Any frame or range on the command line replaces the file's frames as a whole.
        if (option->chooses_frames && cli_time) continue;
        Scalar(key, option->name, std::move(text), option->slot(options_));
      } else if (key == "parameters") {
        Parameters(value, sets);
      } else if (key == "keyframes") {
        Keyframes(value, keys);
      } else if (key == "output") {
        const char* expected = "expected a file name or a list of file names";
        std::vector<std::string> outputs;
        if (value.is_string()) {
          outputs.push_back(PathOf(value.get<std::string>()));
        } else if (value.is_array() && !value.empty()) {
          for (std::size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_string())
              throw Bad(key + "[" + std::to_string(i) + "]", "expected a file name");
            outputs.push_back(PathOf(value[i].get<std::string>()));
          }
        } else {
          throw Bad(key, expected);
        }
        // The lists are not merged: outputs on the command line replace the file's altogether,
        // though the file's have been checked by then.
        if (!Given("output")) options_.outputs = std::move(outputs);
      } else {
        // An unknown key stops the run, so a misspelt setting does not go unnoticed; the message
        // lists the keys that exist.
        std::string known;
        for (const RenderOption& setting : RenderOptionTable())
          known += (known.empty() ? "" : ", ") + std::string(setting.project_key);
        known += ", parameters, keyframes, output";
        throw Bad(QuotedKey(key), "not a project setting (expected one of " + known + ")");
      }
    }
    // The file's values first, so that the command line's --set and --key win.
    options_.scene.sets.insert(options_.scene.sets.begin(), sets.begin(), sets.end());
    options_.scene.keys.insert(options_.scene.keys.begin(), keys.begin(), keys.end());
  }

 private:
  fs::path file_;
  fs::path folder_;
  RenderOptions& options_;
  ProjectOrigins& origins_;
  const std::set<std::string> given_on_command_line_;
};

}  // namespace

// Looks for the recorded origin with the same option and the same text. No match means the value
// was not recorded as coming from the project, and the caller keeps the error's own message.
std::optional<std::string> ProjectOrigins::Explain(const OptionError& error) const {
  for (const ProjectOrigin& origin : origins) {
    if (origin.option == error.option() && origin.value == error.value()) {
      return "--project \"" + file.string() + "\": " + origin.json_path + ": " +
             error.as_expected();
    }
  }
  return std::nullopt;
}

namespace {

// Follows the parser's events to refuse, before the value is built, a file nested or filled
// beyond any project, and a key given twice in one object (which JSON leaves open and the
// parser would settle silently, the last one winning). Names the key by its JSON path.
class ProjectShape {
 public:
  explicit ProjectShape(std::string where) : where_(std::move(where)) {}

  // Always returns true, because false would make the parser quietly drop the value; a refusal is
  // an exception instead.
  bool operator()(int depth, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        Count();
        // The root arrives with depth 0, so eight nested containers are accepted and the ninth, at
        // depth 8, is refused. Its level is not yet open, so Path names the place where it would
        // start.
        if (depth >= kDeepestProject) {
          throw InputError(where_ + Path() + ": nested more than " +
                           std::to_string(kDeepestProject) + " deep; not a project file");
        }
        open_.push_back({event == Event::array_start, 0, {}, {}});
        break;
      case Event::object_end:
      case Event::array_end:
        // The closed level goes first, so that Next advances the index of the array around it and
        // not its own.
        open_.pop_back();
        Next();
        break;
      case Event::key: {
        Level& level = open_.back();
        level.key = parsed.get<std::string>();
        level.has_key = true;
        // Each open object has its own set, so the same key may appear in two different objects.
        if (!level.keys.insert(level.key).second)
          throw InputError(where_ + Path() + ": given twice; keep one of them");
        break;
      }
      case Event::value:
        Count();
        Next();
        break;
    }
    return true;
  }

 private:
  // One open container: index serves arrays, while key and keys serve objects.
  struct Level {
    bool array;
    std::size_t index;
    std::string key;
    std::set<std::string> keys;
    bool has_key = false;
  };

  // Counts scalars and containers over the whole file; keys are not counted.
  void Count() {
    if (++values_ > kMostProjectValues) {
      throw InputError(where_ + "more than " + std::to_string(kMostProjectValues) +
                       " values; not a project file");
    }
  }
  // Moves on only after an element is complete, so index is that of the element being read. In an
  // object nothing moves, as the next key event replaces the key.
  void Next() {
    if (!open_.empty() && open_.back().array) ++open_.back().index;
  }
  // Where the parser stands, as the reader's messages name it: keyframes."BPM"[2].
  std::string Path() const {
    std::string path;
    for (const Level& level : open_) {
      if (level.array) {
        path += "[" + std::to_string(level.index) + "]";
      } else if (level.has_key) {
        // The outermost key is written bare and deeper ones quoted, matching the paths the reader
        // builds.
        path += path.empty() ? level.key : "." + QuotedKey(level.key);
      }
    }
    return path.empty() ? "the file" : path;
  }

  std::string where_;
  std::vector<Level> open_;
  std::size_t values_ = 0;
};

}  // namespace

ProjectOrigins ApplyProjectFile(const fs::path& file, RenderOptions& options) {
  const std::string where = "--project \"" + file.string() + "\": ";
  std::string text;
  try {
    text = ReadInputFile(file, InputKind::kProject);
  } catch (const InputFileError& e) {
    throw InputError(where + e.what());
  }
  json root;
  // The refusals thrown by ProjectShape are not json exceptions, so they pass the handler below
  // and keep their own wording.
  try {
    // A UTF-8 byte-order mark, as some editors write, is skipped by the parser.
    root = json::parse(text, ProjectShape(where));
  } catch (const json::exception& e) {
    // parse_error for broken syntax, out_of_range (406) for a number beyond a double's range.
    std::string what = e.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." without its tag.
    if (const std::size_t tag = what.find("] ");
        what.rfind("[json.", 0) == 0 && tag != std::string::npos)
      what.erase(0, tag + 2);
    // The parser quotes what it read last, which may be the whole file.
    constexpr std::string_view kLastRead = "last read: '";
    if (const std::size_t quote = what.find(kLastRead); quote != std::string::npos) {
      const std::size_t from = quote + kLastRead.size();
      std::string_view read = std::string_view(what).substr(from);
      if (read.ends_with('\'')) read.remove_suffix(1);
      // The right side is built completely before the assignment, while read still points into the
      // old text of what.
      what = what.substr(0, from) + Excerpt(read) + "'";
    }
    throw InputError(where + "not valid JSON: " + what);
  }
  ProjectOrigins origins;
  // Explain needs the file's name for its message after this function has returned.
  origins.file = file;
  Reader(file, options, origins).Read(root);
  return origins;
}

namespace {

// `text` (a file name relative to the current folder) relative to `folder`.
std::string RelativeTo(const std::string& text, const fs::path& folder) {
  // Both paths are made absolute first, since one is relative to the current folder and the other
  // is the project's. From /w, out/a.mp4 saved for projects/p.json becomes ../out/a.mp4, which
  // PathOf resolves back to out/a.mp4.
  const fs::path absolute = fs::absolute(fs::path(text)).lexically_normal();
  const fs::path base = fs::absolute(folder.empty() ? fs::path(".") : folder).lexically_normal();
  const fs::path relative = absolute.lexically_relative(base);
  // There is no relative path between different roots, such as two drives on Windows; the absolute
  // one is saved then.
  return relative.empty() ? absolute.string() : relative.string();
}

// Gives a JSON number only when the whole text is one: "0.5" becomes 0.5, while "on" and "480,270"
// stay text. A leading plus also stays text, as from_chars does not take it, and infinities and
// NaN do because JSON has no number for them.
json NumberIfPlain(const std::string& text) {
  if (const auto n = ParseInteger(text); n && text.front() != '+') return *n;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!text.empty() && ec == std::errc() && end == text.data() + text.size() &&
      std::isfinite(value))
    return value;
  return text;
}

// The counterpart of OptionText: what is written here must read back through it as the same
// setting.
json SavedValue(RenderOption::SavedAs saved, const std::string& text, const fs::path& folder) {
  switch (saved) {
    case RenderOption::SavedAs::kNumber: return NumberIfPlain(text);
    case RenderOption::SavedAs::kText: return text;
    case RenderOption::SavedAs::kFileName: return RelativeTo(text, folder);
    case RenderOption::SavedAs::kLayer: return ParseSize(text) ? text : RelativeTo(text, folder);
  }
  return text;
}

}  // namespace

void SaveProjectFile(const fs::path& file, const RenderOptions& options) {
  const fs::path folder = file.parent_path();
  const SceneOptions& scene = options.scene;
  json root = json::object();
  // A slot can set as well as get, so the values are read from a copy and the caller's options
  // stay untouched.
  RenderOptions held = options;
  for (const RenderOption& option : RenderOptionTable()) {
    const std::optional<std::string> text = option.slot(held).Get();
    // Unset options are left out, as are those equal to their omit_if text; a null omit_if means a
    // set value is always written.
    if (!text || (option.omit_if != nullptr && *text == option.omit_if)) continue;
    root[option.project_key] = SavedValue(option.saved, *text, folder);
  }
  // A label given twice keeps its last value, as --set does.
  json parameters = json::object();
  for (const std::string& set : scene.sets) {
    // Splits at the first sign, so a value may contain further ones. Without any, the whole text
    // is the label and the value is empty.
    const std::size_t eq = set.find('=');
    parameters[set.substr(0, eq)] =
        NumberIfPlain(eq == std::string::npos ? "" : set.substr(eq + 1));
  }
  if (!parameters.empty()) root["parameters"] = parameters;
  json keyframes = json::object();
  for (const std::string& key : scene.keys) {
    const std::size_t eq = key.find('=');
    // Keyframes are saved in their text form, which the reader takes as a string.
    keyframes[key.substr(0, eq)] = eq == std::string::npos ? "" : key.substr(eq + 1);
  }
  if (!keyframes.empty()) root["keyframes"] = keyframes;
  // One output is written as a string and several as a list, the two forms Read accepts; with none
  // the key is left out.
  if (options.outputs.size() == 1) root["output"] = RelativeTo(options.outputs[0], folder);
  if (options.outputs.size() > 1) {
    json outputs = json::array();
    for (const std::string& output : options.outputs) outputs.push_back(RelativeTo(output, folder));
    root["output"] = outputs;
  }
  AtomicOutputFile out(file, "--save-project");
  const std::string text = root.dump(2) + "\n";
  // A short write throws before Commit is reached, so only a completely written text is committed.
  if (std::fwrite(text.data(), 1, text.size(), out.stream()) != text.size()) {
    throw refhost::RuntimeError("cannot write \"" + file.string() + "\": a write failed");
  }
  out.Commit();
}

}  // namespace metronova_cli
