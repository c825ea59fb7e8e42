// Whether a rendered frame may be written.
#pragma once

#include <string>

#include "refhost/render.h"

namespace metronova_cli {

// Raises an Error when the frame cannot be written: the effect failed, broke a rule, or drew
// nothing. `frame` names the frame of a range in the message ("frame 12: "), or is empty.
void CheckReport(const refhost::FrameReport& report, refhost::RenderPath path,
                 const std::string& frame);

}  // namespace metronova_cli
