// --set and --key applied to an open host: a parameter found by its label (case ignored), its
// value read as the parameter's kind takes it. Raises an OptionError naming the option and its
// argument for anything the panel does not take.
#pragma once

#include <string>

#include "refhost/host.h"

namespace metronova_cli {

// "LABEL=VALUE": the parameter's value.
void ApplySet(refhost::Host& host, const std::string& argument);
// "LABEL=T:V,T:V,...": keyframes at T seconds; a value ending in h holds until the next key.
void ApplyKey(refhost::Host& host, const std::string& argument);

}  // namespace metronova_cli
