// Records the render commands hand around: the pre-render's data for the render of the same
// frame, and the block mixed into the host's render cache key.
#pragma once

#include <cstdint>

#include "hostapi/ae_effect.h"

namespace metronova {

struct PreRenderData {
  PF_LRect input_rect;       // what the host reported for the input checkout; 0 when nothing
  uint8_t has_layer_offset;  // 1 when layer_offset holds the layer's start
  double layer_offset;       // seconds
};

struct CacheKeyBlock {
  int32_t origin_mode;  // Origin popup value; 2 when it could not be read
  uint8_t zero[4];
  double layer_offset;  // seconds, 0 when not found
};
static_assert(sizeof(CacheKeyBlock) == 16);

}  // namespace metronova
