// The input layer readers of `metronova render` read files: each input is written to a file of
// this process's own, with the extension that picks the reader, and read back at one of the three
// depths (chosen by the input's length).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/images/image_formats.h"
#include "cli/images/image_io.h"
#include "refhost/error.h"

// A folder of this process's own, removed when it ends.
class FuzzFolder {
 public:
  FuzzFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("metronova_fuzz_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~FuzzFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Reads the input through the reader of `extension` in this build, or through `codec` when given.
inline int ReadLayerFromBytes(const uint8_t* data, size_t size, const char* extension,
                              const metronova_cli::ImageCodec* codec = nullptr) {
  static const FuzzFolder folder;
  static const std::filesystem::path path = folder.path() / (std::string("layer") + extension);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  const refhost::Depth depths[] = {refhost::Depth::k8, refhost::Depth::k16, refhost::Depth::k32};
  try {
    if (codec != nullptr) {
      codec->read(path, depths[size % 3], {});
    } else {
      metronova_cli::ReadLayerImage(path, depths[size % 3]);
    }
  } catch (const refhost::Error&) {
  }
  return 0;
}
