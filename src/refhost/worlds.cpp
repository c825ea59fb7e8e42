/*
 * Makes the pixel buffers that effects read and write, and fills, compares and converts them. Each
 * world enters its pixel address and format in a process-wide registry as the last step of
 * construction and leaves it on destruction; the world suite answers format questions from that
 * registry alone. Conversion between depths passes each channel through a double in which 1.0 is
 * full intensity.
 */
#include "refhost/worlds.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_map>

#include "refhost/host.h"
#include "refhost/poison.h"

namespace refhost {
namespace {

// The world suite's PF_GetPixelFormat carries no host context, so the live worlds are known
// process-wide, by the address of their pixels (unique while the world lives).
class WorldRegistry {
 public:
  void Add(const void* data, PF_PixelFormat format) {
    std::lock_guard lock(mutex_);
    formats_[data] = format;
  }
  void Remove(const void* data) {
    std::lock_guard lock(mutex_);
    formats_.erase(data);
  }
  bool Find(const void* data, PF_PixelFormat* format) const {
    std::lock_guard lock(mutex_);
    const auto found = formats_.find(data);
    if (found == formats_.end()) return false;
    *format = found->second;
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<const void*, PF_PixelFormat> formats_;
};

// Built on first use, so it is complete before any World's constructor ends. Static objects are
// destroyed in reverse order, so even a world of static lifetime can still remove itself at exit.
WorldRegistry& Registry() {
  static WorldRegistry registry;
  return registry;
}

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
  if (Host* host = CurrentHost()) ThrowAs(host->throwing_callbacks().pixel_format);
  if (world == nullptr || format == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
  // Only the data pointer is looked up. A copied record of a live world is therefore recognized,
  // while one whose data points further into the pixels is not.
  if (!Registry().Find(world->data, format)) {
    *format = PF_PixelFormat_INVALID;
    return PF_Err_BAD_CALLBACK_PARAM;
  }
  return PF_Err_NONE;
}

// Creating and disposing of worlds is declined with an error code, so an effect that calls these
// entries gets an answer and not a jump through a null pointer.
PF_Err NewWorld(PF_ProgPtr, A_long, A_long, PF_Boolean, PF_PixelFormat, PF_EffectWorld*) {
  return PF_Err_INVALID_CALLBACK;
}

PF_Err DisposeWorld(PF_ProgPtr, PF_EffectWorld*) { return PF_Err_INVALID_CALLBACK; }

const PF_WorldSuite2 world_suite = {NewWorld, DisposeWorld, GetPixelFormat};

// Channel conversions between the host's depths; 16-bit full intensity is 32768.
double ToFraction(const unsigned char* p, Depth depth) {
  switch (depth) {
    case Depth::k8: return *p / 255.0;
    case Depth::k16: {
      uint16_t v;
      std::memcpy(&v, p, sizeof v);
      // Values above 32768 give fractions above 1, which FromFraction clamps again for the integer
      // depths.
      return v / 32768.0;
    }
    case Depth::k32: {
      float v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
  return 0;
}

// Integer depths round to the nearest step: 8-bit 128 is 0.50196, times 32768 is 16448.25, stored
// as 16448, and that converts back to 128. NaN becomes 0 first, since clamp would let it through
// and casting it to an integer is undefined.
void FromFraction(double v, unsigned char* p, Depth depth) {
  switch (depth) {
    case Depth::k8: {
      const double c = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
      *p = static_cast<unsigned char>(std::floor(c * 255 + 0.5));
      return;
    }
    case Depth::k16: {
      const double c = std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
      const auto out = static_cast<uint16_t>(std::floor(c * 32768 + 0.5));
      std::memcpy(p, &out, sizeof out);
      return;
    }
    case Depth::k32: {
      // Float keeps values below 0 and above 1, and NaN, as they are.
      const auto out = static_cast<float>(v);
      std::memcpy(p, &out, sizeof out);
      return;
    }
  }
}

}  // namespace

PF_PixelFormat PixelFormatOf(Depth depth) {
  switch (depth) {
    case Depth::k8: return PF_PixelFormat_ARGB32;
    case Depth::k16: return PF_PixelFormat_ARGB64;
    case Depth::k32: return PF_PixelFormat_ARGB128;
  }
  return PF_PixelFormat_INVALID;
}

std::size_t ChannelSize(Depth depth) {
  switch (depth) {
    case Depth::k8: return 1;
    case Depth::k16: return 2;
    case Depth::k32: return 4;
  }
  return 1;
}

std::size_t PixelSize(Depth depth) { return 4 * ChannelSize(depth); }

const char* DepthName(Depth depth) {
  switch (depth) {
    case Depth::k8: return "8-bit";
    case Depth::k16: return "16-bit";
    case Depth::k32: return "32-bit float";
  }
  return "?";
}

World::World(A_long width, A_long height, Depth depth, A_long row_padding)
    : depth_(depth), row_padding_(row_padding) {
  if (width < 0 || height < 0) throw std::invalid_argument("a world cannot have a negative size");
  // Whole channels keep every row start aligned for its channel type: at 16 bits a padding of 2
  // passes and 3 is refused.
  if (row_padding < 0 || std::size_t(row_padding) % ChannelSize(depth) != 0) {
    throw std::invalid_argument("row padding must be a whole number of channels");
  }
  // The stride in bytes, padding included: 5 pixels at 16 bits with 8 bytes of padding make 5 × 8
  // + 8 = 48.
  const std::size_t row = std::size_t(width) * PixelSize(depth) + std::size_t(row_padding);
  if (row > 0x7fffffffu) throw std::invalid_argument("a world's rows cannot be that long");
  size_ = row * std::size_t(height);
  // At least one byte, so that even an empty world has pixels of its own to be known by.
  bytes_.reset(static_cast<unsigned char*>(std::calloc(std::max<std::size_t>(size_, 1), 1)));
  if (!bytes_) throw std::bad_alloc();
  // Flags, origin, platform and reserved words are not modeled: poison.
  Poison(world_);
  world_.data = reinterpret_cast<PF_PixelPtr>(bytes_.get());
  world_.rowbytes = A_long(row);
  world_.width = width;
  world_.height = height;
  world_.extent_hint = PF_LRect{0, 0, width, height};
  world_.pix_aspect_ratio = PF_RationalScale{1, 1};
  if (row_padding > 0) {
    for (A_long y = 0; y < height; ++y) {
      // With 48-byte rows and 8 bytes of padding, the padding of row 1 is bytes 88 to 95.
      // PaddingIntact later looks for this same byte there.
      std::memset(bytes_.get() + std::size_t(y) * row + row - std::size_t(row_padding), kPaddingByte,
                  std::size_t(row_padding));
    }
  }
  // Comes last because the destructor does not run when a constructor throws: an address entered
  // earlier would stay behind after its memory was freed.
  Registry().Add(bytes_.get(), PixelFormatOf(depth));
}

// Runs before bytes_ is freed. The other way round, another thread could be given the same address
// for a new world and lose its entry here.
World::~World() { Registry().Remove(bytes_.get()); }

void World::Free::operator()(unsigned char* bytes) const { std::free(bytes); }

// The constructor's size arithmetic without allocating, in 64 bits and with negative values taken
// as 0: 1920 × 1080 at 16 bits is 15360 × 1080 = 16588800 bytes.
uint64_t WorldBytes(A_long width, A_long height, Depth depth, A_long row_padding) {
  const uint64_t row = uint64_t(std::max<A_long>(width, 0)) * PixelSize(depth) +
                       uint64_t(std::max<A_long>(row_padding, 0));
  return row * uint64_t(std::max<A_long>(height, 0));
}

void World::FillBytes(unsigned char byte) {
  // Covers the pixels only, so the padding keeps its marker bytes.
  const std::size_t pixels = std::size_t(world_.width) * PixelSize(depth_);
  for (A_long y = 0; y < world_.height; ++y) {
    std::memset(bytes_.get() + std::size_t(y) * std::size_t(world_.rowbytes), byte, pixels);
  }
}

bool World::PaddingIntact() const {
  const std::size_t row = std::size_t(world_.rowbytes);
  for (A_long y = 0; y < world_.height; ++y) {
    // Without padding the inner loop never runs and the answer is true.
    const unsigned char* pad = bytes_.get() + std::size_t(y) * row + row - std::size_t(row_padding_);
    for (A_long i = 0; i < row_padding_; ++i) {
      if (pad[i] != kPaddingByte) return false;
    }
  }
  return true;
}

bool World::SamePixels(const World& other) const {
  if (other.depth_ != depth_ || other.width() != width() || other.height() != height()) {
    return false;
  }
  const std::size_t pixels = std::size_t(world_.width) * PixelSize(depth_);
  for (A_long y = 0; y < world_.height; ++y) {
    // Compares bytes, not values: in float, 0.0 and -0.0 differ, while NaNs with the same bits
    // match. Padding is left out, so worlds of different strides can be equal.
    if (std::memcmp(Row<unsigned char>(y), other.Row<unsigned char>(y), pixels) != 0) return false;
  }
  return true;
}

World::Fractions World::PixelFractions(A_long x, A_long y) const {
  const std::size_t c = ChannelSize(depth_);
  // The four channels are returned in memory order. At 16 bits pixel 3 starts at byte 24, with
  // channels at 24, 26, 28 and 30. The caller keeps x and y inside the world.
  const unsigned char* p = Row<unsigned char>(y) + std::size_t(x) * PixelSize(depth_);
  return {ToFraction(p, depth_), ToFraction(p + c, depth_), ToFraction(p + 2 * c, depth_),
          ToFraction(p + 3 * c, depth_)};
}

std::unique_ptr<World> ConvertWorld(const World& source, Depth depth, A_long row_padding) {
  auto out = std::make_unique<World>(source.width(), source.height(), depth, row_padding);
  const std::size_t in_c = ChannelSize(source.depth()), out_c = ChannelSize(depth);
  for (A_long y = 0; y < source.height(); ++y) {
    const unsigned char* in = source.Row<unsigned char>(y);
    unsigned char* o = out->Row<unsigned char>(y);
    // Counts channels, four to a pixel, so all of them get the same conversion. Both rows are
    // addressed through their own world, as the strides may differ.
    for (std::size_t i = 0; i < std::size_t(source.width()) * 4; ++i) {
      FromFraction(ToFraction(in + i * in_c, source.depth()), o + i * out_c, depth);
    }
  }
  return out;
}

// Unlike the suite's call, an unknown address leaves format unwritten.
bool FindWorldFormat(const void* data, PF_PixelFormat* format) {
  return Registry().Find(data, format);
}

const PF_WorldSuite2& WorldSuite() { return world_suite; }

}  // namespace refhost
