/*
 * Probes the effect at successive frame times and turns each rise of its beat count past a whole
 * number into a time in layer seconds. Each probe serves as the end of one interval and the start
 * of the next.
 */
#include "cli/inspect/dial_beats.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "cli/inspect/frame_probe.h"
#include "refhost/error.h"

namespace metronova_cli {

std::vector<DialBeat> DialBeatsInClip(refhost::Host& host, const refhost::InDataOptions& frame,
                                      long long first, long long count) {
  const double frame_seconds = double(frame.time_step) / double(frame.time_scale);
  const auto timing_on = [&](long long number) {
    const long long ticks = number * frame.time_step;
    if (ticks < INT32_MIN || ticks > INT32_MAX) {
      throw refhost::InputError("--click: frame " + std::to_string(number) +
                                " lies beyond the host's 32-bit tick count");
    }
    refhost::InDataOptions in = frame;
    in.current_time = A_long(ticks);
    return ProbeFrame(host, in).timing;
  };
  const double clip_start = double(first) * frame_seconds;
  const double clip_end = double(first + count) * frame_seconds;
  std::vector<DialBeat> beats;
  // Starting one frame early catches a beat that falls exactly on the clip's first frame.
  metronova::BeatTiming before = timing_on(first - 1);
  for (long long number = first; number <= first + count; ++number) {
    const metronova::BeatTiming after = timing_on(number);
    const double from = before.beat_position, to = after.beat_position;
    const double t0 = double(number - 1) * frame_seconds;
    // Beats the count reaches in (from, to]; a count that stands or falls reaches none.
    for (double beat = std::floor(from) + 1; to > from && beat <= to; ++beat) {
      // A count going from 1.75 to 2.25 reaches beat 2 halfway through the frame.
      const double time = t0 + (beat - from) / (to - from) * frame_seconds;
      // The same tolerance at both ends keeps a beat rounded just below the start and leaves one
      // at the end to a following clip.
      if (time < clip_start - 1e-9 || time >= clip_end - 1e-9) continue;
      // Floor keeps this non-negative before the origin: with 4 beats per bar, beat -1 gives 3.
      const double in_bar = beat - after.beats_per_bar * std::floor(beat / after.beats_per_bar);
      beats.push_back({time, (long long)beat, std::fabs(in_bar) < 1e-9});
    }
    before = after;
  }
  return beats;
}

}  // namespace metronova_cli
