// The MIDI tempo map reader on files the tests write: tempo changes and meters in any track
// layout, both kinds of time division, and damaged files, each refused with the byte offset
// where it goes wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midi_writer.h"
#include "tempomap/tempo_map.h"

namespace {

using midi_writer::Bytes;
using midi_writer::Track;
using tempomap::ParseMidiTempoMap;
using tempomap::TempoMap;
using tempomap::TempoMapError;

constexpr std::uint16_t kPpqn = 480;

double QuarterBpm(std::uint32_t microseconds) { return 60e6 / microseconds; }

struct Change {
  double seconds, bpm;
};

void ExpectChanges(const TempoMap& map, const std::vector<Change>& want) {
  ASSERT_EQ(map.changes.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(map.changes[i].seconds, want[i].seconds, 1e-12);
    EXPECT_DOUBLE_EQ(map.changes[i].bpm, want[i].bpm);
  }
}

// 120 BPM for two quarter notes (1 s), 150 for four (1.6 s), then 90: the seconds follow the
// tempo in force before each change. A repeated tempo is no change.
TEST(MidiTempoMap, ChangesAtTheirSeconds) {
  const Bytes file = midi_writer::File(0, kPpqn,
                                       {Track()
                                            .Tempo(0, 500000)
                                            .NoteOn(0, 60)
                                            .Tempo(960, 400000)
                                            .Tempo(1920, 666667)
                                            .Tempo(480, 666667)
                                            .End()});
  const TempoMap map = ParseMidiTempoMap(file);
  ExpectChanges(map, {{0, 120}, {1, 150}, {2.6, QuarterBpm(666667)}});
  EXPECT_EQ(map.beats_per_bar, 4);
  EXPECT_TRUE(map.warnings.empty());
  // Each change says where the file gives it: the tempo event's FF byte.
  EXPECT_EQ(map.changes[0].source, "byte 23");
  EXPECT_EQ(file[23], 0xFF);
  EXPECT_EQ(file[24], 0x51);
}

// The BPM counts the meter's beat unit: quarter-note BPM x denominator / 4.
TEST(MidiTempoMap, BpmCountsTheMetersBeatUnit) {
  const struct {
    int numerator, power;
    double factor;
  } meters[] = {{4, 2, 1}, {6, 3, 2}, {7, 3, 2}, {3, 1, 0.5}, {12, 4, 4}, {5, 0, 0.25}};
  for (const auto& m : meters) {
    SCOPED_TRACE(std::to_string(m.numerator) + "/" + std::to_string(1 << m.power));
    const TempoMap map = ParseMidiTempoMap(midi_writer::File(
        0, kPpqn,
        {Track().Meter(0, m.numerator, m.power).Tempo(0, 500000).Tempo(960, 400000).End()}));
    EXPECT_EQ(map.beats_per_bar, m.numerator);
    ExpectChanges(map, {{0, 120 * m.factor}, {1, 150 * m.factor}});
    EXPECT_EQ(map.beats_per_bar_source, "byte 23");
  }
}

// Format 1 with the meter in one track, tempos in two others and notes in between: one time
// line. Of two tempo events at one tick, the one in the later track holds.
TEST(MidiTempoMap, Format1MergesEveryTrack) {
  const Bytes file =
      midi_writer::File(1, kPpqn,
                        {Track().NoteOn(0, 60).NoteOn(100, 62).End(), Track().Meter(0, 7, 3).End(),
                         Track().Tempo(0, 500000).Tempo(1920, 1000000).End(),
                         Track().Tempo(960, 250000).Tempo(960, 750000).End()});
  const TempoMap map = ParseMidiTempoMap(file);
  EXPECT_EQ(map.beats_per_bar, 7);
  // In eighth notes: 240 from 0 s; 480 at 1 s (tick 960); tick 1920 has 1000000 in track 3
  // and 750000 in track 4, 0.5 s later: 160.
  ExpectChanges(map, {{0, 240}, {1, 480}, {1.5, QuarterBpm(750000) * 2}});
}

TEST(MidiTempoMap, SmpteDivisionCountsTicksPerSecond) {
  // 25 frames of 40 ticks: 1000 ticks a second, whatever the tempo.
  TempoMap map = ParseMidiTempoMap(midi_writer::File(
      0, midi_writer::Smpte(25, 40), {Track().Tempo(0, 500000).Tempo(2500, 250000).End()}));
  ExpectChanges(map, {{0, 120}, {2.5, 240}});
  // -29 is 30-frame drop-frame time code, 29.97 frames a second.
  map = ParseMidiTempoMap(midi_writer::File(1, midi_writer::Smpte(29, 100),
                                            {Track().Tempo(0, 500000).Tempo(30000, 400000).End()}));
  ExpectChanges(map, {{0, 120}, {10.01, 150}});
}

TEST(MidiTempoMap, DefaultsWhereTheFileSaysNothing) {
  // No tempo event: the file format's 120 quarter-note BPM, said in a warning.
  TempoMap map =
      ParseMidiTempoMap(midi_writer::File(0, kPpqn, {Track().Meter(0, 6, 3).NoteOn(10, 60).End()}));
  ExpectChanges(map, {{0, 240}});
  EXPECT_EQ(map.beats_per_bar, 6);
  ASSERT_EQ(map.warnings.size(), 1u);
  EXPECT_NE(map.warnings[0].find("no tempo event (FF 51) in any track, so the Standard MIDI "
                                 "File default of 120 BPM in quarter notes applies"),
            std::string::npos);
  // A first tempo after the start: 120 holds until it. No meter: 4/4.
  map = ParseMidiTempoMap(midi_writer::File(0, kPpqn, {Track().Tempo(960, 400000).End()}));
  ExpectChanges(map, {{0, 120}, {1, 150}});
  EXPECT_EQ(map.beats_per_bar, 4);
  EXPECT_EQ(map.beats_per_bar_source, "");
  EXPECT_TRUE(map.warnings.empty());
}

// The dial counts bars in one meter: a later change is told in one line, and the BPM keeps the
// start's beat unit.
TEST(MidiTempoMap, LaterMeterChangesAreOneWarning) {
  const TempoMap map =
      ParseMidiTempoMap(midi_writer::File(1, kPpqn,
                                          {Track()
                                               .Meter(0, 4, 2)
                                               .Meter(1920, 4, 2)
                                               .Meter(1920, 6, 3)
                                               .Meter(1440, 3, 2)
                                               .Meter(960, 4, 2)
                                               .End(),
                                           Track().Tempo(0, 500000).Tempo(3840, 250000).End()}));
  EXPECT_EQ(map.beats_per_bar, 4);
  ExpectChanges(map, {{0, 120}, {4, 240}});
  ASSERT_EQ(map.warnings.size(), 1u);
  EXPECT_EQ(map.warnings[0],
            "the meter changes to 6/8 at 4 s (byte 41) and 2 more times after, but the dial "
            "counts every bar in one meter: it counts the whole song in 4/4 (Beats per Bar 4, "
            "the BPM in quarter notes)");
}

// Running status, system exclusive and other meta events are stepped over by their lengths.
TEST(MidiTempoMap, StepsOverOtherEvents) {
  const TempoMap map = ParseMidiTempoMap(
      midi_writer::File(0, kPpqn,
                        {Track()
                             .Meta(0, 0x03, {'S', 'o', 'n', 'g'})
                             .Event(0, {0xF0, 0x03, 0x43, 0x12, 0xF7})
                             .Event(0, {0x90, 60, 100})
                             .Event(10, {62, 100})  // running status
                             .Event(0, {0xC0, 5})
                             .Event(0, {0xE0, 0, 64})
                             .Tempo(950, 400000)
                             .Event(0, {64, 0})  // running status survives the meta event
                             .End()}));
  ExpectChanges(map, {{0, 120}, {1, 150}});
}

TEST(MidiTempoMap, DamagedFilesSayWhereAndHowToMendThem) {
  const Track good = Track().Tempo(0, 500000).Tempo(960, 400000).End();
  const Bytes whole = midi_writer::File(0, kPpqn, {good});
  auto with = [](Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
  };
  auto file_of = [](const Bytes& header, const Bytes& chunk) {
    Bytes out = header;
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
  };
  const Bytes header1 = midi_writer::Header(0, 1, kPpqn);
  Track endless_tempos;  // 7 bytes each, the first at byte 22
  for (int i = 0; i <= 65536; ++i) endless_tempos.Tempo(0, i % 2 ? 500000 : 400000);
  const struct {
    const char* what;
    Bytes file;
    const char* says;  // the whole line up to the fix, which follows
  } cases[] = {
      {"cut short inside a track", Bytes(whole.begin(), whole.end() - 5),
       "byte 14: track 1 (an MTrk chunk) declares 19 bytes, but the file ends 14 bytes into it: "
       "the file is cut short or the chunk length at byte 18 is wrong; copy the file again"},
      {"cut short inside the header", Bytes(whole.begin(), whole.begin() + 10),
       "byte 10: the file ends inside its 14-byte header: it is cut short; copy the file again"},
      {"cut short before a track", midi_writer::Header(1, 2, kPpqn),
       "byte 14: the file ends after 0 of the 2 tracks its header declares: it is cut short"},
      {"a track chunk length too short", file_of(header1, midi_writer::TrackChunk(good, 15)),
       "byte 37: track 1 ends without its end-of-track event (FF 2F 00): the chunk length at "
       "byte 18 is wrong or the track is damaged; export the file from the sequencer again"},
      {"a track chunk length too long",
       file_of(file_of(midi_writer::Header(1, 2, kPpqn), midi_writer::TrackChunk(good, 27)),
               midi_writer::TrackChunk(Track().End())),
       "byte 41: track 1 has events past its end-of-track event at byte 37: the chunk length "
       "at byte 18 is wrong or the track is damaged; export the file from the sequencer again"},
      {"a chunk length cutting an event", file_of(header1, midi_writer::TrackChunk(good, 10)),
       "byte 29: an event of track 1 runs past the end of its chunk at byte 32: the chunk "
       "length at byte 18 is wrong or the track is damaged; export the file"},
      {"no end of track",
       file_of(header1, midi_writer::TrackChunk(Track().Tempo(0, 500000).Tempo(960, 400000))),
       "byte 37: track 1 ends without its end-of-track event (FF 2F 00)"},
      {"events past the end of the track",
       midi_writer::File(0, kPpqn, {Track().Tempo(0, 500000).End().Tempo(960, 400000)}),
       "byte 33: track 1 has events past its end-of-track event at byte 29"},
      {"a tempo of 0", midi_writer::File(0, kPpqn, {Track().Tempo(0, 500000).Tempo(10, 0).End()}),
       "byte 30: a tempo of 0 microseconds per quarter note, which is no tempo; set the tempo "
       "at this point of the song in the sequencer and export the file from the sequencer again"},
      {"a tempo event of 2 bytes",
       midi_writer::File(0, kPpqn, {Track().Meta(0, 0x51, {1, 2}).End()}),
       "byte 23: a tempo event (FF 51) of 2 bytes, where it takes 3"},
      {"a meter of 0 beats", midi_writer::File(0, kPpqn, {Track().Meter(0, 0, 2).End()}),
       "byte 23: a time signature with 0 beats in the bar"},
      {"a meter in 256th notes", midi_writer::File(0, kPpqn, {Track().Meter(0, 4, 8).End()}),
       "byte 23: a time signature whose note value is 2 to the power 8"},
      {"a meter event of 2 bytes",
       midi_writer::File(0, kPpqn, {Track().Meta(0, 0x58, {4, 2}).End()}),
       "byte 23: a time signature event (FF 58) of 2 bytes, where it takes 4"},
      {"a data byte without running status",
       midi_writer::File(0, kPpqn, {Track().Event(0, {60, 100}).End()}),
       "byte 23: the data byte 0x3C stands where an event's status byte belongs"},
      {"a status byte no file holds", midi_writer::File(0, kPpqn, {Track().Event(0, {0xF8}).End()}),
       "byte 22: the status byte 0xF8 is not an event a MIDI file holds"},
      {"a delta time of 5 bytes",
       midi_writer::File(0, kPpqn, {Track().Raw({0x81, 0x80, 0x80, 0x80, 0x00}).End()}),
       "byte 22: a variable-length number longer than 4 bytes"},
      {"not a MIDI file", midi_writer::Bytes{'s', 'e', 'c', 'o', 'n', 'd', 's'},
       "byte 0: not a Standard MIDI File: it does not start with \"MThd\""},
      {"format 2", midi_writer::File(2, kPpqn, {good}),
       "byte 8: format 2 holds independent songs with no common time line; save the song as a "
       "Standard MIDI File of format 0 or 1"},
      {"format 3", midi_writer::File(3, kPpqn, {good}), "byte 8: format 3 is not"},
      {"no tracks", midi_writer::Header(0, 0, kPpqn), "byte 10: the header declares no tracks"},
      {"0 ticks per quarter note", midi_writer::File(0, 0, {good}),
       "byte 12: a time division of 0 ticks per quarter note"},
      {"SMPTE at 23 frames", midi_writer::File(0, midi_writer::Smpte(23, 40), {good}),
       "byte 12: an SMPTE time division of -23 frames per second"},
      {"SMPTE with 0 ticks a frame", midi_writer::File(0, midi_writer::Smpte(25, 0), {good}),
       "byte 13: an SMPTE time division of 0 ticks per frame"},
      {"a header chunk of 4 bytes", with(whole, 7, 4), "byte 4: the header chunk length is 4"},
      {"an unknown chunk cut short", file_of(header1, Bytes{'X', 'F', 'I', 'H', 0, 0, 1, 0, 1, 2}),
       "byte 14: a chunk of an unknown kind declares 256 bytes, but the file ends 2 bytes into "
       "it"},
      {"more tempo events than a song holds", midi_writer::File(0, kPpqn, {endless_tempos.End()}),
       "byte 458775: more than 65536 tempo and time signature events"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const TempoMap map = ParseMidiTempoMap(c.file);
      ADD_FAILURE() << "read " << map.changes.size() << " changes";
    } catch (const TempoMapError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.substr(0, std::string(c.says).size()), c.says) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// An unknown chunk between the tracks is stepped over.
TEST(MidiTempoMap, SkipsChunksOfOtherKinds) {
  Bytes file = midi_writer::Header(1, 1, kPpqn);
  for (std::uint8_t b : Bytes{'X', 'F', 'I', 'H', 0, 0, 0, 2, 7, 7}) file.push_back(b);
  const Bytes chunk = midi_writer::TrackChunk(Track().Tempo(0, 400000).End());
  file.insert(file.end(), chunk.begin(), chunk.end());
  ExpectChanges(ParseMidiTempoMap(file), {{0, 150}});
}

// Every prefix of a file and every byte set to a few telling values either reads or is refused
// with a TempoMapError; nothing else escapes, and the sanitizer builds see no bad access.
TEST(MidiTempoMap, DamageNeverEscapesAsAnythingElse) {
  const Bytes file =
      midi_writer::File(1, kPpqn,
                        {Track().Meter(0, 6, 3).Event(0, {0xF0, 0x02, 0x43, 0xF7}).End(),
                         Track()
                             .Tempo(0, 500000)
                             .Event(5, {0x90, 60, 100})
                             .Event(5, {62, 100})
                             .Tempo(955, 400000)
                             .End()});
  ASSERT_NO_THROW(ParseMidiTempoMap(file));
  int refused = 0;
  const auto read = [&](const Bytes& bytes) {
    try {
      (void)ParseMidiTempoMap(bytes);
    } catch (const TempoMapError&) {
      ++refused;
    }
  };
  for (std::size_t n = 0; n < file.size(); ++n) read(Bytes(file.begin(), file.begin() + long(n)));
  EXPECT_EQ(refused, int(file.size()));  // every cut is seen
  for (std::size_t at = 0; at < file.size(); ++at) {
    for (std::uint8_t value : {0x00, 0x7F, 0x80, 0xFF}) {
      Bytes damaged = file;
      damaged[at] = value;
      read(damaged);
    }
  }
}

}  // namespace
