// Small Standard MIDI Files written by the tests: a header, track chunks and the few events a
// tempo map is made of, with ways to damage them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace midi_writer {

using Bytes = std::vector<std::uint8_t>;

// A variable-length quantity: seven bits a byte, high bit set on all but the last.
inline Bytes Vlq(std::uint32_t value) {
  Bytes out{std::uint8_t(value & 0x7F)};
  while (value >>= 7) out.insert(out.begin(), std::uint8_t((value & 0x7F) | 0x80));
  return out;
}

inline void PutBigEndian(Bytes& out, std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// The events of one track, each after its delta time in ticks.
class Track {
 public:
  Track& Tempo(std::uint32_t delta, std::uint32_t microseconds_per_quarter) {
    Bytes data;
    PutBigEndian(data, microseconds_per_quarter, 3);
    return Meta(delta, 0x51, data);
  }
  // A quarter-note tempo in BPM, as the file stores it: whole microseconds per quarter note.
  Track& Bpm(std::uint32_t delta, double bpm) {
    return Tempo(delta, std::uint32_t(60e6 / bpm + 0.5));
  }
  // numerator / 2^power, with 24 MIDI clocks per click and 8 32nd notes per quarter note.
  Track& Meter(std::uint32_t delta, int numerator, int power) {
    return Meta(delta, 0x58, {std::uint8_t(numerator), std::uint8_t(power), 24, 8});
  }
  Track& NoteOn(std::uint32_t delta, int key) {
    return Event(delta, {0x90, std::uint8_t(key), 100});
  }
  Track& Meta(std::uint32_t delta, std::uint8_t type, const Bytes& data) {
    Put(Vlq(delta));
    bytes_.push_back(0xFF);
    bytes_.push_back(type);
    Put(Vlq(std::uint32_t(data.size())));
    Put(data);
    return *this;
  }
  Track& Event(std::uint32_t delta, const Bytes& event) {
    Put(Vlq(delta));
    Put(event);
    return *this;
  }
  Track& End(std::uint32_t delta = 0) { return Meta(delta, 0x2F, {}); }
  Track& Raw(const Bytes& bytes) { return Put(bytes); }

  const Bytes& bytes() const { return bytes_; }

 private:
  Track& Put(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  Bytes bytes_;
};

// The MTrk chunk of a track; `declared_length` writes another length than the data's.
inline Bytes TrackChunk(const Track& track, std::optional<std::uint32_t> declared_length = {}) {
  Bytes out{'M', 'T', 'r', 'k'};
  PutBigEndian(out, declared_length.value_or(std::uint32_t(track.bytes().size())), 4);
  out.insert(out.end(), track.bytes().begin(), track.bytes().end());
  return out;
}

inline Bytes Header(int format, int track_count, std::uint16_t division) {
  Bytes out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
  PutBigEndian(out, std::uint32_t(format), 2);
  PutBigEndian(out, std::uint32_t(track_count), 2);
  PutBigEndian(out, division, 2);
  return out;
}

// An SMPTE time division: frames per second (24, 25, 29 for 30 drop-frame, 30) and ticks per
// frame.
inline std::uint16_t Smpte(int frames_per_second, int ticks_per_frame) {
  return std::uint16_t(((256 - frames_per_second) << 8) | ticks_per_frame);
}

inline Bytes File(int format, std::uint16_t division, const std::vector<Track>& tracks) {
  Bytes out = Header(format, int(tracks.size()), division);
  for (const Track& t : tracks) {
    const Bytes chunk = TrackChunk(t);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

}  // namespace midi_writer
