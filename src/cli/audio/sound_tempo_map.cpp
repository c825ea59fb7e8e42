/*
 * Tells a sound from a MIDI or CSV tempo map, and turns a sound into a tempo map that starts at 0
 * s. The choice goes from the cheapest evidence to the weakest: file name, MIDI header, then the
 * first bytes. Reading runs one way: decode to mono, track beats, fit tempos, then fill the time
 * before the first beat with a pickup. Without aubio the same function exists but only throws, so
 * callers need no build switch of their own.
 */
#include "cli/audio/sound_tempo_map.h"

#include <cmath>
#include <fstream>

#include "cli/audio/audio_decode.h"
#include "cli/options/option_error.h"
#include "cli/support/numbers.h"
#include "cli/video/footage_input.h"
#include "refhost/text.h"
#if METRONOVA_HAVE_AUBIO
#include "tempomap/audio/audio_tempo_map.h"
#endif

namespace metronova_cli {
namespace {

namespace fs = std::filesystem;

// The rate the tracker is tuned for.
constexpr int kTrackingRate = 44100;
// A pickup faster than the dial's top tempo is a first beat at the very start.
constexpr double kFastestPickupBpm = 9999;

// A file that cannot be opened yields no bytes and so counts as no sound.
bool StartsSound(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[12] = {};
  in.read(head, sizeof head);
  const std::string bytes(head, std::size_t(in.gcount()));
  // compare() shortens its range at the end of the string, so a short file just fails to match,
  // but an offset past the end throws. That is why the tests at offsets 4 and 8 check the size
  // first.
  const auto at = [&](std::size_t offset, const char* tag) {
    return bytes.compare(offset, std::char_traits<char>::length(tag), tag) == 0;
  };
  if (bytes.size() < 4) return false;
  const unsigned char b0 = static_cast<unsigned char>(bytes[0]);
  const unsigned char b1 = static_cast<unsigned char>(bytes[1]);
  // An MP3 without an ID3 tag starts with a frame sync of eleven set bits: for 0xFF 0xFB, 0xFB &
  // 0xE0 is 0xE0. The bytes are unsigned because a signed char would never equal 0xFF.
  return (at(0, "RIFF") && bytes.size() >= 12 && at(8, "WAVE")) || at(0, "fLaC") || at(0, "OggS") ||
         at(0, "ID3") || (b0 == 0xFF && (b1 & 0xE0) == 0xE0) ||
         (at(0, "FORM") && bytes.size() >= 12 && (at(8, "AIFF") || at(8, "AIFC"))) ||
         (bytes.size() >= 8 && at(4, "ftyp"));
}

}  // namespace

bool IsSoundTempoMap(const fs::path& file) {
  const std::string extension = refhost::LowerAscii(file.extension().string());
  for (const char* text : {".mid", ".midi", ".smf", ".csv", ".txt"}) {
    if (extension == text) return false;
  }
  {
    // Tested before the sound names, so a MIDI file called song.wav still goes to the MIDI reader.
    std::ifstream in(file, std::ios::binary);
    char head[4] = {};
    if (in.read(head, 4) && std::string(head, 4) == "MThd") return false;
  }
  for (const char* text : {".wav", ".wave", ".flac", ".mp3", ".m4a", ".aac", ".ogg", ".oga",
                           ".opus", ".aif", ".aiff", ".aifc", ".wma", ".mka"}) {
    if (extension == text) return true;
  }
  return IsFootagePath(file.string()) || StartsSound(file);
}

// Rounds the beats that fit before `first_beat` to a whole number, at least 1, and bends the tempo
// to match: 1.3 s at 120 BPM holds 2.6 beats, so 3 beats at 138.46 BPM. A `first_beat` of 0
// divides by zero and gives an infinite tempo, which ReadSoundTempoMap discards.
tempomap::TempoChange PickupBefore(double first_beat, double bpm) {
  const double beats = std::max(1.0, std::round(first_beat * bpm / 60.0));
  const double pickup_bpm = beats * 60.0 / first_beat;
  tempomap::TempoChange change;
  change.seconds = 0;
  change.bpm = pickup_bpm;
  change.source = "a pickup of " + DecimalsText(beats, 0) + (beats == 1 ? " beat" : " beats") +
                  " before the first beat found";
  return change;
}

#if METRONOVA_HAVE_AUBIO

tempomap::TempoMap ReadSoundTempoMap(const std::string& file) {
  const std::vector<float> samples = DecodeMonoSound("--tempo-map", file, kTrackingRate);
  tempomap::AudioTempoMap found;
  try {
    found = tempomap::TempoMapFromBeats(tempomap::TrackBeats(samples, kTrackingRate), 4);
  } catch (const tempomap::TempoMapError& e) {
    throw OptionError("--tempo-map", file, e.what());
  }
  tempomap::TempoMap map = std::move(found.map);
  std::string detected;
  // Collected before the pickup changes the list, so the note gives the tempos as they were found.
  for (const tempomap::TempoChange& change : map.changes) {
    detected += (detected.empty() ? "" : ", ") + DecimalsText(change.bpm, 3) + " BPM from " +
                DecimalsText(change.seconds, 3) + " s";
  }
  // A copy, not a reference: the insert below moves the elements, and the text after it still
  // needs the original time.
  const tempomap::TempoChange first = map.changes.front();
  const tempomap::TempoChange pickup = PickupBefore(first.seconds, first.bpm);
  // The first test catches a first beat within about 6 ms of the start (60 / 9999 s), 0 included.
  // The second catches a whole number of beats already there: 1 s at 120 BPM is 2 beats, so the
  // pickup would also be 120 BPM.
  if (first.seconds * kFastestPickupBpm / 60.0 < 1.0 ||
      std::fabs(pickup.bpm - first.bpm) <= 1e-9 * first.bpm) {
    map.changes.front().seconds = 0;  // the first beat starts the song, or the pickup keeps pace
  } else {
    map.changes.insert(map.changes.begin(), pickup);
    detected += "; before that, from 0 s, " + DecimalsText(pickup.bpm * first.seconds / 60.0, 0) +
                " beats at " + DecimalsText(pickup.bpm, 3) + " BPM";
  }
  // Told with the map's warnings: what was heard, so that a half or double tempo shows.
  map.warnings.push_back("beats found in the sound: " + detected +
                         " (move the downbeat with Origin Offset, set the meter with "
                         "--beats-per-bar)");
  return map;
}

#else

tempomap::TempoMap ReadSoundTempoMap(const std::string& file) {
  throw OptionError("--tempo-map", file,
                    "a tempo map from a sound needs the beat tracker of the Linux build; give a "
                    "MIDI or CSV tempo map here");
}

#endif

}  // namespace metronova_cli
