// The reference host's one error type. Every failure carries a single line that names the file
// and what is wrong, and says whether the input was at fault (a file that is missing, not a
// module, or carries a bad property list) or something went wrong while running the module.
#pragma once

#include <stdexcept>
#include <string>

namespace refhost {

class Error : public std::runtime_error {
 public:
  enum class Kind {
    kInput,    // the file or arguments given cannot be used
    kRuntime,  // the module misbehaved or could not be run
  };
  Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

inline Error InputError(const std::string& message) { return Error(Error::Kind::kInput, message); }
inline Error RuntimeError(const std::string& message) {
  return Error(Error::Kind::kRuntime, message);
}

}  // namespace refhost
