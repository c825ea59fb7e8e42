// An input error about one option's value, kept in its parts: the option, the value as given
// and what is wrong with it. Its message names the option as the command line does
// (`--fps "fast": expected a positive rate ...`). A caller that knows the value came from
// elsewhere (a project file, project_file.h) tells it from these parts, never by reading the
// message. The message quotes a long value only in part (Excerpt).
#pragma once

#include <string>

#include "cli/support/message_line.h"
#include "refhost/error.h"

namespace metronova_cli {

class OptionError : public refhost::Error {
 public:
  // `option` with its dashes ("--fps"). `as_expected` is the problem told without naming the
  // option's subject, for a parameter: where the command line says `"Size takes a number from
  // 1 to 100"`, a project says `expected a number from 1 to 100`; empty: `problem` either way.
  OptionError(std::string option, std::string value, std::string problem,
              std::string as_expected = {})
      : refhost::Error(Kind::kInput, option + " \"" + Excerpt(value) + "\": " + problem),
        option_(std::move(option)),
        value_(std::move(value)),
        problem_(std::move(problem)),
        as_expected_(std::move(as_expected)) {}

  const std::string& option() const { return option_; }
  const std::string& value() const { return value_; }
  const std::string& problem() const { return problem_; }
  const std::string& as_expected() const { return as_expected_.empty() ? problem_ : as_expected_; }

 private:
  std::string option_, value_, problem_, as_expected_;
};

}  // namespace metronova_cli
