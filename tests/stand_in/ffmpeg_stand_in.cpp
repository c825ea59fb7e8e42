// A stand-in for ffmpeg in the video tests, built for Linux and for Windows: instead of a video
// it writes into its output file (its last argument) what it was sent: "ARGS", its arguments but
// the output one line each, "FRAMES", then every byte that came through standard input. The tests
// compare the files the two builds of the command leave with it.
//
// With METRONOVA_STAND_IN_FAIL set it reads a little, says so on standard error and exits with
// status 1, as ffmpeg does on a bad option.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  if (argc < 2) return 2;
  std::vector<char> buffer(1 << 16);
  if (std::getenv("METRONOVA_STAND_IN_FAIL") != nullptr) {
    [[maybe_unused]] const std::size_t read = std::fread(buffer.data(), 1, 16, stdin);
    std::fputs("[stand-in] Unknown encoder 'no_such_codec'\nConversion failed!\n", stderr);
    return 1;
  }
  std::FILE* out = std::fopen(argv[argc - 1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "%s: cannot open the output file\n", argv[argc - 1]);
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
