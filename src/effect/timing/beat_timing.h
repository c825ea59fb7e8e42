// The per-frame tempo quantities: where the current time lies in beats and bars.
#pragma once

namespace metronova {

struct BeatTiming {
  double frame_rate = 0;         // frames per second of the host's time base
  double layer_time = 0;         // seconds, the host's current time
  double layer_offset = 0;       // seconds, composition time of the layer's time zero
  double elapsed_seconds = 0;    // seconds from the beat origin to now; negative before it
  double origin_layer_time = 0;  // the beat origin in layer time
  double bpm_now = 0;            // BPM at the current frame
  double beat_position = 0;      // beats since the origin; negative before it
  double beats_per_bar = 0;      // at least 1
  double bar_index = 0;          // whole bars, negative before the origin
  double beat_in_bar = 0;        // [0, beats_per_bar)
  double beat_fraction = 0;      // [0, 1)
  double bar_fraction = 0;       // [0, 1)
};

}  // namespace metronova
