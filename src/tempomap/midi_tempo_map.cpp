// The tempo map of a Standard MIDI File. Only the header, the track chunks' framing and the
// lengths of their events are read, and the two meta events that make a tempo map: tempo
// (FF 51) and time signature (FF 58). Everything is checked against the chunk it lies in, and
// the first fault ends the reading with its byte offset.
//
// Written here rather than on libsmf: that library reports faults through glib's log without
// an offset, reads no SMPTE time division, and takes truncated or mis-sized tracks as whole.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tempomap/tempo_map.h"

namespace tempomap {
namespace {

// Turns the bytes of a Standard MIDI File into a TempoMap, throwing TempoMapError with a byte
// offset at the first fault. ParseMidiTempoMap checks the header, walks the chunks and hands each
// MTrk chunk to a TrackReader, which appends its tempo and meter events to two vectors shared by
// the tracks. These are sorted by tick before TimeLine is built, because it relies on that order
// to turn ticks into seconds. Meters at tick 0 set the map's meter, whose denominator scales the
// BPM values; later meters lead to a warning.
constexpr std::uint32_t kDefaultMicrosecondsPerQuarter = 500000;  // 120 BPM
// The file stores the denominator as a power of two; 7 gives 1 << 7 = 128.
constexpr int kMaxDenominatorPower = 7;                           // 128th notes

constexpr char kCutShortFix[] = "copy the file again or export it from the sequencer again";
constexpr char kExportFix[] = "export the file from the sequencer again";

// Does not return, so code after a failed check may rely on what was checked.
[[noreturn]] void Fail(std::size_t offset, const std::string& what) {
  throw TempoMapError("byte " + std::to_string(offset) + ": " + what);
}

std::string Hex(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte & 0xFFu);
  return text;
}

// Seconds as a person reads them: up to three decimals, no trailing zeros.
std::string SecondsText(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  // "%.3f" always writes three decimals, so stripping zeros stops at the point at the latest:
  // "12.500" becomes "12.5", and "100.000" becomes "100." and then "100".
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s + " s";
}

std::string NoteName(int denominator) {
  switch (denominator) {
    case 1: return "whole notes";
    case 2: return "half notes";
    case 4: return "quarter notes";
    case 8: return "eighth notes";
    case 16: return "sixteenth notes";
    default: return std::to_string(denominator) + "th notes";
  }
}

// Checks no bounds: the caller must know that `count` bytes, at most 4, lie at `at`. The bytes 07
// A1 20 give 500000.
std::uint32_t BigEndian(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[at + std::size_t(i)];
  return value;
}

// `tick` counts from the start of the track. It has 64 bits because it sums deltas of up to 28
// bits each, which could overflow 32.
struct TempoEvent {
  std::uint64_t tick;
  std::uint32_t microseconds_per_quarter;
  std::size_t offset;
};

// `denominator` is the note value itself, 8 for eighths, not the power the file stores.
struct MeterEvent {
  std::uint64_t tick;
  int numerator;
  int denominator;
  std::size_t offset;
};

// The events of one MTrk chunk, whose bytes lie wholly in the file.
class TrackReader {
 public:
  // `chunk_offset` is where the chunk's 8-byte header starts, and `length` counts the bytes after
  // it. The caller must have checked that they fit in the file, since reads are checked against
  // end_ alone.
  TrackReader(std::span<const std::uint8_t> bytes, std::size_t chunk_offset, std::size_t length,
              int track_number)
      : bytes_(bytes),
        chunk_offset_(chunk_offset),
        end_(chunk_offset + 8 + length),
        track_number_(track_number),
        at_(chunk_offset + 8) {}

  // Walks the track once from at_ to end_, keeping tempo and meter events and stepping over the
  // others. It appends to what earlier tracks left in the vectors, so the limit in `room` covers
  // the whole file.
  void Read(std::vector<TempoEvent>& tempos, std::vector<MeterEvent>& meters) {
    // Before each event is kept: a file of nothing but tempo events is refused at the first one
    // too many, not after all of them are held.
    const auto room = [&](std::size_t event) {
      if (tempos.size() + meters.size() >= kMostTempoEvents) {
        Fail(event, "more than " + std::to_string(kMostTempoEvents) + " tempo and time " +
                        "signature events, far more than a song's tempo map holds; the file is " +
                        "not a tempo map or is damaged: " + kExportFix);
      }
    };
    std::uint64_t tick = 0;
    // 0 means none in force; a real status byte is at least 0x80.
    unsigned running_status = 0;
    std::size_t end_of_track = 0;
    bool ended = false;
    while (at_ < end_) {
      const std::size_t event = at_;
      // Tested at the top of the loop, so a single byte left after the end-of-track event is
      // enough to fail.
      if (ended) {
        Fail(event, "track " + std::to_string(track_number_) + " has events past its " +
                        "end-of-track event at byte " + std::to_string(end_of_track) + ": " +
                        LengthFault() + "; " + kExportFix);
      }
      // Events store the time since the one before, so the running sum is the absolute tick. It
      // grows for skipped events too, or later tempos would land too early.
      tick += Number(event);
      // The delta time may use up the chunk's last byte; without this test the next read would
      // take a byte of the following chunk or one past the file.
      if (at_ == end_) PastEnd(event);
      const std::size_t status_at = at_;
      unsigned status = bytes_[at_];
      // A byte below 0x80 is already the first data byte of an event that reuses the last status.
      // at_ stays on it so that Skip counts it: in 90 3C 40 00 3E 40 the second event skips two
      // bytes from 3E.
      if (status < 0x80) {
        if (running_status == 0) {
          Fail(at_,
               "the data byte " + Hex(status) + " stands where an event's status byte " +
                   "belongs, with no running status in force; the track is damaged: " + kExportFix);
        }
        status = running_status;
      } else {
        ++at_;
      }
      if (status == 0xFF) {
        const unsigned type = Byte(event);
        const std::uint32_t length = Number(event);
        // Skip checks that the data lies in the chunk and moves past it, so ReadTempo and
        // ReadMeter can index from `data` once they have checked the length.
        const std::size_t data = Skip(event, length);
        if (type == 0x51 || type == 0x58) room(status_at);
        if (type == 0x51) {
          ReadTempo(status_at, data, length, tick, tempos);
        } else if (type == 0x58) {
          ReadMeter(status_at, data, length, tick, meters);
        } else if (type == 0x2F) {
          ended = true;
          end_of_track = event;
        }
      } else if (status == 0xF0 || status == 0xF7) {
        // These events carry their own length in the file, so their contents need no parsing.
        Skip(event, Number(event));
      } else if (status > 0xF0) {
        Fail(event, "the status byte " + Hex(status) + " is not an event a MIDI file holds; " +
                        "the track is damaged: " + kExportFix);
      } else {
        // Just channel events set the running status, so a reused status ends up in this branch
        // again.
        running_status = status;
        const unsigned kind = status & 0xF0;
        // Program change (C0) and channel pressure (D0) have one data byte, the other channel
        // events two. The low four bits are the channel: C5 skips one byte, 95 skips two.
        Skip(event, kind == 0xC0 || kind == 0xD0 ? 1 : 2);
      }
    }
    // An empty chunk ends up here as well, as the loop never runs.
    if (!ended) {
      Fail(end_, "track " + std::to_string(track_number_) + " ends without its end-of-track " +
                     "event (FF 2F 00): " + LengthFault() + "; " + kExportFix);
    }
  }

 private:
  std::string LengthFault() const {
    return "the chunk length at byte " + std::to_string(chunk_offset_ + 4) +
           " is wrong or the track is damaged";
  }

  [[noreturn]] void PastEnd(std::size_t event) const {
    Fail(event, "an event of track " + std::to_string(track_number_) + " runs past the end of " +
                    "its chunk at byte " + std::to_string(end_) + ": " + LengthFault() + "; " +
                    kExportFix);
  }

  // The limit is the chunk's end, not the file's, so a damaged event cannot read into the next
  // chunk.
  unsigned Byte(std::size_t event) {
    if (at_ >= end_) PastEnd(event);
    return bytes_[at_++];
  }

  // A variable-length quantity: seven bits a byte, at most four bytes.
  std::uint32_t Number(std::size_t event) {
    const std::size_t start = at_;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned b = Byte(event);
      // The high bit says that another byte follows: 81 48 gives 1 x 128 + 72 = 200. Four bytes
      // give at most 0x0FFFFFFF, so the value fits.
      value = (value << 7) | (b & 0x7F);
      if ((b & 0x80) == 0) return value;
    }
    Fail(start, "a variable-length number longer than 4 bytes; the track is damaged: " +
                    std::string(kExportFix));
  }

  // Steps over `length` bytes of the event; returns where they start.
  std::size_t Skip(std::size_t event, std::uint32_t length) {
    // Compares with the bytes left instead of adding to at_, so a huge length cannot wrap round;
    // at_ never exceeds end_, so the subtraction cannot either.
    if (length > end_ - at_) PastEnd(event);
    const std::size_t start = at_;
    at_ += length;
    return start;
  }

  // `event` is the offset of the meta event's status byte, FF.
  void ReadTempo(std::size_t event, std::size_t data, std::uint32_t length, std::uint64_t tick,
                 std::vector<TempoEvent>& tempos) const {
    if (length != 3) {
      Fail(event, "a tempo event (FF 51) of " + std::to_string(length) + " bytes, where it " +
                      "takes 3; the track is damaged: " + kExportFix);
    }
    const std::uint32_t microseconds = BigEndian(bytes_, data, 3);
    // The BPM is worked out by dividing by this value, so 0 must not get through.
    if (microseconds == 0) {
      Fail(event, "a tempo of 0 microseconds per quarter note, which is no tempo; set the " +
                      std::string("tempo at this point of the song in the sequencer and ") +
                      kExportFix);
    }
    tempos.push_back({tick, microseconds, event});
  }

  void ReadMeter(std::size_t event, std::size_t data, std::uint32_t length, std::uint64_t tick,
                 std::vector<MeterEvent>& meters) const {
    if (length != 4) {
      Fail(event, "a time signature event (FF 58) of " + std::to_string(length) + " bytes, " +
                      "where it takes 4; the track is damaged: " + kExportFix);
    }
    const int numerator = bytes_[data];
    // The event's last two bytes, which concern the metronome click and the 32nd notes per
    // quarter, are not used.
    const int power = bytes_[data + 1];
    if (numerator == 0) {
      Fail(event, "a time signature with 0 beats in the bar; set the meter in the sequencer " +
                      std::string("and ") + kExportFix);
    }
    // Also keeps the shift below within the range of int.
    if (power > kMaxDenominatorPower) {
      Fail(event, "a time signature whose note value is 2 to the power " + std::to_string(power) +
                      "; it runs from 0 (whole notes) to 7 (128th notes); set the meter in the " +
                      "sequencer and " + kExportFix);
    }
    meters.push_back({tick, numerator, 1 << power, event});
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t chunk_offset_;
  std::size_t end_;
  int track_number_;
  // The next unread byte, never past end_.
  std::size_t at_;
};

// Seconds from the start of the song at a tick: ticks per quarter note under the tempo map's
// changes, or a fixed number of ticks per second (SMPTE).
class TimeLine {
 public:
  // `tempos` must be sorted by tick. The default segment at tick 0 ensures that a lookup finds
  // one. Each new segment is timed by those before it: at 480 ticks per quarter under the default,
  // a tempo at tick 960 starts at 960 x 500000 / (480 x 1e6) = 1 s.
  static TimeLine Metrical(unsigned ticks_per_quarter, const std::vector<TempoEvent>& tempos) {
    TimeLine line;
    line.ticks_per_quarter_ = ticks_per_quarter;
    line.segments_.push_back({0, 0.0, kDefaultMicrosecondsPerQuarter});
    for (const TempoEvent& t : tempos) {
      Segment& last = line.segments_.back();
      // The later event replaces the earlier one, so segment ticks strictly increase; a tempo at
      // tick 0 replaces the default this way.
      if (t.tick == last.tick) {
        last.microseconds_per_quarter = t.microseconds_per_quarter;
      } else {
        // SecondsAt runs before the segment is added, so it measures with the tempo in force up to
        // this tick. The push may move the segments, so `last` must not be used after it.
        line.segments_.push_back({t.tick, line.SecondsAt(t.tick), t.microseconds_per_quarter});
      }
    }
    return line;
  }

  static TimeLine Smpte(double ticks_per_second) {
    TimeLine line;
    line.ticks_per_second_ = ticks_per_second;
    return line;
  }

  double SecondsAt(std::uint64_t tick) const {
    // With SMPTE division tempo events do not affect time, and segments_ stays empty, so this must
    // come before the lookup.
    if (ticks_per_second_ > 0) return double(tick) / ticks_per_second_;
    // Finds the first segment that starts after the tick; the one before it is in force. A tick
    // exactly on a change belongs to the new segment.
    const auto after =
        std::upper_bound(segments_.begin(), segments_.end(), tick,
                         [](std::uint64_t t, const Segment& s) { return t < s.tick; });
    const Segment& s = *(after - 1);  // the first segment starts at tick 0
    return s.seconds + double(tick - s.tick) * double(s.microseconds_per_quarter) /
                           (double(ticks_per_quarter_) * 1e6);
  }

 private:
  struct Segment {
    std::uint64_t tick;
    double seconds;
    std::uint32_t microseconds_per_quarter;
  };
  // Above 0 for SMPTE time alone; this is how SecondsAt tells the two kinds apart.
  double ticks_per_second_ = 0;
  unsigned ticks_per_quarter_ = 0;
  std::vector<Segment> segments_;
};

}  // namespace

// Returns a map with at least one change, times strictly increasing and neighbouring BPM values
// different. Header and chunk sizes are checked before the bytes they cover are read, and the
// order of those checks matters.
TempoMap ParseMidiTempoMap(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (size < 4 || !std::equal(bytes.begin(), bytes.begin() + 4, "MThd")) {
    Fail(0, "not a Standard MIDI File: it does not start with \"MThd\"; export the song from " +
                std::string("the sequencer as a Standard MIDI File (.mid)"));
  }
  if (size < 14) {
    Fail(size,
         "the file ends inside its 14-byte header: it is cut short; " + std::string(kCutShortFix));
  }
  const std::uint32_t header_length = BigEndian(bytes, 4, 4);
  // A longer header is accepted; its extra bytes are stepped over when the first chunk is located.
  if (header_length < 6) {
    Fail(4, "the header chunk length is " + std::to_string(header_length) + ", less than its " +
                "6 bytes of fields; the file is damaged: " + kExportFix);
  }
  // The size is at least 14 here, so the subtraction cannot wrap.
  if (header_length > size - 8) {
    Fail(size, "the file ends inside its header chunk of " + std::to_string(header_length) +
                   " bytes: it is cut short; " + kCutShortFix);
  }
  const unsigned format = BigEndian(bytes, 8, 2);
  const unsigned track_count = BigEndian(bytes, 10, 2);
  const unsigned division = BigEndian(bytes, 12, 2);
  if (format == 2) {
    Fail(8, "format 2 holds independent songs with no common time line; save the song as a " +
                std::string("Standard MIDI File of format 0 or 1"));
  }
  if (format > 2) {
    Fail(8, "format " + std::to_string(format) + " is not a Standard MIDI File format (0, 1 or " +
                "2); " + kExportFix);
  }
  if (track_count == 0) {
    Fail(10, "the header declares no tracks, so the file holds no tempo; export the song with " +
                 std::string("its tempo track"));
  }
  double ticks_per_second = 0;
  unsigned ticks_per_quarter = 0;
  // The top bit selects SMPTE time. For 0xE728 the high byte is 231, so 256 - 231 = 25 frames per
  // second, times 0x28 = 40 ticks per frame gives 1000 ticks per second.
  if (division & 0x8000) {
    const int frames = 256 - int(division >> 8);  // the high byte is minus the frame rate
    const unsigned ticks_per_frame = division & 0xFF;
    if (frames != 24 && frames != 25 && frames != 29 && frames != 30) {
      Fail(12, "an SMPTE time division of -" + std::to_string(frames) + " frames per second, " +
                   "where it takes -24, -25, -29 or -30; the file is damaged: " + kExportFix);
    }
    if (ticks_per_frame == 0) {
      Fail(13, "an SMPTE time division of 0 ticks per frame; the file is damaged: " +
                   std::string(kExportFix));
    }
    // -29 is 30-frame drop-frame time code, 30000/1001 frames per second.
    const double rate = frames == 29 ? 30000.0 / 1001.0 : double(frames);
    ticks_per_second = rate * ticks_per_frame;
  } else {
    ticks_per_quarter = division;
    if (ticks_per_quarter == 0) {
      Fail(12, "a time division of 0 ticks per quarter note; the file is damaged: " +
                   std::string(kExportFix));
    }
  }

  std::vector<TempoEvent> tempos;
  std::vector<MeterEvent> meters;
  std::size_t at = 8 + header_length;
  // Counts MTrk chunks alone: chunks of other kinds are stepped over without using up a track, and
  // reading stops after the last declared track, whatever follows it.
  for (unsigned track = 0; track < track_count;) {
    // `at` cannot pass `size`, because each chunk is checked to fit before it is stepped over. The
    // subtraction in the next test relies on this.
    if (at == size) {
      Fail(at, "the file ends after " + std::to_string(track) + " of the " +
                   std::to_string(track_count) + " tracks its header declares: it is cut " +
                   "short; " + kCutShortFix);
    }
    if (size - at < 8) {
      Fail(at,
           "the file ends inside a chunk header: it is cut short; " + std::string(kCutShortFix));
    }
    const bool is_track =
        std::equal(bytes.begin() + long(at), bytes.begin() + long(at) + 4, "MTrk");
    const std::uint32_t length = BigEndian(bytes, at + 4, 4);
    // At least 8 bytes remain at this point, so the right side cannot wrap.
    if (length > size - at - 8) {
      const std::string chunk = is_track ? "track " + std::to_string(track + 1) + " (an MTrk chunk)"
                                         : "a chunk of an unknown kind";
      Fail(at, chunk + " declares " + std::to_string(length) + " bytes, but the file ends " +
                   std::to_string(size - at - 8) + " bytes into it: the file is cut short or " +
                   "the chunk length at byte " + std::to_string(at + 4) + " is wrong; " +
                   kCutShortFix);
    }
    if (is_track) {
      TrackReader(bytes, at, length, int(track + 1)).Read(tempos, meters);
      ++track;
    }
    at += 8 + std::size_t(length);
  }

  // Every track shares one time line: order the events by tick, tracks in file order.
  const auto by_tick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
  // The sort must be stable: events at one tick keep their file order, and the last of them wins
  // below. With tempos at tick 0 in tracks 1 and 2, track 2's holds.
  std::stable_sort(tempos.begin(), tempos.end(), by_tick);
  std::stable_sort(meters.begin(), meters.end(), by_tick);
  const TimeLine time = ticks_per_second > 0 ? TimeLine::Smpte(ticks_per_second)
                                             : TimeLine::Metrical(ticks_per_quarter, tempos);

  TempoMap map;
  // Quarter notes, unless a meter at tick 0 says otherwise.
  int denominator = 4;
  auto later = meters.begin();
  // Of several meters at tick 0 the last one stays. `later` is left at the first meter after the
  // start, where the next loop goes on.
  for (; later != meters.end() && later->tick == 0; ++later) {
    map.beats_per_bar = later->numerator;
    denominator = later->denominator;
    map.beats_per_bar_source = "byte " + std::to_string(later->offset);
  }
  // The dial counts one meter: name the first later change and how many follow.
  int changes = 0;
  const MeterEvent* first_change = nullptr;
  int numerator_now = map.beats_per_bar, denominator_now = denominator;
  for (; later != meters.end(); ++later) {
    // Compared with the meter in force, not the first one, so a repeated signature is no change
    // while 4/4, 3/4, 4/4 counts as two.
    if (later->numerator == numerator_now && later->denominator == denominator_now) continue;
    if (changes++ == 0) first_change = &*later;
    numerator_now = later->numerator;
    denominator_now = later->denominator;
  }
  const std::string meter = std::to_string(map.beats_per_bar) + "/" + std::to_string(denominator);
  if (first_change) {
    std::string line = "the meter changes to " + std::to_string(first_change->numerator) + "/" +
                       std::to_string(first_change->denominator) + " at " +
                       SecondsText(time.SecondsAt(first_change->tick)) + " (byte " +
                       std::to_string(first_change->offset) + ")";
    if (changes > 1) {
      line += " and " + std::to_string(changes - 1) + " more time" + (changes > 2 ? "s" : "") +
              " after";
    }
    line += ", but the dial counts every bar in one meter: it counts the whole song in " + meter +
            " (Beats per Bar " + std::to_string(map.beats_per_bar) + ", the BPM in " +
            NoteName(denominator) + ")";
    map.warnings.push_back(line);
  }

  // The BPM counts the meter's beat unit: quarter-note tempo times denominator / 4.
  const double unit_per_quarter = denominator / 4.0;
  const auto bpm_of = [&](std::uint32_t microseconds_per_quarter) {
    return 60e6 / double(microseconds_per_quarter) * unit_per_quarter;
  };
  // Keeps the map's times strictly increasing and its neighbouring tempos different. Calls must
  // come in time order.
  const auto add = [&](double seconds, double bpm, std::string source) {
    // Ticks too far apart for a double to tell their seconds apart: the later change holds.
    if (!map.changes.empty() && !(seconds > map.changes.back().seconds)) map.changes.pop_back();
    // Tested after the removal above, so the comparison is with the change that is now last; if
    // its BPM is the same, it simply goes on holding.
    if (!map.changes.empty() && map.changes.back().bpm == bpm) return;
    map.changes.push_back({seconds, bpm, std::move(source)});
  };
  // The default is still scaled to the meter's beat unit, so in 6/8 the map holds 240, not 120.
  if (tempos.empty()) {
    add(0, bpm_of(kDefaultMicrosecondsPerQuarter), "the default tempo");
    map.warnings.push_back(
        "no tempo event (FF 51) in any track, so the Standard MIDI File default of 120 BPM in "
        "quarter notes applies; add a tempo event at the start of the song to set its tempo");
    return map;
  }
  // The default tempo fills the time up to the first event. If that event is also 120 BPM in
  // quarter notes, `add` drops it and the default's entry remains.
  if (tempos.front().tick > 0) {
    add(0, bpm_of(kDefaultMicrosecondsPerQuarter), "the default tempo before the first event");
  }
  for (std::size_t i = 0; i < tempos.size(); ++i) {
    const TempoEvent& t = tempos[i];
    // Of several changes at one tick the last one holds.
    if (i + 1 < tempos.size() && tempos[i + 1].tick == t.tick) continue;
    // Under SMPTE time the event still sets the BPM, while its position in seconds comes from the
    // frame rate.
    add(time.SecondsAt(t.tick), bpm_of(t.microseconds_per_quarter),
        "byte " + std::to_string(t.offset));
  }
  return map;
}

}  // namespace tempomap
