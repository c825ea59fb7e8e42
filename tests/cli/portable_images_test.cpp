// The PNG and OpenEXR codecs of the build without libpng and OpenEXR (the Windows build) against
// those of the Linux build: the same PNG bytes written, the same pixels read from every kind of
// PNG, the same refusals of hostile headers, and the same OpenEXR values.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <Imath/half.h>
#include <OpenEXR/ImfInputFile.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/images/half_float.h"
#include "cli/images/image_formats.h"
#include "cli_test_support.h"
#include "refhost/worlds.h"

namespace metronova_cli {
namespace {

using cli_test::ScratchFolder;
using refhost::Depth;
using refhost::World;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, so two missing files would compare equal;
// the PNG comparison checks the size first for that reason.
std::vector<unsigned char> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const ImageCodec& codec, const World& world, const fs::path& path,
           const ImageEncoding& encoding = {}) {
  // Lives until the function returns; the callers read the path right afterwards, so the bytes
  // must have left the stream's buffer by then.
  const File file(std::fopen(path.string().c_str(), "wb"));
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_NE(file, nullptr);
  codec.write(world, file.get(), encoding);
}

// A frame like a rendered one: transparent runs, a soft-edged disc and a little noise, so that
// deflate meets both repeats and literals.
std::unique_ptr<World> Frame(A_long width, A_long height, Depth depth) {
  auto world = std::make_unique<World>(width, height, depth);
  // The fixed start gives the same noise on every run, so both codecs can be compared on it and a
  // failure repeats.
  unsigned noise = 12345;
  for (A_long y = 0; y < height; ++y) {
    for (A_long x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps modulo 2^32, as this generator needs. The noise is taken from
      // bits 16 to 23, since the low bits of such a generator repeat after few steps.
      noise = noise * 1103515245 + 12345;
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      // How far the pixel lies within the radius, held to 0..1, which makes an edge one pixel
      // wide. At a width of 640 the radius is 213.33: a distance of 213 gives 0.33 and 214 gives
      // 0. In the 1x1 frame the only pixel lies 0.71 from the centre, past the radius of 0.33, and
      // is transparent.
      const double inside = std::clamp(width / 3.0 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
      // Red, green, blue, alpha. The colours are multiplied by the coverage, so none exceeds the
      // alpha.
      const double f[4] = {inside * x / width, inside * y / height,
                           inside * ((noise >> 16) % 256) / 255.0, inside};
      if (depth == Depth::k8) {
        // Pixels of a world hold alpha first, hence f[3] before the colours.
        world->At<PF_Pixel>(x, y) = {
            A_u_char(std::lround(f[3] * 255)), A_u_char(std::lround(f[0] * 255)),
            A_u_char(std::lround(f[1] * 255)), A_u_char(std::lround(f[2] * 255))};
      } else if (depth == Depth::k16) {
        // Full value at 16 bits is 32768, not 65535.
        world->At<PF_Pixel16>(x, y) = {
            A_u_short(std::lround(f[3] * 32768)), A_u_short(std::lround(f[0] * 32768)),
            A_u_short(std::lround(f[1] * 32768)), A_u_short(std::lround(f[2] * 32768))};
      } else {
        // Red runs from -0.25 to just under 1.25, so that float frames also hold values outside
        // 0..1.
        world->At<PF_PixelFloat>(x, y) = {float(f[3]), float(f[0] * 1.5 - 0.25), float(f[1]),
                                          float(f[2])};
      }
    }
  }
  return world;
}

TEST(PortableImages, PngIsWrittenByteForByteAsLibpngWritesIt) {
  ScratchFolder folder;
  // One pixel, a picture under 16 KiB (a narrowed window) and one over many IDAT chunks.
  const struct { A_long width, height; } sizes[] = {{1, 1}, {31, 17}, {640, 360}};
  for (const auto& size : sizes) {
    for (const Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                   refhost::DepthName(depth));
      const auto frame = Frame(size.width, size.height, depth);
      // Both codecs get the same frame, and the libpng file is the reference.
      Write(kPngCodec, *frame, folder / "libpng.png");
      Write(kPortablePngCodec, *frame, folder / "portable.png");
      const auto expected = FileBytes(folder / "libpng.png");
      // A PNG signature alone takes 8 bytes; without this check two empty files would pass as
      // equal.
      ASSERT_GT(expected.size(), 8u);
      // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of both files.
      EXPECT_TRUE(FileBytes(folder / "portable.png") == expected);
    }
  }
}

// ---- PNG files of every kind, written by libpng ----

struct PngKind {
  const char* name;
  int color_type;
  // Bits per sample, not per pixel; a palette index counts as one sample.
  int bit_depth;
  bool interlaced;
  bool transparency;  // a tRNS chunk
};

// libpng requires an error handler that does not return, so this one jumps back to the setjmp in
// WritePngKind.
void FailPng(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Samples of a `kind` picture of w × h, varied per pixel; palette images index a 16-entry ramp.
bool WritePngKind(const PngKind& kind, png_uint_32 w, png_uint_32 h, std::FILE* f) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, FailPng, nullptr);
  png_infop info = png_create_info_struct(png);
  // Reached a second time, with a value other than 0, when FailPng jumps; the structures are then
  // freed and the caller is told of the failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, kind.bit_depth, kind.color_type,
               kind.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (kind.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_color palette[16];
    png_byte alphas[16];
    for (int i = 0; i < 16; ++i) {
      // Over the 16 entries red rises from 0 to 255 and green falls from 255 to 15. The alphas
      // rise from 0 to 240, so no entry with an alpha is fully opaque.
      palette[i] = {png_byte(i * 17), png_byte(255 - i * 16), png_byte(i * 5)};
      alphas[i] = png_byte(i * 16);
    }
    png_set_PLTE(png, info, palette, 16);
    if (kind.transparency) png_set_tRNS(png, info, alphas, 16, nullptr);
  } else if (kind.transparency) {
    // Without a palette, tRNS names a single transparent colour instead of a list of alphas: here
    // the one whose samples are all 1.
    png_color_16 key{};
    key.red = key.green = key.blue = key.gray = 1;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  // Writes the header, palette and transparency set so far, so they have to be set before this
  // call.
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  // 7 for an Adam7 picture, otherwise 1. libpng expects all full rows again in each pass and picks
  // the pixels of that pass itself, which is why the loops below rebuild the whole picture every
  // time.
  const int passes = png_set_interlace_handling(png);
  std::vector<png_byte> row(png_get_rowbytes(png, info));
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < h; ++y) {
      // Samples under 16 bits are joined in with |=, so the bits of the row before must be
      // cleared.
      std::fill(row.begin(), row.end(), 0);
      for (png_uint_32 x = 0; x < w; ++x) {
        for (int c = 0; c < channels; ++c) {
          const unsigned top = (1u << kind.bit_depth) - 1;
          // The remainder keeps the sample within its bit depth, and the 71 per channel sets the
          // channels of a pixel apart. At 4 bits, x = 3 and y = 2 give 111 + 22 + 6 = 139, and 139
          // % 16 = 11.
          const unsigned v = (x * 37 + y * 11 + unsigned(c) * 71 + x * y) % (top + 1);
          const std::size_t bit =
              (std::size_t(x) * unsigned(channels) + unsigned(c)) * unsigned(kind.bit_depth);
          if (kind.bit_depth == 16) {
            // PNG stores 16-bit samples with the high byte first.
            row[bit / 8] = png_byte(v >> 8);
            row[bit / 8 + 1] = png_byte(v);
          } else {
            // Samples fill each byte from its high end. The 4-bit sample at x = 3 starts at bit
            // 12: byte 1, shifted by 8 - 4 - 4 = 0, so it takes the low half. At 8 bits the shift
            // is always 0.
            row[bit / 8] |= png_byte(v << (8 - kind.bit_depth - bit % 8));
          }
        }
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

TEST(PortableImages, PngReadsAsLibpngReadsIt) {
  ScratchFolder folder;
  const PngKind kinds[] = {
      {"gray 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"gray 4-bit interlaced", PNG_COLOR_TYPE_GRAY, 4, true, false},
      {"gray 8-bit with a key", PNG_COLOR_TYPE_GRAY, 8, false, true},
      {"gray 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, false},
      {"gray and alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"RGB 8-bit with a key", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"RGB 16-bit with a key", PNG_COLOR_TYPE_RGB, 16, true, true},
      {"palette 4-bit with alphas", PNG_COLOR_TYPE_PALETTE, 4, false, true},
      {"RGBA 8-bit interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
      {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
  };
  const fs::path path = folder / "layer.png";
  for (const PngKind& kind : kinds) {
    {
      // Ends with this block, before the codecs open the same path.
      const File file(std::fopen(path.string().c_str(), "wb"));
      // A width of 37 is no multiple of 8, so rows of 1-bit and 4-bit samples end inside a byte
      // (37 and 148 bits), and the interlace passes have uneven sizes.
      ASSERT_TRUE(WritePngKind(kind, 37, 23, file.get())) << kind.name;
    }
    for (const Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
      SCOPED_TRACE(std::string(kind.name) + " at " + refhost::DepthName(depth));
      // The reading by libpng is the reference, at each depth the file can be converted to.
      const auto expected = kPngCodec.read(path, depth, {});
      const auto read = kPortablePngCodec.read(path, depth, {});
      ASSERT_EQ(read->width(), 37);
      ASSERT_EQ(read->height(), 23);
      EXPECT_TRUE(read->SamePixels(*expected));
    }
  }
}

// ---- hostile files ----

void AddChunk(std::vector<unsigned char>& bytes, const char* type,
              const std::vector<unsigned char>& data) {
  // PNG numbers are big-endian: the highest byte goes first.
  const auto add32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back((unsigned char)(v >> shift));
  };
  add32(uint32_t(data.size()));
  // The checksum covers the type and the data but not the length, so the start is taken after the
  // length is written.
  const std::size_t start = bytes.size();
  bytes.insert(bytes.end(), type, type + 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  add32(uint32_t(crc32(0, bytes.data() + start, uInt(bytes.size() - start))));
}

// A PNG declaring w × h RGBA pixels of `bit_depth`, whose image data is `idat` zero bytes; with
// `overlong`, a second image data chunk then claims 2 GiB that the file does not hold.
std::vector<unsigned char> Declaring(uint32_t w, uint32_t h, std::size_t idat,
                                     bool overlong = false, unsigned char bit_depth = 8) {
  std::vector<unsigned char> bytes = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<unsigned char> header;
  for (uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back((unsigned char)(v >> shift));
  }
  // After width and height come one byte each for bit depth, colour type, compression, filter and
  // interlace: 13 bytes of header.
  header.insert(header.end(), {bit_depth, 6, 0, 0, 0});
  AddChunk(bytes, "IHDR", header);
  AddChunk(bytes, "IDAT", std::vector<unsigned char>(idat));
  // Written by hand, since AddChunk would put the true length. The length 0x7ffffff0 is 16 bytes
  // short of 2 GiB, while three bytes of data and the IEND chunk are all that follow.
  if (overlong) bytes.insert(bytes.end(), {0x7f, 0xff, 0xff, 0xf0, 'I', 'D', 'A', 'T', 1, 2, 3});
  AddChunk(bytes, "IEND", {});
  return bytes;
}

TEST(PortableImages, HostilePngIsRefusedAsLibpngRefusesIt) {
  ScratchFolder folder;
  const fs::path path = folder / "layer.png";
  // The sizes are chosen against the data: 30000x30000 RGBA pixels at 8 bits need 3.6 GB, while
  // that file carries 100 bytes of image data.
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* said;  // what both messages hold
  } cases[] = {
      {"too wide", Declaring(30001, 1, 100), "1 to 30000 pixels each way"},
      {"no pixels", Declaring(0, 5, 100), "--layer"},
      {"more pixels than the file holds", Declaring(30000, 30000, 100),
       "damaged PNG image (its header declares 30000x30000 pixels"},
      {"no image data", Declaring(4, 4, 0), "damaged PNG image"},
      {"a chunk longer than the file", Declaring(4, 4, 0, true), "damaged PNG image"},
      // Without samples to count, the size would pass any check against the file.
      {"no bits per sample", Declaring(17490, 11523, 100, false, 0),
       "not a PNG image this host reads"},
      {"not a PNG", {'P', '7', '\n'}, "not a PNG image this host reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Closed at the end of the block, so that the codecs find the whole file.
      std::ofstream out(path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    }
    int checked = 0;
    const LayerSizeCheck check = [&](A_long, A_long) { ++checked; };
    // InputErrorOf also fails the test when a codec accepts the file or raises another kind of
    // error. The two messages may differ; each only has to hold the phrase in the table.
    const std::string expected =
        cli_test::InputErrorOf([&] { kPngCodec.read(path, Depth::k8, check); });
    const std::string portable =
        cli_test::InputErrorOf([&] { kPortablePngCodec.read(path, Depth::k8, check); });
    EXPECT_NE(expected.find(c.said), std::string::npos) << expected;
    EXPECT_NE(portable.find(c.said), std::string::npos) << portable;
  }
  // The chunk lengths are checked against the file before stb_image sizes a buffer by them.
  {
    const auto bytes = Declaring(4, 4, 0, true);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // The table above asks only for a damaged image; this asks the portable codec for the exact
  // reason.
  EXPECT_NE(cli_test::InputErrorOf([&] {
              kPortablePngCodec.read(path, Depth::k8, {});
            }).find("a chunk runs past the end of the file"),
            std::string::npos);
}

// ---- OpenEXR ----

// The four channels of an OpenEXR file of `type` as floats, R, G, B, A per pixel.
std::vector<float> ExrValues(const fs::path& path, Imf::PixelType type, int* width, int* height) {
  Imf::InputFile file(path.string().c_str());
  // The bounds of the window are inclusive, hence the + 1 in both sizes.
  const auto window = file.header().dataWindow();
  *width = window.max.x - window.min.x + 1;
  *height = window.max.y - window.min.y + 1;
  EXPECT_EQ(file.header().compression(), Imf::ZIP_COMPRESSION);
  std::vector<float> values(std::size_t(*width) * std::size_t(*height) * 4);
  Imf::FrameBuffer frame;
  const char* names[] = {"R", "G", "B", "A"};
  for (int c = 0; c < 4; ++c) {
    // The stored type has to be checked here: the slices below ask for FLOAT, and OpenEXR converts
    // half values while reading, so the floats alone would not tell.
    EXPECT_EQ(file.header().channels().findChannel(names[c])->type, type);
    // Each channel starts one float after the last and steps over four. At a width of 67 a pixel
    // takes 16 bytes and a row 1072. OpenEXR takes the base as the place of pixel (0, 0), so this
    // layout is for a window that starts there.
    frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(values.data() + c),
                                      4 * sizeof(float), std::size_t(*width) * 4 * sizeof(float)));
  }
  file.setFrameBuffer(frame);
  file.readPixels(window.min.y, window.max.y);
  return values;
}

TEST(PortableImages, ExrHoldsTheValuesOpenExrWrites) {
  ScratchFolder folder;
  for (const Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
    for (const ExrChannels channels : {ExrChannels::kFloat, ExrChannels::kHalf}) {
      const bool half = channels == ExrChannels::kHalf;
      SCOPED_TRACE(std::string(refhost::DepthName(depth)) + (half ? " half" : " float"));
      const auto frame = Frame(67, 41, depth);
      Write(kExrCodec, *frame, folder / "openexr.exr", {channels});
      Write(kPortableExrCodec, *frame, folder / "portable.exr", {channels});
      // The file must hold the type that was asked for, whatever the depth of the frame.
      const Imf::PixelType type = half ? Imf::HALF : Imf::FLOAT;
      int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
      const std::vector<float> expected = ExrValues(folder / "openexr.exr", type, &w1, &h1);
      const std::vector<float> written = ExrValues(folder / "portable.exr", type, &w2, &h2);
      EXPECT_EQ(w2, w1);
      EXPECT_EQ(h2, h1);
      EXPECT_TRUE(written == expected);
      // Half the frame's own floats, as OpenEXR's half type rounds them.
      std::vector<float> row(std::size_t(w1) * 4);
      for (A_long y = 0; y < h1; ++y) {
        // The comparison above shows that both writers agree; this ties them to the frame itself,
        // row by row.
        FloatRgbaRow(*frame, y, row.data());
        for (std::size_t i = 0; i < row.size(); ++i) {
          const float stored = written[std::size_t(y) * row.size() + i];
          // Float channels must come back exactly, half channels as Imath rounds them.
          ASSERT_EQ(stored, half ? float(Imath::half(row[i])) : row[i]) << "row " << y;
        }
      }
    }
  }
}

// Rounding to half floats agrees bit for bit with Imath's half over every class of float: the
// fractions 8 and 16-bit channels give, and a sweep of bit patterns through zeros, denormals,
// normals, the rounding edge near 65504, infinities and NaN.
TEST(PortableImages, HalfFloatsRoundAsImathDoes) {
  const auto expect_same = [](float value) {
    const uint16_t ours = FloatToHalf(value);
    const uint16_t imath = Imath::half(value).bits();
    if (std::isnan(value)) {
      // For a NaN only the class counts: all exponent bits set (0x7c00) and a fraction other than
      // 0. Its remaining bits may differ from Imath's.
      ASSERT_TRUE((ours & 0x7c00) == 0x7c00 && (ours & 0x3ff) != 0) << value;  // a NaN
    } else {
      // All 16 bits are compared, so the sign of a zero counts as well.
      ASSERT_EQ(ours, imath) << std::hexfloat << value;
    }
  };
  // Every 8-bit value over 255 and, below, every 16-bit value over 32768.
  for (int v = 0; v <= 255; ++v) expect_same(float(v) / 255.0f);
  for (int v = 0; v <= 32768; ++v) expect_same(float(v) / 32768.0f);
  // The counter has 64 bits because a 32-bit one would wrap and never pass the limit. The odd step
  // varies the low bits too, over about a million patterns.
  for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 4093) {
    expect_same(std::bit_cast<float>(uint32_t(bits)));
  }
  // 65504 is the largest finite half; 65520 lies halfway to the next step and becomes infinity,
  // while 65519.99 still rounds down. The smallest half is 2^-24: 2^-25 is a tie that goes to the
  // even 0, the float just above it rounds up to 2^-24, and 1.5 * 2^-24 is a tie that goes to
  // 2^-23.
  for (const float edge : {65504.0f, 65519.99f, 65520.0f, 0x1p-24f, 0x1p-25f, 0x1.000002p-25f,
                           0x1.8p-24f, -0.0f}) {
    expect_same(edge);
    expect_same(-edge);
  }
}

}  // namespace
}  // namespace metronova_cli
