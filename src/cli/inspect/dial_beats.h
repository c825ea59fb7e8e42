// The beats the dial shows over a clip, from the effect's own count on each frame (ProbeFrame),
// for a click that follows the dial rather than a second model of it.
#pragma once

#include <vector>

#include "refhost/host.h"

namespace metronova_cli {

struct DialBeat {
  double layer_time = 0;  // seconds
  long long beat = 0;     // the whole beat count reached, from 0 at the origin
  bool bar_start = false;
};

// Every whole beat the dial's count reaches from the clip's first frame up to the end of its
// last (frames `first` .. `first` + `count` - 1 at `frame`'s time base). The count is asked of
// the effect on each frame and on the frames either side; a beat lies where the count crosses a
// whole number, between the two frames around it, at the time found by interpolating linearly
// (the dial's tempo is one value over a frame, so its count rises evenly there). Raises an input
// Error for a frame beyond the host's 32-bit tick count.
std::vector<DialBeat> DialBeatsInClip(refhost::Host& host, const refhost::InDataOptions& frame,
                                      long long first, long long count);

}  // namespace metronova_cli
