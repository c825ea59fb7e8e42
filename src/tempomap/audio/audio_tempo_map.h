// A tempo map from a song's own sound: the beats are found by aubio's beat tracker, then turned
// into a map of steady tempos that changes only where the beats say so, not a new BPM on every
// beat. Works on decoded samples; the command decodes the file.
#pragma once

#include <span>
#include <vector>

#include "tempomap/tempo_map.h"

namespace tempomap {

// What the tracker reports: a time for each beat it is sure of (it leaves gaps, may lock onto half
// or twice the tempo, and follows a change of tempo seconds late), and the sound's spectral
// energy and flux at every analysis hop, against which those are checked.
struct TrackedBeats {
  std::vector<double> beats;     // seconds, increasing
  std::vector<float> energy;     // aubio's spectral energy per hop, from 0 s
  std::vector<float> flux;       // aubio's spectral flux per hop: how much sound starts there
  double hop_seconds = 0;        // the hop's length
  double length_seconds = 0;     // the sound's length
};

// Runs aubio's beat tracker over mono samples. Raises TempoMapError when aubio cannot be set up
// for the rate.
TrackedBeats TrackBeats(std::span<const float> mono, double sample_rate);

// One stretch of steady tempo: beats at `first_beat` + i x 60 / `bpm`, for i from 0 to `beats`.
struct SteadyStretch {
  double first_beat = 0;
  double bpm = 0;
  int beats = 0;  // beat intervals the stretch spans; its last beat starts the next stretch
};

// The map found in a song: its stretches, the map the keys are made from (one change at the
// start of each stretch, the first at the song's first beat) and every beat the map places.
struct AudioTempoMap {
  std::vector<SteadyStretch> stretches;
  TempoMap map;
  std::vector<double> beats;  // the map's beats, from its first to the tracker's last
};

// Fits steady stretches to tracked beats: beats that lie on one grid (within 35 ms, and a tenth
// of a beat at fast tempos) form a stretch, a gap the tracker left is filled with the beats the
// grid puts there, and beats off every grid (as while the tracker settles) are dropped. Grids
// hold tempos from 40 to 250 BPM; a change of tempo is where beats of another grid keep coming,
// and grids of a few beats between two others are the tracker passing over. The energy then
// decides between a tempo and its half or double (a grid whose half-way points sound about as
// loud as its beats is taken at twice its tempo, up to 200 BPM; one whose every other beat is
// faint, at half) and where a change lies (the new grid is followed back to where the sound
// agrees best with the old grid before and the new one after). Each stretch's BPM makes a whole
// number of beats from its start to the next stretch's, so the count never slips; next
// stretches whose tempos differ by less than 0.3 % are one. Raises TempoMapError when no steady
// beat is found.
AudioTempoMap TempoMapFromBeats(const TrackedBeats& tracked, int beats_per_bar);

}  // namespace tempomap
