// The host's suite mechanism (the basic suite) and the function tables of the suites the effect
// acquires by name and version.
#pragma once

#include <cstddef>

#include "hostapi/ae_effect.h"

extern "C" {

using SPErr = A_long;
constexpr SPErr kSPNoError = 0;
constexpr SPErr kSPSuiteNotFoundError = 0x53214664;  // 'S!Fd'

struct SPBasicSuite {
  SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
  SPErr (*ReleaseSuite)(const char* name, A_long version);
  A_long (*IsEqual)(const char* token1, const char* token2);
  SPErr (*AllocateBlock)(std::size_t size, void** block);
  SPErr (*FreeBlock)(void* block);
  SPErr (*ReallocateBlock)(void* block, std::size_t new_size, void** new_block);
  SPErr (*Undefined)();
};

// ---- "PF ANSI Suite" version 1 ----
#define kPFANSISuite "PF ANSI Suite"
constexpr A_long kPFANSISuiteVersion1 = 1;

struct PF_ANSICallbacksSuite1 {
  double (*atan)(double);
  double (*atan2)(double y, double x);
  double (*ceil)(double);
  double (*cos)(double);
  double (*exp)(double);
  double (*fabs)(double);
  double (*floor)(double);
  double (*fmod)(double, double);
  double (*hypot)(double, double);
  double (*log)(double);
  double (*log10)(double);
  double (*pow)(double, double);
  double (*sin)(double);
  double (*sqrt)(double);
  double (*tan)(double);
  int (*sprintf)(A_char* buffer, const A_char* format, ...);
  A_char* (*strcpy)(A_char* dest, const A_char* src);
  double (*asin)(double);
  double (*acos)(double);
};

// ---- "PF World Suite" version 2 ----
#define kPFWorldSuite "PF World Suite"
constexpr A_long kPFWorldSuiteVersion2 = 2;

struct PF_WorldSuite2 {
  PF_Err (*PF_NewWorld)(PF_ProgPtr effect_ref, A_long widthL, A_long heightL,
                        PF_Boolean clear_pixB, PF_PixelFormat pixel_format,
                        PF_EffectWorld* worldP);
  PF_Err (*PF_DisposeWorld)(PF_ProgPtr effect_ref, PF_EffectWorld* worldP);
  PF_Err (*PF_GetPixelFormat)(const PF_EffectWorld* worldP, PF_PixelFormat* pixel_formatP);
};

// ---- iterate suites ----
#define kPFIterate8Suite "PF Iterate8 Suite"
constexpr A_long kPFIterate8SuiteVersion2 = 2;
#define kPFIterate16Suite "PF iterate16 Suite"
constexpr A_long kPFIterate16SuiteVersion2 = 2;
#define kPFIterateFloatSuite "PF iterateFloat Suite"
constexpr A_long kPFIterateFloatSuiteVersion1 = 1;

// The pixel function an iterate call runs for every destination pixel, and the two entries the
// suites of every depth share; `iterate` is the only one the effect calls.
extern "C++" {
template <class PixelType>
using PF_IteratePixelFunc = PF_Err (*)(void* refcon, A_long x, A_long y, PixelType* in,
                                       PixelType* out);
template <class PixelType>
using PF_IterateFunc = PF_Err (*)(PF_InData* in_data, A_long progress_base, A_long progress_final,
                                  PF_EffectWorld* src, const PF_Rect* area, void* refcon,
                                  PF_IteratePixelFunc<PixelType> pix_fn, PF_EffectWorld* dst);
template <class PixelType>
using PF_IterateOriginFunc = PF_Err (*)(PF_InData* in_data, A_long progress_base,
                                        A_long progress_final, PF_EffectWorld* src,
                                        const PF_Rect* area, const PF_Point* origin, void* refcon,
                                        PF_IteratePixelFunc<PixelType> pix_fn,
                                        PF_EffectWorld* dst);
}  // extern "C++"

// The 8-bit suite has five entries, the 16-bit and float suites three.
struct PF_Iterate8Suite2 {
  PF_IterateFunc<PF_Pixel8> iterate;
  PF_IterateOriginFunc<PF_Pixel8> iterate_origin;
  PF_UnusedCallback iterate_lut;
  PF_UnusedCallback iterate_origin_non_clip_src;
  PF_UnusedCallback iterate_generic;
};

struct PF_iterate16Suite2 {
  PF_IterateFunc<PF_Pixel16> iterate;
  PF_IterateOriginFunc<PF_Pixel16> iterate_origin;
  PF_UnusedCallback iterate_origin_non_clip_src;
};

struct PF_iterateFloatSuite1 {
  PF_IterateFunc<PF_PixelFloat> iterate;
  PF_IterateOriginFunc<PF_PixelFloat> iterate_origin;
  PF_UnusedCallback iterate_origin_non_clip_src;
};

// ---- layer queries ----
struct _AEGP_LayerOpaque;
using AEGP_LayerH = _AEGP_LayerOpaque*;

struct A_Time {
  A_long value;
  A_u_long scale;
};

#define kAEGPPFInterfaceSuite "AEGP PF Interface Suite"
constexpr A_long kAEGPPFInterfaceSuiteVersion1 = 1;

struct AEGP_PFInterfaceSuite1 {
  A_Err (*AEGP_GetEffectLayer)(PF_ProgPtr effect_ref, AEGP_LayerH* layerPH);
  PF_UnusedCallback AEGP_GetNewEffectForEffect;
  PF_UnusedCallback AEGP_ConvertEffectToCompTime;
  PF_UnusedCallback AEGP_GetEffectCamera;
  PF_UnusedCallback AEGP_GetEffectCameraMatrix;
};

#define kAEGPLayerSuite "AEGP Layer Suite"
constexpr A_long kAEGPLayerSuiteVersion_15 = 15;

// The layer suite has 53 entries; the effect calls only AEGP_GetLayerOffset, the 19th. The
// others are slots that keep the table's layout.
struct AEGP_LayerSuite15 {
  PF_UnusedCallback AEGP_GetCompNumLayers;
  PF_UnusedCallback entries_before_offset[17];
  A_Err (*AEGP_GetLayerOffset)(AEGP_LayerH layerH, A_Time* offsetPT);
  PF_UnusedCallback AEGP_SetLayerOffset;
  PF_UnusedCallback entries_after_offset[33];
};

}  // extern "C"

// Every declaration above, checked against the host's layout at compile time.
#include "hostapi/ae_layout_checks.h"
