/*
 * Picks the parser for the bytes of a tempo map: the leading bytes are tried first, then the
 * extension of the name, and what matches neither goes to the CSV parser.
 */
#include "tempomap/tempo_map.h"

#include <algorithm>
#include <iterator>

namespace tempomap {
namespace {

bool HasMidiName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // Folds only A to Z, whatever the locale, so "SONG.MID" gives ".mid".
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return extension == ".mid" || extension == ".midi" || extension == ".smf";
}

}  // namespace

TempoMap ParseTempoMapFile(std::span<const std::uint8_t> bytes, const std::filesystem::path& path) {
  static constexpr std::uint8_t kMidiHeader[] = {'M', 'T', 'h', 'd'};
  // The size test comes first, so that std::equal does not read past a shorter file.
  const bool midi_bytes = bytes.size() >= 4 &&
                          std::equal(std::begin(kMidiHeader), std::end(kMidiHeader), bytes.begin());
  if (midi_bytes || HasMidiName(path)) return ParseMidiTempoMap(bytes);
  return ParseCsvTempoMap(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tempomap
