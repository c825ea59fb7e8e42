// netpbm PAM: RGB_ALPHA written at MAXVAL 255 or 65535; GRAYSCALE, RGB and their alpha forms at
// any MAXVAL read as an input layer. Needs no library.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

#include "cli/cli_support.h"
#include "cli/image_formats.h"
#include "refhost/error.h"

namespace metronova_cli {
namespace {

using refhost::Depth;
using refhost::InputError;
using refhost::World;

// MAXVAL has to agree with the sample size InterleavedRgba chose: 255 for one byte per sample,
// 65535 for two. The samples follow ENDHDR's newline directly.
void WritePam(const World& world, const std::filesystem::path& path) {
  bool sixteen = false;
  const std::vector<unsigned char> samples = InterleavedRgba(world, &sixteen);
  std::ostringstream header;
  header << "P7\nWIDTH " << world.width() << "\nHEIGHT " << world.height() << "\nDEPTH 4\nMAXVAL "
         << (sixteen ? 65535 : 255) << "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  WriteAll(path, header.str(), samples.data(), samples.size());
}

// The next header token of a PAM file, skipping white space and comments.
bool PamToken(std::FILE* f, std::string* token) {
  token->clear();
  int c;
  for (;;) {
    c = std::fgetc(f);
    // A comment is recognized only where a token could begin. Skipping stops on the newline, which
    // the white space test below then passes over, or on end of file, which ends the search.
    if (c == '#') {
      while (c != '\n' && c != EOF) c = std::fgetc(f);
    }
    if (c == EOF) return false;
    if (!std::isspace(c)) break;
  }
  // Exactly one character past the token is consumed. After ENDHDR that is the newline, so the
  // caller's next read starts on the first pixel byte.
  while (c != EOF && !std::isspace(c)) {
    token->push_back(char(c));
    c = std::fgetc(f);
  }
  return true;  // the white space after the token is consumed
}

std::unique_ptr<World> ReadPam(const std::filesystem::path& path, Depth depth) {
  File f = Open(path, "rb");
  if (!f) throw InputError("--layer " + Quote(path) + ": cannot open: " + std::strerror(errno));
  const auto bad = [&](const std::string& why) {
    return InputError("--layer " + Quote(path) + ": not a PAM image this host reads (" + why + ")");
  };
  std::string token;
  if (!PamToken(f.get(), &token) || token != "P7") throw bad("no P7 signature");
  // Fields may come in any order, and a repeated one overwrites the earlier value. A field that is
  // absent keeps -1 and fails the checks after the loop.
  long long width = -1, height = -1, channels = -1, maxval = -1;
  std::string type;
  for (;;) {
    if (!PamToken(f.get(), &token)) throw bad("the header has no ENDHDR");
    if (token == "ENDHDR") break;
    std::string value;
    // A value is read for whatever name came before it, so a name at the very end of the file is
    // reported as an early end even if the name is unknown.
    if (!PamToken(f.get(), &value)) throw bad("the header ends early");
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
  // The limits are checked before the sizes are multiplied and used to allocate the buffers.
  if (width < 1 || height < 1 || width > 30000 || height > 30000) throw bad("size out of range");
  if (maxval < 1 || maxval > 65535) throw bad("MAXVAL out of range");
  const bool known = (type == "GRAYSCALE" && channels == 1) ||
                     (type == "GRAYSCALE_ALPHA" && channels == 2) ||
                     (type == "RGB" && channels == 3) || (type == "RGB_ALPHA" && channels == 4);
  if (!known) throw bad("TUPLTYPE " + type + " with DEPTH " + std::to_string(channels));
  // MAXVAL decides the sample width: 255 still fits one byte, while 256 and above take two, high
  // byte first.
  const std::size_t bytes = maxval > 255 ? 2 : 1;
  const std::size_t count = std::size_t(width) * std::size_t(height) * std::size_t(channels);
  std::vector<unsigned char> raw(count * bytes);
  if (std::fread(raw.data(), 1, raw.size(), f.get()) != raw.size())
    throw bad("the pixels end early");
  std::vector<double> fractions(count);
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned v = bytes == 2 ? (unsigned(raw[2 * i]) << 8) | raw[2 * i + 1] : raw[i];
    // With MAXVAL 1023, bytes 03 FF give 1023 and the fraction 1.0. A sample above MAXVAL is
    // capped, so the fraction never passes 1.
    fractions[i] = std::min(double(v), double(maxval)) / double(maxval);
  }
  return WorldFromSamples(A_long(width), A_long(height), int(channels), fractions, depth);
}

}  // namespace

const ImageCodec kPamCodec = {ImageFormat::kPam, ".pam", "PAM", &WritePam, &ReadPam};

}  // namespace metronova_cli
