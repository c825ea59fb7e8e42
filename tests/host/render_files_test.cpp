// metronova render against hostile files and a hostile environment: pictures of every kind read
// exactly, pictures that lie about their size refused before they take memory, frames too large
// for --max-memory refused up front, memory that runs out named, and nothing left behind by a
// full file-size limit, a long destination name, or a render stopped by a signal.
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <thread>

#include "test_support.h"

namespace host_test {
namespace {

// Only the program's path is quoted here. The rest of args is spliced into the shell command as it
// stands, so callers quote their own paths, and a test can put a ulimit in front of the result.
std::string Render(const std::string& args) { return Quote(kCliPath.string()) + " render " + args; }

// Names in the folder other than the captured output and `fixtures`.
std::vector<std::string> Leftovers(const std::filesystem::path& dir,
                                   const std::vector<std::string>& fixtures) {
  // Only extra names are reported: a fixture that has vanished goes unnoticed, so tests that care
  // about an old file read it back. The folder is walked in no fixed order, so a caller expecting
  // several names must sort them before comparing.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt" &&
        std::find(fixtures.begin(), fixtures.end(), name) == fixtures.end()) {
      names.push_back(name);
    }
  }
  return names;
}

// rfind with position 0 can match only at the start, which makes it a prefix test. Together with
// the newline count it rejects a second message, and also a message without its closing newline.
void ExpectOneLine(const RunResult& r) {
  EXPECT_EQ(r.err.rfind("metronova: ", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// ---- PNG files, written by libpng or byte by byte ----

struct PngKind {
  int color_type;
  // Bits per sample, not per pixel: 16-bit RGBA is 16 here and takes 64 bits a pixel.
  int bit_depth;
  bool interlaced;
  bool transparency;  // a tRNS chunk (palette images: the first entries see-through)
};

// Counts samples stored per pixel, which sets the row length. A palette image stores one index,
// although each of its pixels is later expected as four channels.
int ChannelsOf(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // a palette index
  }
}

// A sample that differs from its neighbours' in every channel, 0 to maxval.
unsigned TestSample(int x, int y, int c, unsigned maxval) {
  // The remainder is taken by maxval + 1 so that maxval itself can occur. For x 2, y 3, channel 1
  // and maxval 15 the sum is 14 + 39 + 29 + 6 = 88, and 88 % 16 gives 8.
  return unsigned(x * 7 + y * 13 + c * 29 + x * y) % (maxval + 1);
}

// Palette entry i: red, green, blue, and alpha from the tRNS chunk for the first 5.
void PaletteEntry(unsigned i, unsigned out[4], bool transparency) {
  // Entry 3 becomes red 111, green 278 % 256 = 22, blue 168 and, with transparency, alpha 150.
  // Entry 0 then has alpha 0, which gives the palette case fully transparent pixels. The writer
  // and the expected values both call this function, so they cannot drift apart.
  out[0] = (i * 37) % 256;
  out[1] = (i * 91 + 5) % 256;
  out[2] = (i * 53 + 9) % 256;
  out[3] = transparency && i < 5 ? i * 50 : 255;
}

// libpng reports errors by longjmp, which runs no destructors. The rows therefore belong to the
// caller, and this function holds nothing but plain data and libpng's own structures. Keep vectors
// and strings out of it.
bool WritePngRows(std::FILE* f, int width, int height, const PngKind& kind,
                  std::vector<png_bytep>* rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The jump target has to be set before the first call that can fail. An error in a later call
  // lands here with a nonzero value, frees both structures and returns false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), kind.bit_depth, kind.color_type,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette has one entry for each index the bit depth can express, 16 at 4 bits. With
  // transparency the depth must give at least 5 entries, because five alpha values are handed
  // over; palette entries past those count as opaque.
  if (kind.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[256];
    png_byte alpha[5];
    const unsigned entries = 1u << kind.bit_depth;
    for (unsigned i = 0; i < entries; ++i) {
      unsigned e[4];
      PaletteEntry(i, e, kind.transparency);
      palette[i] = {png_byte(e[0]), png_byte(e[1]), png_byte(e[2])};
      if (i < 5) alpha[i] = png_byte(e[3]);
    }
    png_set_PLTE(png, info, palette, int(entries));
    if (kind.transparency) png_set_tRNS(png, info, alpha, 5, nullptr);
  }
  png_write_info(png, info);
  // Whole rows are passed for interlaced images too, since png_write_image splits them into the
  // Adam7 passes itself.
  png_write_image(png, rows->data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Writes a PNG of TestSample values and returns each pixel's expected RGBA as fractions.
std::vector<double> WritePng(const std::filesystem::path& path, int width, int height,
                             const PngKind& kind) {
  // Rows are padded to whole bytes: 13 gray pixels at 1 bit take (13 + 7) / 8 = 2 bytes, and 13
  // RGB pixels at 16 bits take 78. The row buffers start at zero, which the packing below relies
  // on.
  const int channels = ChannelsOf(kind.color_type);
  const bool palette = kind.color_type == PNG_COLOR_TYPE_PALETTE;
  const unsigned maxval = (1u << kind.bit_depth) - 1;
  const std::size_t row_bytes = (std::size_t(width) * channels * kind.bit_depth + 7) / 8;
  std::vector<std::vector<png_byte>> data(static_cast<std::size_t>(height),
                                          std::vector<png_byte>(row_bytes));
  std::vector<double> expected;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned v[4];
      for (int c = 0; c < channels; ++c) {
        v[c] = TestSample(x, y, c, maxval);
        // Packed big-endian, most significant bits first.
        const std::size_t bit = (std::size_t(x) * channels + std::size_t(c)) * kind.bit_depth;
        // PNG stores 16-bit samples high byte first, so they are written as two bytes and never
        // share one with a neighbour.
        if (kind.bit_depth == 16) {
          data[std::size_t(y)][bit / 8] = png_byte(v[c] >> 8);
          data[std::size_t(y)][bit / 8 + 1] = png_byte(v[c] & 0xFF);
        } else {
          // Smaller samples are ORed in because several share a byte. The fourth 4-bit gray sample
          // starts at bit 12: byte 1, shifted by 8 - 4 - 4 = 0, so it fills the low half beside
          // the third.
          data[std::size_t(y)][bit / 8] |= png_byte(v[c] << (8 - kind.bit_depth - bit % 8));
        }
      }
      double rgba[4];
      // A palette pixel's sample is an index, so its expected color comes from the 8-bit entry and
      // is divided by 255 whatever the bit depth. Other kinds divide each sample by their own
      // maxval, repeat gray across the three colors and take a missing alpha as 1.
      if (palette) {
        unsigned e[4];
        PaletteEntry(v[0], e, kind.transparency);
        for (int c = 0; c < 4; ++c) rgba[c] = e[c] / 255.0;
      } else {
        const auto f = [&](int c) { return double(v[c]) / maxval; };
        const bool gray = channels <= 2;
        rgba[0] = f(0);
        rgba[1] = gray ? f(0) : f(1);
        rgba[2] = gray ? f(0) : f(2);
        rgba[3] = channels == 2 ? f(1) : channels == 4 ? f(3) : 1.0;
      }
      expected.insert(expected.end(), rgba, rgba + 4);
    }
  }
  // These pointers lead into the buffers held by data, so data must stay alive and unresized until
  // the write is done.
  std::vector<png_bytep> rows;
  for (auto& row : data) rows.push_back(row.data());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  EXPECT_TRUE(WritePngRows(f, width, height, kind, &rows));
  std::fclose(f);
  return expected;
}

// The length field counts only the data, not the type or the checksum, and all numbers are
// big-endian. The type must have at least four characters, since exactly four are copied without a
// check.
Bytes PngChunk(const char* type, const Bytes& data) {
  Bytes chunk;
  for (int shift : {24, 16, 8, 0}) chunk.push_back(uint8_t(data.size() >> shift));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), uInt(data.size()));
  for (int shift : {24, 16, 8, 0}) chunk.push_back(uint8_t(crc >> shift));
  return chunk;
}

// A PNG whose header declares the size and kind, with `idat` as its image data.
Bytes PngWithHeader(uint32_t width, uint32_t height, int bit_depth, int color_type,
                    const Bytes& idat) {
  // The three zeros after the color type select the standard compression, the standard filtering
  // and no interlacing. Nothing compares idat with the declared size, which lets a test pair a
  // huge header with 12 bytes of junk.
  Bytes ihdr;
  for (uint32_t v : {width, height}) {
    for (int shift : {24, 16, 8, 0}) ihdr.push_back(uint8_t(v >> shift));
  }
  ihdr.insert(ihdr.end(), {uint8_t(bit_depth), uint8_t(color_type), 0, 0, 0});
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Bytes& chunk :
       {PngChunk("IHDR", ihdr), PngChunk("IDAT", idat), PngChunk("IEND", {})}) {
    png.insert(png.end(), chunk.begin(), chunk.end());
  }
  return png;
}

// A gray 8-bit picture all zero, compressed as far as zlib goes.
Bytes ZeroGrayPng(uint32_t width, uint32_t height) {
  // Each row carries one leading filter byte, hence width + 1; zero there means unfiltered. A 2000
  // x 2000 picture is 4,002,000 raw bytes.
  const Bytes raw(std::size_t(width + 1) * height, 0);
  // compressBound gives the worst case as the buffer's size. compress2 then overwrites size with
  // the length really used, and the buffer is cut to that before it goes into the chunk.
  uLongf size = compressBound(uLong(raw.size()));
  Bytes packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9), Z_OK);
  packed.resize(size);
  return PngWithHeader(width, height, 8, PNG_COLOR_TYPE_GRAY, packed);
}

// ---- reading frames back ----

// A .f32 frame's floats, R, G, B, A per pixel.
std::vector<float> ReadF32(const std::filesystem::path& path, int* width, int* height) {
  // The size stands on the second line and the floats begin right after its newline, so both
  // newlines must lie in the first 64 bytes. If there is no newline at all, first + 1 wraps to 0
  // and the second search fails as well, which ends in the same failure report.
  const Bytes bytes = ReadBytes(path);
  const std::string text(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
  const std::size_t first = text.find('\n'), second = text.find('\n', first + 1);
  if (second == std::string::npos ||
      std::sscanf(text.c_str() + first + 1, "%d %d", width, height) != 2) {
    ADD_FAILURE() << "not a .f32 frame: " << path;
    return {};
  }
  // Fewer than four trailing bytes would be dropped by this division. The floats are copied rather
  // than read in place because the text header leaves them at an arbitrary alignment.
  std::vector<float> values((bytes.size() - second - 1) / 4);
  std::memcpy(values.data(), bytes.data() + second + 1, values.size() * 4);  // x86: little-endian
  return values;
}

// The layer seen through a frame where the dial is far away: the output is the layer itself.
constexpr char kLayerOnly[] = "--set 'Blend Mode=Normal' --set Position=-5000,-5000 --depth 32";

void ExpectLayerIs(const std::filesystem::path& dir, const std::filesystem::path& layer, int width,
                   int height, const std::vector<double>& expected) {
  // The ASSERT lines here leave only this helper, so the calling test goes on with its next case.
  // Each call writes the same out.f32 again.
  const auto out = dir / "out.f32";
  const RunResult r = host_test::Run(
      Render("--layer " + Quote(layer.string()) + " " + kLayerOnly + " -o " + Quote(out.string())),
      dir);
  ASSERT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  const std::vector<float> values = ReadF32(out, &w, &h);
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  ASSERT_EQ(values.size(), expected.size());
  // Values run R, G, B, A, so i | 3 is the index of the alpha belonging to value i: 4, 5 and 6 all
  // lead to 7. Alpha itself is compared even where it is zero.
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Where the layer is fully transparent the frame's color carries nothing.
    if (expected[i | 3] == 0 && i % 4 != 3) continue;
    // The comparison is exact, with no tolerance: the expected fraction is worked out in double
    // and rounded to float once. For a 13-wide layer, i = 54 is reported as pixel 0,1 channel 2.
    ASSERT_EQ(values[i], float(expected[i])) << "pixel " << (i / 4) % std::size_t(width) << ","
                                             << i / 4 / std::size_t(width) << " channel " << i % 4;
  }
}

TEST(RenderFiles, PngLayersOfEveryKindReadExactly) {
  TempDir dir;
  struct Case {
    const char* name;
    PngKind kind;
    int width, height;
  } const cases[] = {
      {"gray 1-bit", {PNG_COLOR_TYPE_GRAY, 1, false, false}, 13, 11},
      {"gray 4-bit, interlaced", {PNG_COLOR_TYPE_GRAY, 4, true, false}, 13, 11},
      {"gray 16-bit", {PNG_COLOR_TYPE_GRAY, 16, false, false}, 13, 11},
      {"gray and alpha 8-bit, interlaced", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, false}, 13, 11},
      {"RGB 8-bit", {PNG_COLOR_TYPE_RGB, 8, false, false}, 13, 11},
      {"RGB 16-bit, interlaced", {PNG_COLOR_TYPE_RGB, 16, true, false}, 13, 11},
      {"RGBA 16-bit", {PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false}, 13, 11},
      {"RGBA 8-bit, interlaced", {PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false}, 13, 11},
      {"palette 4-bit with tRNS, interlaced", {PNG_COLOR_TYPE_PALETTE, 4, true, true}, 13, 11},
      // So small that most of the seven passes are empty.
      {"RGBA 16-bit, interlaced, 3x2", {PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false}, 3, 2},
      {"gray 8-bit, interlaced, 1x1", {PNG_COLOR_TYPE_GRAY, 8, true, false}, 1, 1},
  };
  // Most cases are 13 x 11 because neither side is a multiple of 8: the 1-bit and 4-bit rows end
  // inside a byte, and the interlaced passes are cut short.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto layer = dir / "layer.png";
    const std::vector<double> expected = WritePng(layer, c.width, c.height, c.kind);
    ExpectLayerIs(dir.path(), layer, c.width, c.height, expected);
  }
}

TEST(RenderFiles, PamLayersOfEveryKindReadExactly) {
  TempDir dir;
  struct Case {
    const char* type;
    int channels;
    unsigned maxval;
  } const cases[] = {
      {"GRAYSCALE", 1, 1000}, {"GRAYSCALE_ALPHA", 2, 255}, {"RGB", 3, 3}, {"RGB_ALPHA", 4, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The header text spells out 9 and 5 as well, so a change of size must be made in both places.
    const int width = 9, height = 5;
    std::string header = "P7\nWIDTH 9\nHEIGHT 5\nDEPTH " + std::to_string(c.channels) +
                         "\nMAXVAL " + std::to_string(c.maxval) + "\nTUPLTYPE " + c.type +
                         "\n# a comment\nENDHDR\n";
    Bytes bytes = Ascii(header);
    std::vector<double> expected;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        double f[4];
        for (int ch = 0; ch < c.channels; ++ch) {
          // Samples above MAXVAL too, which count as MAXVAL.
          const unsigned v = TestSample(x, y, ch, c.maxval + (c.maxval < 65535 ? 40 : 0));
          // PAM uses two bytes per sample, high byte first, once MAXVAL exceeds 255. In the MAXVAL
          // 255 case the largest sample is 169 (x 8, y 4, channel 1), so one byte still holds it.
          if (c.maxval > 255) bytes.push_back(uint8_t(v >> 8));
          bytes.push_back(uint8_t(v & 0xFF));
          // The MAXVAL 3 case exercises the clamp: pixel 1,0 has red 7, which is written as 7 and
          // expected back as 3 / 3 = 1.
          f[ch] = double(std::min(v, c.maxval)) / c.maxval;
        }
        const bool gray = c.channels <= 2;
        const double rgba[] = {f[0], gray ? f[0] : f[1], gray ? f[0] : f[2],
                               c.channels == 2   ? f[1]
                               : c.channels == 4 ? f[3]
                                                 : 1.0};
        expected.insert(expected.end(), rgba, rgba + 4);
      }
    }
    const auto layer = dir / "layer.pam";
    WriteBytes(layer, bytes);
    ExpectLayerIs(dir.path(), layer, width, height, expected);
  }
}

// Each of these is refused at once, from its header or the kind of file, with one line naming
// it: none is decoded, none allocates what its header declares.
TEST(RenderFiles, LyingOrWrongPicturesAreRefusedBeforeTheyTakeMemory) {
  TempDir dir;
  // The 12 bytes of image data make the whole file 69 bytes long: 8 of signature, 25 of IHDR, 24
  // of IDAT and 12 of IEND. The expected message quotes that number, so changing the data changes
  // the text.
  WriteBytes(dir / "declares_15000.png",
             PngWithHeader(15000, 15000, 16, PNG_COLOR_TYPE_RGB_ALPHA, Bytes(12, 0)));
  WriteBytes(dir / "declares_15000.pam",
             Ascii("P7\nWIDTH 15000\nHEIGHT 15000\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE "
                   "RGB_ALPHA\nENDHDR\n"));
  // 4 x 4 pixels of 3 one-byte samples need 48 bytes, so this file is short by exactly one.
  WriteBytes(dir / "pixels_short.pam",
             Ascii("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" +
                   std::string(47, 'x')));
  WriteBytes(dir / "wide.png", PngWithHeader(30001, 10, 8, PNG_COLOR_TYPE_GRAY, Bytes(12, 0)));
  WriteBytes(dir / "long_field.pam", Ascii("P7\nWIDTH " + std::string(100000, '9') + "\n"));
  // This picture's header is truthful. It is refused only because 2000 x 2000 x 4 bytes is 15.3
  // MiB, needed once for the layer and once for the output, against a limit of 16 MiB.
  WriteBytes(dir / "zero_2000.png", ZeroGrayPng(2000, 2000));
  {
    const auto whole = dir / "whole.png";
    WritePng(whole, 64, 64, {PNG_COLOR_TYPE_RGB, 8, false, false});
    Bytes bytes = ReadBytes(whole);
    // The first half still holds the signature and an intact header, so this case gets past the
    // header's own checks and fails for its missing data.
    bytes.resize(bytes.size() / 2);
    WriteBytes(dir / "truncated.png", bytes);
  }
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(mkfifo((dir / "fifo.pam").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "folder.png");
  // Link targets are resolved from the link's own folder, so each of these two links points at
  // itself.
  std::filesystem::create_symlink("loop.png", dir / "loop.png");
  std::filesystem::create_symlink("loop", dir / "loop");
  // Each file made above must be listed, whole.png included although no case renders it; otherwise
  // Leftovers would report it. out.png is left out on purpose, so a refused render that created it
  // fails the test.
  const std::vector<std::string> fixtures = {
      "declares_15000.png", "declares_15000.pam", "pixels_short.pam", "wide.png",
      "long_field.pam",     "zero_2000.png",      "whole.png",        "truncated.png",
      "fifo.pam",           "folder.png",         "loop.png",      "loop"};

  const struct {
    const char* layer;
    const char* more;
    const char* says;
  } cases[] = {
      {"declares_15000.png", "",
       "damaged PNG image (its header declares 15000x15000 pixels, 1.7 GiB of samples, which its "
       "69 bytes cannot hold)"},
      {"declares_15000.pam", "",
       "declares 15000x15000 pixels, 1.7 GiB of samples, but the file "
       "holds 0 bytes after the header"},
      {"pixels_short.pam", "", "48 bytes of samples, but the file holds 47 bytes"},
      {"wide.png", "", "the image must be 1 to 30000 pixels each way"},
      {"long_field.pam", "", "a header field is longer than any PAM field"},
      {"truncated.png", "", "damaged PNG image"},
      {"zero_2000.png", "--max-memory 16M",
       "at 8-bit: layer 15.3 MiB, output world 15.3 MiB, writing 1.5 MiB), more than "
       "--max-memory 16.0 MiB; give a smaller --layer, --depth or --downsample, or a larger "
       "--max-memory"},
      {"fifo.pam", "", "is a FIFO, not a picture file"},
      {"folder.png", "", "is a directory, not a picture file"},
      {"loop.png", "", "a loop of symbolic links"},
      // Without a picture's extension the kind of file is named before the extension.
      {"loop", "", "a loop of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layer + std::string(" ") + c.more);
    const std::string out = Quote((dir / "out.png").string());
    const RunResult r = host_test::Run(
        Render("--layer " + Quote((dir / c.layer).string()) + " " + c.more + " -o " + out),
        dir.path());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    ExpectOneLine(r);
    EXPECT_TRUE(Leftovers(dir.path(), fixtures).empty());
  }
}

TEST(RenderFiles, FramesBeyondMaxMemoryAreRefusedUpFront) {
  TempDir dir;
  const std::string out = " -o " + Quote((dir / "out.png").string());
  const struct {
    const char* args;
    const char* says;
  } cases[] = {
      {"--layer 30000x30000 --depth 16 --max-memory 8G",
       "the frame needs 13.4 GiB (a 30000x30000 layer at 16-bit: input world 6.7 GiB, output world "
       "6.7 GiB, writing 22.0 MiB), more than --max-memory 8.0 GiB"},
      // Half the size and half the input: a downsampled frame needs less.
      {"--layer 30000x30000 --depth 32 --downsample 1/2 --max-memory 6G",
       "the frame needs 6.7 GiB (a 30000x30000 layer at 32-bit float: input world 3.4 GiB, "
       "output world 3.4 GiB, writing 11.0 MiB)"},
      {"--layer 64x48 --max-memory 64K", "more than --max-memory 64.0 KiB"},
      {"--layer 64x48 --max-memory lots",
       "--max-memory \"lots\": expected a size such as 8G, 512M or 1.5G"},
      {"--layer 64x48 --max-memory 0", "--max-memory \"0\""},
      {"--layer 64x48 --max-memory 5X", "--max-memory \"5X\""},
  };
  // The expected sizes follow from 4 channels: 30000 x 30000 at 2 bytes each is 6.7 GiB per world.
  // At half size and 4 bytes each, 15000 x 15000 is 3.4 GiB, so the two worlds together come to
  // 6.7.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = host_test::Run(Render(c.args + out), dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    ExpectOneLine(r);
  }
  // These limits also cover a fraction, a lower-case suffix and the long form GiB. All three
  // renders write the same file, which is why one out.png is expected at the end.
  for (const char* fits : {"--layer 64x48 --max-memory 1M", "--layer 64x48 --max-memory 1.5m",
                           "--layer 64x48 --max-memory 2GiB"}) {
    EXPECT_EQ(host_test::Run(Render(fits + out), dir.path()).status, 0) << fits;
  }
  EXPECT_EQ(Leftovers(dir.path(), {}), std::vector<std::string>{"out.png"});
}

// Address and thread sanitizers map their shadow memory into the address space the limit takes.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(RenderFiles, MemoryThatRunsOutIsNamedWithWhatItNeeded) {
  TempDir dir;
  WriteBytes(dir / "zero_8000.png", ZeroGrayPng(8000, 8000));
  const std::string limit = "ulimit -v 800000; ";  // 800 MB of address space
  const struct {
    std::string args;
    const char* says;
  } cases[] = {
      {"--layer 20000x20000 --depth 32",
       "out of memory for the output world: 20000x20000 pixels at 32-bit float need 6.0 GiB"},
      {"--layer " + Quote((dir / "zero_8000.png").string()) + " --depth 32",
       "zero_8000.png\": out of memory: its 8000x8000 pixels at 32-bit float need 976.6 MiB"},
  };
  // The 1T limit lets each frame pass the up-front check, so the allocation itself fails under the
  // ulimit. That is why the status is 1 here, while the refusals in the other tests give 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = host_test::Run(
        limit + Render(c.args + " --max-memory 1T -o " + Quote((dir / "out.png").string())),
        dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    ExpectOneLine(r);
    EXPECT_TRUE(Leftovers(dir.path(), {"zero_8000.png"}).empty());
  }
}
#endif

TEST(RenderFiles, AnyLegalNameAndLinksAreWritten) {
  TempDir dir;
  // The longest name a folder takes: the temporary file's name does not grow with it.
  const std::string longest = std::string(251, 'n') + ".pam";
  // The first run creates the file and the second has to replace it. The name is 251 + 4 = 255
  // bytes long, the usual limit for one name, so a temporary name built by adding to it would not
  // fit.
  for (int run = 0; run < 2; ++run) {
    const RunResult r =
        host_test::Run(Render("--layer 8x8 -o " + Quote((dir / longest).string())), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // A link is written through: the file it points at is replaced, the link stays.
  WriteBytes(dir / "real.pam", Ascii("old"));
  std::filesystem::create_symlink("real.pam", dir / "link.pam");
  const RunResult r =
      host_test::Run(Render("--layer 8x8 -o " + Quote((dir / "link.pam").string())), dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.pam"));
  // The P7 signature in the target shows that the new frame went through the link and replaced the
  // old text.
  EXPECT_EQ(ReadText(dir / "real.pam").rfind("P7\n", 0), 0u);
  std::vector<std::string> names = Leftovers(dir.path(), {});
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.pam", longest, "real.pam"}));
}

TEST(RenderFiles, DestinationsThatCannotBeReplacedAreRefused) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.png").c_str(), 0644), 0);
  std::filesystem::create_symlink("loop.png", dir / "loop.png");
  const struct {
    const char* output;
    const char* says;
  } cases[] = {
      {"fifo.png", "exists and is a FIFO, not a file it can replace"},
      {"loop.png", "a loop of symbolic links"},
      {"loop.png/x.png", "a loop of symbolic links"},
  };
  // In the third case the loop is in the folder part of the path, not in the file's own name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const RunResult r =
        host_test::Run(Render("--layer 8x8 -o " + Quote((dir / c.output).string())), dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    ExpectOneLine(r);
  }
  EXPECT_TRUE(Leftovers(dir.path(), {"fifo.png", "loop.png"}).empty());
}

// A file-size limit makes the write fail (SIGXFSZ is ignored): one line, the old file kept.
TEST(RenderFiles, FileSizeLimitIsAWriteError) {
  TempDir dir;
  WriteBytes(dir / "keep.pam", Ascii("old"));
  // The limit is 2 or 4 KiB, depending on whether the shell counts blocks of 512 or 1024 bytes. A
  // 64 x 48 frame with four one-byte samples a pixel has 12288 bytes, so the write fails partway
  // under either.
  const RunResult r = host_test::Run(
      "ulimit -f 4; " + Render("--layer 64x48 -o " + Quote((dir / "keep.pam").string())),
      dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write \"" + (dir / "keep.pam").string() + "\": File too large"),
            std::string::npos)
      << r.err;
  ExpectOneLine(r);
  EXPECT_EQ(ReadText(dir / "keep.pam"), "old");
  EXPECT_EQ(Leftovers(dir.path(), {}), std::vector<std::string>{"keep.pam"});
}

// Whether process `pid` has the module mapped: it is past its checks and about to render.
bool ModuleLoaded(pid_t pid) {
  return ReadText("/proc/" + std::to_string(pid) + "/maps").find(kModulePath.filename().string()) !=
         std::string::npos;
}

// SIGINT and SIGTERM during a render: exit 130 and 143 with one line, the old file kept, nothing
// else in the folder.
TEST(RenderFiles, StoppedRenderLeavesNothingBehind) {
  TempDir dir;
  for (const int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    WriteBytes(dir / "keep.png", Ascii("old"));
    const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
    const std::string output = (dir / "keep.png").string();
    // One thread and 64 million pixels keep the render busy long enough for the signal to arrive
    // during it.
    std::vector<std::string> args = {kCliPath.string(), "render", "--layer", "8000x8000",
                                     "--threads",       "1",      "-o",      output};
    // execv needs mutable, null-terminated pointers. They lead into the strings of args, which
    // must therefore outlive them, and all of it is built before the fork so that the child has
    // nothing to allocate.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      execv(argv[0], argv.data());
      // Reached only if execv fails. _exit skips the test program's own cleanup in the child, and
      // 127 then fails the parent's status check.
      _exit(127);
    }
    // The wait is bounded: if the module never appears within 60 seconds the signal is sent
    // anyway, and the checks below decide the result.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ModuleLoaded(pid) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, signal_number);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The program must catch the signal and exit by itself; death from the signal's default action
    // would fail here. The expected codes are 128 + 2 = 130 and 128 + 15 = 143.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal_number);
    EXPECT_EQ(ReadText(err),
              signal_number == SIGINT ? "metronova: interrupted\n" : "metronova: terminated\n");
    EXPECT_EQ(ReadText(dir / "keep.png"), "old");
    EXPECT_EQ(Leftovers(dir.path(), {}), std::vector<std::string>{"keep.png"});
  }
}

}  // namespace
}  // namespace host_test
