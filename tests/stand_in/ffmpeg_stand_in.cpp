// A stand-in for ffmpeg and ffprobe in the video tests, built for Linux and for Windows, which
// records what the command sends it and plays footage of its own.
//
// As ffmpeg writing a video (any other last argument than "pipe:1"): instead of a video it writes
// into its output file (its last argument) "ARGS", its arguments but the output one line each,
// "FRAMES", then every byte that came through standard input. The tests compare the files the
// two builds of the command leave with it.
//
// As ffprobe (its first argument after the name is "-v"): the footage is 8x6 pixels at 25 fps.
// As ffmpeg decoding footage to "pipe:1": three frames of that size, "rgba" or "rgba64le" as
// asked, their bytes a fixed pattern.
//
// With METRONOVA_STAND_IN_FAIL set it reads a little, says so on standard error and exits with
// status 1, as ffmpeg does on a bad option. With METRONOVA_STAND_IN_HANG=start it hangs without
// reading anything; with METRONOVA_STAND_IN_HANG=end it reads its input to the end, then hangs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int kFootageWidth = 8, kFootageHeight = 6, kFootageFrames = 3;

int Probe() {
  std::printf("{\"streams\": [{\"width\": %d, \"height\": %d, \"avg_frame_rate\": \"25/1\"}]}\n",
              kFootageWidth, kFootageHeight);
  return 0;
}

int Decode(bool wide) {
  const std::size_t bytes = std::size_t(kFootageWidth) * kFootageHeight * 4 * (wide ? 2 : 1);
  std::vector<unsigned char> frame(bytes);
  for (int n = 0; n < kFootageFrames; ++n) {
    for (std::size_t i = 0; i < bytes; ++i)
      frame[i] = (unsigned char)(i * 37 + std::size_t(n) * 101);
    if (std::fwrite(frame.data(), 1, bytes, stdout) != bytes) return 1;
  }
  return 0;
}

[[noreturn]] void Hang() {
  for (;;) {
#if defined(_WIN32)
    Sleep(1000);
#else
    sleep(1);
#endif
  }
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc < 2) return 2;
  std::vector<char> buffer(1 << 16);
  if (std::getenv("METRONOVA_STAND_IN_FAIL") != nullptr) {
    [[maybe_unused]] const std::size_t read = std::fread(buffer.data(), 1, 16, stdin);
    std::fputs("[stand-in] Unknown encoder 'no_such_codec'\nConversion failed!\n", stderr);
    return 1;
  }
  if (const char* hang = std::getenv("METRONOVA_STAND_IN_HANG")) {
    if (std::string(hang) == "end") {
      while (std::fread(buffer.data(), 1, buffer.size(), stdin) > 0) {
      }
    }
    Hang();
  }
  const std::string last = argv[argc - 1];
  if (std::string(argv[1]) == "-v") return Probe();
  if (last == "pipe:1") {
    bool wide = false;
    for (int i = 1; i < argc; ++i) wide = wide || std::string(argv[i]) == "rgba64le";
    return Decode(wide);
  }
  std::FILE* out = std::fopen(last.c_str(), "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot open the output file\n", last.c_str());
    return 1;
  }
  std::string header = "ARGS\n";
  for (int i = 1; i + 1 < argc; ++i) header += std::string(argv[i]) + "\n";
  header += "FRAMES\n";
  std::fwrite(header.data(), 1, header.size(), out);
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    std::fwrite(buffer.data(), 1, got, out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
