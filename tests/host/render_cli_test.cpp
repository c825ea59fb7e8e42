// metronova render: the images it writes (pixels read back from PAM and F32 files, headers of
// PNG and EXR files), layers read from files, and its errors, which leave nothing behind.
#include <cmath>
#include <cstring>
#include <sstream>

#include "test_support.h"

namespace host_test {
namespace {

// Runs the render command as a child process and checks its exit status, its messages and the
// files it leaves. Each test works in its own temporary folder, builds a command line through
// Render and reads the result back: PAM files through ReadPam into an Image, the other formats
// straight from their bytes. WritePam goes the other way and makes an input layer in the layout
// that ReadPam understands. Leftovers then shows whether a run put anything unexpected in the
// folder.
struct Image {
  int width = 0, height = 0, maxval = 0;
  std::vector<unsigned> samples;  // R, G, B, A per pixel
  // Rows run from the top with four samples per pixel, so At(100, 100, 3) in a 300 wide image is
  // sample (100 * 300 + 100) * 4 + 3 = 120403. Nothing checks the range, so callers assert the
  // image size first.
  unsigned At(int x, int y, int channel) const {
    return samples[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(channel)];
  }
};

Image ReadPam(const std::filesystem::path& path) {
  const Bytes bytes = ReadBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t end = text.find("ENDHDR\n");
  Image image;
  // The header text stops before ENDHDR, so the loop below ends when the text runs out and never
  // takes pixel bytes for keys.
  std::istringstream header(text.substr(0, end));
  std::string key, type;
  header >> key;  // P7
  // Every key must consume its value, or the next value would be read as a key. DEPTH has no
  // field, so its value passes through type until TUPLTYPE, which follows it, overwrites it.
  while (header >> key) {
    if (key == "WIDTH") header >> image.width;
    else if (key == "HEIGHT") header >> image.height;
    else if (key == "MAXVAL") header >> image.maxval;
    else if (key == "TUPLTYPE") header >> type;
    else header >> type;
  }
  EXPECT_EQ(type, "RGB_ALPHA");
  const std::size_t n = std::size_t(image.width) * std::size_t(image.height) * 4;
  const std::size_t at = end + 7;
  const bool wide = image.maxval > 255;
  EXPECT_EQ(bytes.size(), at + n * (wide ? 2 : 1));
  image.samples.resize(n);
  // The size check above does not stop the function, so the loop also stops at the last whole
  // sample. Samples missing from a short file stay 0.
  for (std::size_t i = 0; i < n && at + (i + 1) * (wide ? 2 : 1) <= bytes.size(); ++i) {
    // Wide samples are stored high byte first: bytes 0xCC 0xCB give 204 * 256 + 203 = 52427.
    image.samples[i] = wide ? (unsigned(bytes[at + 2 * i]) << 8) | bytes[at + 2 * i + 1] : bytes[at + i];
  }
  return image;
}

// The caller supplies width * height * 4 values, none above maxval; the count is not checked. A
// maxval above 255 switches to two bytes per sample, high byte first.
void WritePam(const std::filesystem::path& path, int width, int height, int maxval,
              const std::vector<unsigned>& rgba) {
  std::string text = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                     "\nDEPTH 4\nMAXVAL " + std::to_string(maxval) + "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  Bytes bytes(text.begin(), text.end());
  for (unsigned v : rgba) {
    if (maxval > 255) bytes.push_back(uint8_t(v >> 8));
    bytes.push_back(uint8_t(v & 0xFF));
  }
  WriteBytes(path, bytes);
}

// The arguments go in as they are, so callers must quote paths and any setting that contains a
// space.
std::string Render(const std::string& args) { return Quote(kCliPath.string()) + " render " + args; }

// Files in the folder besides the captured output.
std::vector<std::string> Leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The error test creates "sub" and "bad.pam" itself before its runs, so they do not count as
    // leftovers.
    if (name != "stdout.txt" && name != "stderr.txt" && name != "sub" && name != "bad.pam") {
      names.push_back(name);
    }
  }
  return names;
}

// The face alone at the center pixel (100, 100) of a 300 x 200 layer: black at 80 %.
constexpr char kCenterDial[] =
    "--layer 300x200 --set Anchor=Center --set Position=100.5,100.5 "
    "--set 'Upper Text Mode=Off' --set 'Lower Text Mode=Off'";

TEST(RenderCli, WritesEachDepthWithItsConversion) {
  TempDir dir;
  // At 8 bits, 80 % is 0.8 * 255 = 204 exactly. The 16-bit and 32-bit renders both end in 16-bit
  // files but differ by one step, because the former has already rounded 0.8 to 26214 of 32768.
  struct Case {
    const char* depth;
    const char* file;
    int maxval;
    unsigned center_alpha;
  } const cases[] = {
      {"8", "a.pam", 255, 204},
      {"16", "b.pam", 65535, 52427},  // 26214 of 32768 -> floor(26214 * 65535 / 32768 + 0.5)
      {"32", "c.pam", 65535, 52428},  // 0.8 -> floor(0.8 * 65535 + 0.5)
  };
  for (const Case& c : cases) {
    const auto path = dir / c.file;
    // Run needs its namespace here: inside a TEST body the plain name would find the member
    // function of the GoogleTest base class.
    const RunResult r = host_test::Run(Render(std::string(kCenterDial) + " --depth " + c.depth + " -o " +
                                   Quote(path.string())),
                            dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("300x200"), std::string::npos) << r.out;
    const Image image = ReadPam(path);
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 200);
    EXPECT_EQ(image.maxval, c.maxval);
    EXPECT_EQ(image.At(100, 100, 3), c.center_alpha) << c.depth;
    EXPECT_EQ(image.At(100, 100, 0), 0u);
    EXPECT_EQ(image.At(250, 100, 3), 0u);  // beyond the dial: transparent
  }

  // The float file holds the render's own values.
  const auto f32 = dir / "d.f32";
  const RunResult r = host_test::Run(Render(std::string(kCenterDial) + " --depth 32 -o " + Quote(f32.string())), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Bytes bytes = ReadBytes(f32);
  const std::string header = "F32RGBA\n300 200\n";
  ASSERT_EQ(bytes.size(), header.size() + 300 * 200 * 16);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(header.size())), header);
  float alpha;
  // Each pixel is four 4-byte floats, so alpha sits 12 bytes into its 16. After the 16-byte header
  // that is (100 * 300 + 100) * 16 + 12 = 481612. Copying the bytes avoids reading a float from an
  // address that may not be aligned.
  std::memcpy(&alpha, bytes.data() + header.size() + (100 * 300 + 100) * 16 + 12, 4);
  EXPECT_EQ(alpha, 0.8f);
}

TEST(RenderCli, PngAndExrFilesCarryTheirFormats) {
  TempDir dir;
  for (const char* depth : {"8", "16"}) {
    const auto png = dir / "out.png";
    const RunResult r = host_test::Run(Render(std::string("--layer 64x48 --depth ") + depth + " -o " + Quote(png.string())),
                            dir.path());
    ASSERT_EQ(r.status, 0) << r.err;  // the second run replaces the first file
    const Bytes b = ReadBytes(png);
    // The checks below index up to byte 25. The 8-byte signature and the length and type of the
    // first chunk come first, so IHDR data starts at byte 16 with width, then height, then bit
    // depth and color type.
    ASSERT_GT(b.size(), 26u);
    EXPECT_EQ(b[1], 'P');
    EXPECT_EQ(b[2], 'N');
    EXPECT_EQ((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19], 64);  // IHDR width
    EXPECT_EQ(b[24], std::string(depth) == "8" ? 8 : 16);                 // bit depth
    EXPECT_EQ(b[25], 6);                                                  // RGBA
  }
  const auto exr = dir / "out.exr";
  const RunResult r = host_test::Run(Render("--layer 64x48 --depth 32 --downsample 1/2 -o " + Quote(exr.string())), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("32x24"), std::string::npos) << r.out;
  const Bytes b = ReadBytes(exr);
  ASSERT_GT(b.size(), 4u);
  // Unlike the PNG width, this number is stored low byte first.
  EXPECT_EQ((b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24)), 20000630);  // OpenEXR magic
  // Both PNG runs share one name, so a temporary file left by any run would appear as an extra
  // entry.
  EXPECT_EQ(Leftovers(dir.path()), (std::vector<std::string>{"out.exr", "out.png"}));
}

TEST(RenderCli, LayerFileIsTheInput) {
  // A 16-bit PAM layer shown through a "Normal" frame with the dial far away: the output is the
  // layer, converted to 8 bits.
  TempDir dir;
  std::vector<unsigned> rgba;
  for (int y = 0; y < 30; ++y) {
    // Red depends only on x and green only on y, so swapped axes or channels would show. The
    // largest values, 39 * 1600 = 62400 and 29 * 2100 = 60900, still fit in 16 bits.
    for (int x = 0; x < 40; ++x) rgba.insert(rgba.end(), {unsigned(x * 1600), unsigned(y * 2100), 65535u, 65535u});
  }
  const auto layer = dir / "layer.pam";
  WritePam(layer, 40, 30, 65535, rgba);
  const auto out = dir / "out.pam";
  const RunResult r = host_test::Run(Render("--layer " + Quote(layer.string()) +
                                 " --set 'Blend Mode=Normal' --set Position=-5000,-5000 -o " +
                                 Quote(out.string())),
                          dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const Image image = ReadPam(out);
  ASSERT_EQ(image.width, 40);
  ASSERT_EQ(image.height, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      // Going from 65535 to 255 divides by 257 and rounds to nearest: x = 1 gives 1600 / 257 =
      // 6.2, so 6, and x = 39 gives 242.8, so 243.
      ASSERT_EQ(image.At(x, y, 0), unsigned(std::floor(x * 1600 * 255.0 / 65535 + 0.5))) << x << "," << y;
      ASSERT_EQ(image.At(x, y, 1), unsigned(std::floor(y * 2100 * 255.0 / 65535 + 0.5)));
      ASSERT_EQ(image.At(x, y, 3), 255u);
    }
  }
}

TEST(RenderCli, ErrorsComeFirstAndLeaveNothingBehind) {
  TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  WriteBytes(dir / "bad.pam", Ascii("P7\nWIDTH 2\nENDHDR\n"));
  const std::string x = Quote((dir / "x.png").string());
  // Status 2 marks options and inputs refused up front, status 1 a render that started and
  // returned an error. An injected code such as 7 must reach the message unchanged.
  struct Case {
    std::string args;
    int status;
    const char* message;
  } const cases[] = {
      {"-o " + Quote((dir / "sub").string()), 2, "is a directory"},
      {"-o /nonexistent-folder/x.png", 2, "does not exist"},
      {"-o " + Quote((dir / "x.bmp").string()), 2,
       "unknown output type \".bmp\"; expected a picture (.png, .exr, .pam or .f32), a video "
       "(.mov, .webm, .mp4 or .gif), the click alone (.wav) or a numbered sequence"},
      {"--layer 64x48", 2, "--output is required"},
      {"--depth 12 -o " + x, 2, "--depth \"12\""},
      {"--downsample 1/0 -o " + x, 2, "--downsample"},
      {"--downsample 3/2 -o " + x, 2, "--downsample"},
      {"--path fast -o " + x, 2, "--path \"fast\""},
      {"--exr double -o " + x, 2, "--exr \"double\": expected float or half"},
      {"--layer " + Quote((dir / "missing.png").string()) + " -o " + x, 2, "no such file"},
      {"--layer " + Quote((dir / "bad.pam").string()) + " -o " + x, 2, "not a PAM image"},
      {"--fault fail-output-checkout=zero -o " + x, 2, "non-zero error code"},
      {"--fault bogus -o " + x, 2, "throw-from-pixel-format=error|memory|other, no-world-suite"},
      {"--threads abc -o " + x, 2, "--threads \"abc\": expected a whole number from 0 to 64"},
      {"--threads 65 -o " + x, 2, "--threads \"65\""},
      {"--depth= -o " + x, 2, "--depth \"\": expected 8, 16 or 32"},
      {"--layer /dev/zero -o " + x, 2, "is a character device, not a picture file"},
      {"--layer 64x48 --fault no-iterate-suite -o " + x, 1, "returned error 516"},
      {"--layer 64x48 --fault fail-output-checkout=7 -o " + x, 1, "returned error 7"},
      {"--layer 64x48 --path legacy --fault no-iterate-suite -o " + x, 1, "render returned error 516"},
  };
  // All cases share one folder, so a file left by one would also fail the cases after it.
  for (const Case& c : cases) {
    const RunResult r = host_test::Run(Render(c.args), dir.path());
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. With the newline count below, it holds each error to a single line.
    EXPECT_EQ(r.err.rfind("metronova: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(Leftovers(dir.path()).empty()) << c.args;
  }
}

}  // namespace
}  // namespace host_test
