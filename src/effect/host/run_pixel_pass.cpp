#include "effect/host/run_pixel_pass.h"

#include "effect/host/host_suites.h"
#include "effect/raster/pixel_pass.h"
#include "effect/raster/shading_plan.h"

namespace metronova {

PF_Err RunPixelPass(PF_InData* in_data, DialState& state, PF_EffectWorld* source,
                    PF_EffectWorld* destination) {
  HostSuites suites(in_data->pica_basicP);
  PlanShading(state, destination->width, destination->height);
  const A_long rows = destination->extent_hint.bottom - destination->extent_hint.top;

  // A host without the world suite gets 8-bit output. The suite goes back as soon as the
  // format is known, before the pass.
  PF_PixelFormat format = PF_PixelFormat_ARGB32;
  {
    HostSuites world_suites(in_data->pica_basicP);
    const auto* world = world_suites.TryGet<PF_WorldSuite2>(kPFWorldSuite, kPFWorldSuiteVersion2);
    if (world != nullptr) world->PF_GetPixelFormat(destination, &format);
  }

  void* refcon = &state;  // the host hands it back unread
  switch (format) {
    case PF_PixelFormat_ARGB128:
      return suites.Get<PF_iterateFloatSuite1>(kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1)
          .iterate(in_data, 0, rows, source, nullptr, refcon, PixelFunctionFloat, destination);
    case PF_PixelFormat_ARGB64:
      return suites.Get<PF_iterate16Suite2>(kPFIterate16Suite, kPFIterate16SuiteVersion2)
          .iterate(in_data, 0, rows, source, nullptr, refcon, PixelFunction16, destination);
    default:
      return suites.Get<PF_Iterate8Suite2>(kPFIterate8Suite, kPFIterate8SuiteVersion2)
          .iterate(in_data, 0, rows, source, nullptr, refcon, PixelFunction8, destination);
  }
}

}  // namespace metronova
