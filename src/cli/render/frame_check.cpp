#include "cli/render/frame_check.h"

#include "cli/support/cli_support.h"
#include "refhost/error.h"

namespace metronova_cli {

// Raises an Error when the frame cannot be written: the effect failed, broke a rule, or drew
// nothing. `frame` names the frame of a range in the message ("frame 12: "), or is empty.
void CheckReport(const refhost::FrameReport& report, refhost::RenderPath path,
                 const std::string& frame) {
  const std::string command = path == refhost::RenderPath::kSmart ? "smart render" : "render";
  if (!report.host_failures.empty()) {
    throw refhost::RuntimeError(frame + "the host failed during the effect's " + command + ": " +
                                Joined(report.host_failures) + "; nothing was written");
  }
  if (report.err != PF_Err_NONE) {
    throw refhost::RuntimeError(
        frame + "the effect's " + (report.rendered ? command : "smart pre-render") +
        " returned error " + std::to_string(report.err) + "; nothing was written");
  }
  if (!report.violations.empty()) {
    throw refhost::RuntimeError(frame + "the effect broke the host's rules: " +
                                Joined(report.violations) + "; nothing was written");
  }
  if (!report.output) {
    throw refhost::RuntimeError(frame +
                                "the effect produces no pixels for the frame; nothing was written");
  }
}

}  // namespace metronova_cli
