// Sound read from any file the installed ffmpeg decodes (.wav, .flac, .mp3, .m4a, .ogg, a
// video's sound): its first audio stream, resampled to the rate and channels asked for. The
// decoded length is bounded (an hour), so that a long file cannot take all the memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace metronova_cli {

// The longest sound decoded, in seconds; a longer file is refused, naming this bound.
inline constexpr double kMaxDecodedSeconds = 3600;

// The whole sound as mono 32-bit float samples at `rate` (for beat tracking). Raises an
// OptionError naming `option` and `file` when the file is missing, holds no audio stream, cannot
// be decoded or is longer than kMaxDecodedSeconds.
std::vector<float> DecodeMonoSound(const std::string& option, const std::string& file, int rate);

// At most `seconds` of the sound from `start` seconds into the file (0 or more), as interleaved
// stereo 16-bit samples at `rate`: fewer where the sound ends first. Errors as DecodeMonoSound.
std::vector<std::int16_t> DecodeStereoSection(const std::string& option, const std::string& file,
                                              int rate, double start, double seconds);

}  // namespace metronova_cli
