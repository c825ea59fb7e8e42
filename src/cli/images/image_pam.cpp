// netpbm PAM: RGB_ALPHA written at MAXVAL 255 or 65535; GRAYSCALE, RGB and their alpha forms at
// any MAXVAL read as an input layer. Needs no library.
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

#include "cli/images/image_formats.h"
#include "cli/options/option_error.h"
#include "cli/support/numbers.h"
#include "refhost/error.h"
#include "refhost/text.h"

namespace metronova_cli {
namespace {

using refhost::Depth;
using refhost::InputError;
using refhost::World;

void WritePam(const World& world, std::FILE* out, const ImageEncoding&) {
  const bool sixteen = SixteenBitSamples(world);
  const std::string header = "P7\nWIDTH " + std::to_string(world.width()) + "\nHEIGHT " +
                             std::to_string(world.height()) + "\nDEPTH 4\nMAXVAL " +
                             (sixteen ? "65535" : "255") + "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  WriteBytes(out, header.data(), header.size());
  // Sized by the same SixteenBitSamples test that InterleavedRgbaRow branches on, so the two must
  // stay in step: 1920 pixels take 7680 bytes at 8 bits and 15360 at 16.
  auto row = RowBuffer<unsigned char>(std::size_t(world.width()) * 4 * (sixteen ? 2 : 1));
  for (A_long y = 0; y < world.height(); ++y) {
    InterleavedRgbaRow(world, y, row.data());
    WriteBytes(out, row.data(), row.size());
  }
}

// No header field or value this reader knows is longer; a longer token is not a PAM header.
constexpr std::size_t kLongestToken = 64;

// kEnd means the file ended before a token began; one that ends at the end of the file still
// counts as kRead.
enum class Token { kRead, kEnd, kTooLong };

// The next header token of a PAM file, skipping white space and comments.
Token PamToken(std::FILE* f, std::string* token) {
  token->clear();
  int c;
  for (;;) {
    c = std::fgetc(f);
    // A comment is recognized only before a token; a '#' inside one is an ordinary character. The
    // newline that ends the comment is then skipped as white space.
    if (c == '#') {
      while (c != '\n' && c != EOF) c = std::fgetc(f);
    }
    if (c == EOF) return Token::kEnd;
    if (!std::isspace(c)) break;
  }
  while (c != EOF && !std::isspace(c)) {
    // A token of 64 characters passes and the 65th is refused, so a file without white space
    // cannot grow the string without limit.
    if (token->size() == kLongestToken) return Token::kTooLong;
    token->push_back(char(c));
    c = std::fgetc(f);
  }
  // Exactly one such character is taken, so after ENDHDR the stream stands at the first sample
  // byte, even if that byte looks like white space.
  return Token::kRead;  // the white space after the token is consumed
}

std::unique_ptr<World> ReadPam(const std::filesystem::path& path, Depth depth,
                               const LayerSizeCheck& check) {
  LayerFile layer = OpenLayerFile(path);
  std::FILE* f = layer.file.get();
  const auto bad = [&](const std::string& why) {
    return OptionError("--layer", path.string(), "not a PAM image this host reads (" + why + ")");
  };
  // Returns false only at the end of the file, leaving each caller to word that error.
  const auto next = [&](std::string* token) {
    const Token read = PamToken(f, token);
    if (read == Token::kTooLong) throw bad("a header field is longer than any PAM field");
    return read == Token::kRead;
  };
  std::string token;
  if (!next(&token) || token != "P7") throw bad("no P7 signature");
  // A numeric field missing from the header keeps -1 and fails the checks after the loop. A
  // repeated field takes its last value.
  long long width = -1, height = -1, channels = -1, maxval = -1;
  std::string type;
  for (;;) {
    if (!next(&token)) throw bad("the header has no ENDHDR");
    if (token == "ENDHDR") break;
    std::string value;
    if (!next(&value)) throw bad("the header ends early");
    // Called only for the numeric fields, so the text of TUPLTYPE is never parsed as a number.
    const auto number = [&]() {
      const std::optional<long long> n = ParseInteger(value);
      if (!n) throw bad(token + " is not a number");
      return *n;
    };
    if (token == "WIDTH") width = number();
    else if (token == "HEIGHT") height = number();
    else if (token == "DEPTH") channels = number();
    else if (token == "MAXVAL") maxval = number();
    else if (token == "TUPLTYPE") type = value;
    else throw bad("unknown header field " + token);
  }
  // Checked while still long long, before the casts to narrower types below could change the
  // values.
  if (width < 1 || height < 1 || width > 30000 || height > 30000) throw bad("size out of range");
  if (maxval < 1 || maxval > 65535) throw bad("MAXVAL out of range");
  const bool known = (type == "GRAYSCALE" && channels == 1) ||
                     (type == "GRAYSCALE_ALPHA" && channels == 2) ||
                     (type == "RGB" && channels == 3) || (type == "RGB_ALPHA" && channels == 4);
  if (!known) throw bad("TUPLTYPE " + type + " with DEPTH " + std::to_string(channels));

  // The header's promise against the file's real size, before any pixel memory is taken.
  const uint64_t row_bytes = uint64_t(width) * uint64_t(channels) * (maxval > 255 ? 2 : 1);
  // Needs 64 bits: 30000 x 30000 pixels of four two-byte samples come to 7,200,000,000 bytes.
  const uint64_t needed = row_bytes * uint64_t(height);
  const long offset = std::ftell(f);
  const uint64_t held =
      offset < 0 || uint64_t(offset) > layer.size ? 0 : layer.size - uint64_t(offset);
  // An RGB picture of 100x50 at MAXVAL 255 needs 15000 bytes; further bytes after the samples are
  // accepted and ignored.
  if (held < needed) {
    throw bad("its header declares " + std::to_string(width) + "x" + std::to_string(height) +
              " pixels, " + refhost::MemoryText(needed) + " of samples, but the file holds " +
              refhost::MemoryText(held) + " after the header");
  }
  // Empty when the caller gave no check; calling it then would throw.
  if (check) check(A_long(width), A_long(height));

  std::unique_ptr<World> world = NewLayerWorld(path, A_long(width), A_long(height), depth);
  // The converter reads two-byte samples when maxval exceeds 255, the same limit that sized
  // row_bytes.
  const SampleConverter convert(unsigned(maxval), int(channels), depth);
  std::vector<unsigned char> row;
  try {
    row = RowBuffer<unsigned char>(std::size_t(row_bytes));
  } catch (const std::runtime_error& e) {
    // RowBuffer's message does not name the file, so it is added here.
    throw refhost::RuntimeError(LayerWhere(path) + e.what());
  }
  for (A_long y = 0; y < A_long(height); ++y) {
    // Still tested after the size check, because the file can shrink or a read can fail in
    // between.
    if (std::fread(row.data(), 1, row.size(), f) != row.size()) throw bad("the pixels end early");
    convert.StoreRow(row.data(), std::size_t(width), *world, y);
  }
  return world;
}

}  // namespace

const ImageCodec kPamCodec = {ImageFormat::kPam, ".pam", "PAM", &WritePam, &ReadPam};

}  // namespace metronova_cli
