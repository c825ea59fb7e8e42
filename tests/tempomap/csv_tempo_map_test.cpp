// The CSV tempo map reader, and the choice between the two readers for a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "midi_writer.h"
#include "tempomap/tempo_map.h"

namespace {

using tempomap::ParseCsvTempoMap;
using tempomap::TempoMap;
using tempomap::TempoMapError;

// CRLF endings, a # comment, a blank line, spaces after commas and rows without the third column
// all go through one parse, so the line and byte positions checked below must count the skipped
// lines too.
TEST(CsvTempoMap, ReadsChangesAndTheFirstMeter) {
  const TempoMap map = ParseCsvTempoMap(
      "seconds,bpm,beats_per_bar\r\n"
      "# intro\r\n"
      "0, 120, 3\r\n"
      "\r\n"
      "12.5,140\r\n"
      "20,140,3\r\n"
      "31.25,96.5\r\n");
  // Fatal on a wrong count, because the lines below index into the vector.
  ASSERT_EQ(map.changes.size(), 3u);  // 20 s repeats 140
  EXPECT_EQ(map.changes[0].seconds, 0);
  EXPECT_EQ(map.changes[0].bpm, 120);
  // Exact comparison holds here: 12.5, 31.25 and 96.5 have exact binary forms.
  EXPECT_EQ(map.changes[1].seconds, 12.5);
  EXPECT_EQ(map.changes[2].seconds, 31.25);
  EXPECT_EQ(map.changes[2].bpm, 96.5);
  EXPECT_EQ(map.changes[1].source, "line 5 (byte 49)");
  EXPECT_EQ(map.beats_per_bar, 3);
  EXPECT_EQ(map.beats_per_bar_source, "line 3 (byte 36)");
  // The row at 20 s gives the meter again as 3, which is no change and so no warning.
  EXPECT_TRUE(map.warnings.empty());

  // Without the column, 4 beats per bar; a last line without its newline counts.
  const TempoMap plain = ParseCsvTempoMap("0,100\n4,200");
  EXPECT_EQ(plain.beats_per_bar, 4);
  ASSERT_EQ(plain.changes.size(), 2u);
  EXPECT_EQ(plain.changes[1].bpm, 200);

  // A byte-order mark before the header, as spreadsheet programs write it.
  const TempoMap marked = ParseCsvTempoMap("\xEF\xBB\xBFseconds,bpm\n0,100\n");
  ASSERT_EQ(marked.changes.size(), 1u);
  // The mark's 3 bytes count in the offset: 3 + 11 for the header + 1 for its newline = 15.
  EXPECT_EQ(marked.changes[0].source, "line 2 (byte 15)");
}

TEST(CsvTempoMap, LaterMeterIsOneWarning) {
  // Each row repeats 120 BPM, so the meter has to be noticed even on rows that add no tempo
  // change. The warning names the first differing meter, 3 at 8 s, and leaves out the 5 at 10 s.
  const TempoMap map = ParseCsvTempoMap("0,120,4\n8,120,3\n10,120,5\n");
  EXPECT_EQ(map.beats_per_bar, 4);
  ASSERT_EQ(map.warnings.size(), 1u);
  EXPECT_EQ(map.warnings[0],
            "the meter changes to 3 beats per bar at 8 s (line 2 (byte 8)), but the dial counts "
            "every bar in one meter: it counts the whole song in 4 beats per bar");
}

TEST(CsvTempoMap, BadLinesSayWhere) {
  // A change on every line, one more than a map holds: refused at that line.
  std::string too_many;
  // The BPM alternates because a repeated tempo would not count as a change. Indices 0 to 65536
  // make 65537 rows, so the last one is refused.
  for (int i = 0; i <= 65536; ++i) too_many += std::to_string(i) + (i % 2 ? ",90\n" : ",100\n");
  const struct {
    std::string text;
    const char* says;
  } cases[] = {
      {"0,120\n1\n",
       "line 2 (byte 6): expected seconds,bpm or seconds,bpm,beats_per_bar, found 1 field"},
      {"0,120,4,1\n",
       "line 1 (byte 0): expected seconds,bpm or seconds,bpm,beats_per_bar, found 4 fields"},
      {"soon,120\n", "line 1 (byte 0): \"soon\" is not a time in seconds"},
      {"0,fast\n", "line 1 (byte 0): \"fast\" is not a BPM above 0"},
      {"0,0\n", "line 1 (byte 0): \"0\" is not a BPM above 0"},
      {"0,nan\n", "\"nan\" is not a BPM above 0"},
      {"0,120,0\n", "line 1 (byte 0): \"0\" is not a whole number of beats per bar of at least 1"},
      {"0,120,2.5\n", "\"2.5\" is not a whole number of beats per bar"},
      {"0,120\n2,130\n2,140\n", "line 3 (byte 12): 2 s does not come after 2 s on the line before"},
      {"0,120\n5,120\n3,140\n", "line 3 (byte 12): 3 s does not come after 5 s"},
      {"seconds,bpm\n# nothing\n", "byte 22: the file holds no tempo change"},
      {"", "byte 0: the file holds no tempo change"},
      {"time,tempo\n0,120\n", "line 1 (byte 0): \"time\" is not a time in seconds"},
      {"0,120\n" + std::string(5000, ','), "line 2 (byte 6): a line of 5000 bytes, longer than"},
      {too_many, "line 65537 (byte "},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters, since two of the inputs run to thousands of bytes.
    SCOPED_TRACE(c.text.substr(0, 40));
    try {
      (void)ParseCsvTempoMap(c.text);
      // Reached when the parse throws nothing; the failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << "read";
    } catch (const TempoMapError& e) {
      // Matches anywhere in the message, so a case may leave out the position or the ending.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// The file's bytes choose the reader; a MIDI name holds the file to being MIDI.
TEST(TempoMapFile, ChoosesTheReaderByContent) {
  const midi_writer::Bytes midi =
      midi_writer::File(0, 480, {midi_writer::Track().Tempo(0, 400000).End()});
  EXPECT_EQ(tempomap::ParseTempoMapFile(midi, "song.txt").changes.at(0).bpm, 150);
  const std::string csv = "0,90\n";
  const midi_writer::Bytes csv_bytes(csv.begin(), csv.end());
  EXPECT_EQ(tempomap::ParseTempoMapFile(csv_bytes, "map.csv").changes.at(0).bpm, 90);
  // The same bytes just read as CSV are refused under this name, with the extension in capitals.
  EXPECT_THROW(tempomap::ParseTempoMapFile(csv_bytes, "song.MID"), TempoMapError);
}

}  // namespace
