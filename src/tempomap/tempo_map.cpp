#include "tempomap/tempo_map.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tempomap {
namespace {

bool HasMidiName(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return extension == ".mid" || extension == ".midi" || extension == ".smf";
}

}  // namespace

TempoMap ReadTempoMapFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw TempoMapError("a folder, not a tempo map file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TempoMapError(std::string("cannot be opened: ") + std::strerror(errno));
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  if (in.bad()) throw TempoMapError(std::string("cannot be read: ") + std::strerror(errno));

  static constexpr std::uint8_t kMidiHeader[] = {'M', 'T', 'h', 'd'};
  const bool midi_bytes = bytes.size() >= 4 &&
                          std::equal(std::begin(kMidiHeader), std::end(kMidiHeader), bytes.begin());
  if (midi_bytes || HasMidiName(path)) return ParseMidiTempoMap(bytes);
  return ParseCsvTempoMap(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tempomap
