// The host's binary layout on Windows x64 (the same on Linux x86-64, where A_long is 32 bits too),
// as compile-time facts: every record's size and alignment, every declared field's offset and
// size, and the value of every constant. The numbers are the host's; a declaration that slips
// (a field moved, resized, added or dropped) fails the build here instead of misreading the
// host's records at run time.
#pragma once

#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

#include "hostapi/ae_suites.h"

// The size check also sees padding at the end, which no field check covers. Alignment matters
// because it decides where the record lands inside another one. The standard-layout test comes
// with them because offsetof is guaranteed only for such types. The last assertion has no
// semicolon, so each use supplies its own.
#define METRONOVA_CHECK_RECORD(Record, size, align)                                       \
  static_assert(sizeof(Record) == (size), #Record ": size differs from the host's");      \
  static_assert(alignof(Record) == (align), #Record ": alignment differs from the host's"); \
  static_assert(std::is_standard_layout_v<Record>, #Record ": not a plain record")
// Offset and size are both needed. If the 2-byte sample_size of PF_SoundFormatInfo grew to 4
// bytes, it would still start at 12 and the record would still be 16 bytes long; only the size
// test would notice. The declval expression is never evaluated, so no object is needed, and it
// accepts a nested path such as output_request.rect.
#define METRONOVA_CHECK_FIELD(Record, field, offset, size)                                  \
  static_assert(offsetof(Record, field) == (offset),                                        \
                #Record "." #field ": offset differs from the host's");                     \
  static_assert(sizeof(std::declval<Record&>().field) == (size),                            \
                #Record "." #field ": size differs from the host's")
// Both sides are widened to one signed 64-bit type, so enumerators and plain constants compare
// alike and -1 for PF_Param_RESERVED stays -1.
#define METRONOVA_CHECK_CONSTANT(name, value) \
  static_assert(static_cast<long long>(name) == static_cast<long long>(value), #name)
// Goes through string_view to compare the characters; comparing two char pointers would compare
// addresses. Upper and lower case count as different.
#define METRONOVA_CHECK_NAME(name, text) static_assert(std::string_view(name) == (text), #name)

namespace metronova_hostapi_layout {

// ---- scalar types ----
static_assert(sizeof(A_long) == 4 && std::is_signed_v<A_long>);
// The sign has to be tested apart from the size: A_long and A_u_long are both four bytes, so
// swapping them would leave the offsets below unchanged.
static_assert(sizeof(A_u_long) == 4 && std::is_unsigned_v<A_u_long>);
static_assert(sizeof(A_short) == 2 && sizeof(A_u_short) == 2);
// Aliases of A_long today. The test keeps them at four bytes should one of them be redefined, for
// instance as an enum with another underlying type.
static_assert(sizeof(PF_Fixed) == 4 && sizeof(PF_Err) == 4 && sizeof(PF_ParamType) == 4);
// Signed and unsigned char have the same size, so only a test of the type itself can tell the two
// booleans apart.
static_assert(std::is_same_v<PF_Boolean, signed char>, "PF_Boolean is a signed char");
static_assert(std::is_same_v<A_Boolean, unsigned char>, "A_Boolean is an unsigned char");
static_assert(std::is_same_v<PF_FpShort, float> && std::is_same_v<PF_FpLong, double>);
// The offsets below count eight bytes for each data or function pointer. On a 32-bit target this
// line fails with a clear reason next to the many offset errors.
static_assert(sizeof(void*) == 8 && sizeof(PF_UnusedCallback) == 8, "a 64-bit host");

// ---- records: size, alignment, and offset and size of each field, in bytes ----

METRONOVA_CHECK_RECORD(PF_RationalScale, 8, 4);
METRONOVA_CHECK_FIELD(PF_RationalScale, num, 0, 4);
METRONOVA_CHECK_FIELD(PF_RationalScale, den, 4, 4);

METRONOVA_CHECK_RECORD(PF_Point, 8, 4);
METRONOVA_CHECK_FIELD(PF_Point, h, 0, 4);
METRONOVA_CHECK_FIELD(PF_Point, v, 4, 4);

// Four 4-byte fields with an alignment of only 4, so inside larger records a rectangle can start
// at an offset that is no multiple of 8, as extent_hint does at 44 and at 260.
METRONOVA_CHECK_RECORD(PF_LRect, 16, 4);
METRONOVA_CHECK_FIELD(PF_LRect, left, 0, 4);
METRONOVA_CHECK_FIELD(PF_LRect, top, 4, 4);
METRONOVA_CHECK_FIELD(PF_LRect, right, 8, 4);
METRONOVA_CHECK_FIELD(PF_LRect, bottom, 12, 4);

// Made of single bytes, hence alignment 1: four bytes per pixel without padding. The deeper pixels
// below double that to 8 and then 16 bytes, so a row of the same width needs two or four times the
// bytes.
METRONOVA_CHECK_RECORD(PF_Pixel, 4, 1);
METRONOVA_CHECK_FIELD(PF_Pixel, alpha, 0, 1);
METRONOVA_CHECK_FIELD(PF_Pixel, red, 1, 1);
METRONOVA_CHECK_FIELD(PF_Pixel, green, 2, 1);
METRONOVA_CHECK_FIELD(PF_Pixel, blue, 3, 1);

METRONOVA_CHECK_RECORD(PF_Pixel16, 8, 2);
METRONOVA_CHECK_FIELD(PF_Pixel16, alpha, 0, 2);
METRONOVA_CHECK_FIELD(PF_Pixel16, red, 2, 2);
METRONOVA_CHECK_FIELD(PF_Pixel16, green, 4, 2);
METRONOVA_CHECK_FIELD(PF_Pixel16, blue, 6, 2);

METRONOVA_CHECK_RECORD(PF_PixelFloat, 16, 4);
METRONOVA_CHECK_FIELD(PF_PixelFloat, alpha, 0, 4);
METRONOVA_CHECK_FIELD(PF_PixelFloat, red, 4, 4);
METRONOVA_CHECK_FIELD(PF_PixelFloat, green, 8, 4);
METRONOVA_CHECK_FIELD(PF_PixelFloat, blue, 12, 4);

METRONOVA_CHECK_RECORD(PF_SpecVersion, 4, 2);
METRONOVA_CHECK_FIELD(PF_SpecVersion, major, 0, 2);
METRONOVA_CHECK_FIELD(PF_SpecVersion, minor, 2, 2);

// The same shape as PF_RationalScale, so the two cannot be told apart by size. The field names in
// the next two lines are what pins value before scale.
METRONOVA_CHECK_RECORD(A_Time, 8, 4);
METRONOVA_CHECK_FIELD(A_Time, value, 0, 4);
METRONOVA_CHECK_FIELD(A_Time, scale, 4, 4);

METRONOVA_CHECK_RECORD(PF_EffectWorld, 120, 8);
METRONOVA_CHECK_FIELD(PF_EffectWorld, reserved0, 0, 8);
METRONOVA_CHECK_FIELD(PF_EffectWorld, reserved1, 8, 8);
METRONOVA_CHECK_FIELD(PF_EffectWorld, world_flags, 16, 4);
// world_flags ends at 20, and the 8-byte pointer needs a multiple of 8, so bytes 20 to 23 are
// padding.
METRONOVA_CHECK_FIELD(PF_EffectWorld, data, 24, 8);
METRONOVA_CHECK_FIELD(PF_EffectWorld, rowbytes, 32, 4);
METRONOVA_CHECK_FIELD(PF_EffectWorld, width, 36, 4);
METRONOVA_CHECK_FIELD(PF_EffectWorld, height, 40, 4);
METRONOVA_CHECK_FIELD(PF_EffectWorld, extent_hint, 44, 16);
// The rectangle before it ends at 44 + 16 = 60; four bytes of padding bring the pointer to 64.
METRONOVA_CHECK_FIELD(PF_EffectWorld, platform_ref, 64, 8);
METRONOVA_CHECK_FIELD(PF_EffectWorld, reserved_long1, 72, 4);
// Follows a 4-byte field that ends at 76, so it moves up to 80. Its name and its place do not
// follow the numbering of the other reserved fields; go by the offset.
METRONOVA_CHECK_FIELD(PF_EffectWorld, reserved_long4, 80, 8);
METRONOVA_CHECK_FIELD(PF_EffectWorld, pix_aspect_ratio, 88, 8);
METRONOVA_CHECK_FIELD(PF_EffectWorld, reserved_long2, 96, 8);
METRONOVA_CHECK_FIELD(PF_EffectWorld, origin_x, 104, 4);
METRONOVA_CHECK_FIELD(PF_EffectWorld, origin_y, 108, 4);
METRONOVA_CHECK_FIELD(PF_EffectWorld, reserved_long3, 112, 4);
// Ends at 116 + 4 = 120, already a multiple of 8, so the world has no padding at its end.
METRONOVA_CHECK_FIELD(PF_EffectWorld, dephault, 116, 4);
// Being the same type, a layer parameter and a world share the checks above, and the ld member of
// the parameter union needs no separate list of fields.
static_assert(std::is_same_v<PF_LayerDef, PF_EffectWorld>);

METRONOVA_CHECK_RECORD(PF_SliderDef, 88, 4);
METRONOVA_CHECK_FIELD(PF_SliderDef, value, 0, 4);
// The two texts take 32 bytes each, 31 characters and a terminator, which is how the limits come
// to start at 4 + 32 + 32 = 68.
METRONOVA_CHECK_FIELD(PF_SliderDef, value_str, 4, 32);
METRONOVA_CHECK_FIELD(PF_SliderDef, value_desc, 36, 32);
METRONOVA_CHECK_FIELD(PF_SliderDef, valid_min, 68, 4);
METRONOVA_CHECK_FIELD(PF_SliderDef, valid_max, 72, 4);
METRONOVA_CHECK_FIELD(PF_SliderDef, slider_min, 76, 4);
METRONOVA_CHECK_FIELD(PF_SliderDef, slider_max, 80, 4);
METRONOVA_CHECK_FIELD(PF_SliderDef, dephault, 84, 4);

// Matches PF_SliderDef field by field up to offset 84 and then adds two shorts, which gives 88 + 2
// + 2 = 92. With an alignment of 4 no padding follows.
METRONOVA_CHECK_RECORD(PF_FixedSliderDef, 92, 4);
METRONOVA_CHECK_FIELD(PF_FixedSliderDef, value, 0, 4);
METRONOVA_CHECK_FIELD(PF_FixedSliderDef, value_str, 4, 32);
METRONOVA_CHECK_FIELD(PF_FixedSliderDef, value_desc, 36, 32);
METRONOVA_CHECK_FIELD(PF_FixedSliderDef, valid_min, 68, 4);
METRONOVA_CHECK_FIELD(PF_FixedSliderDef, valid_max, 72, 4);
METRONOVA_CHECK_FIELD(PF_FixedSliderDef, slider_min, 76, 4);
METRONOVA_CHECK_FIELD(PF_FixedSliderDef, slider_max, 80, 4);
METRONOVA_CHECK_FIELD(PF_FixedSliderDef, dephault, 84, 4);
METRONOVA_CHECK_FIELD(PF_FixedSliderDef, precision, 88, 2);
METRONOVA_CHECK_FIELD(PF_FixedSliderDef, display_flags, 90, 2);

// Starts with two doubles and has no value_str, so value_desc sits at 16 instead of 36 and the
// limits at 48 instead of 68. Its size is the 88 of PF_SliderDef all the same, so the size alone
// would not reveal a mix-up of the two.
METRONOVA_CHECK_RECORD(PF_FloatSliderDef, 88, 8);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, value, 0, 8);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, phase, 8, 8);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, value_desc, 16, 32);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, valid_min, 48, 4);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, valid_max, 52, 4);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, slider_min, 56, 4);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, slider_max, 60, 4);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, dephault, 64, 4);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, precision, 68, 2);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, display_flags, 70, 2);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, fs_flags, 72, 4);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, curve_tolerance, 76, 4);
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, useExponent, 80, 1);
// useExponent takes only byte 80. The float needs a multiple of 4, so bytes 81 to 83 are padding
// and the record ends at 88.
METRONOVA_CHECK_FIELD(PF_FloatSliderDef, exponent, 84, 4);

METRONOVA_CHECK_RECORD(PF_AngleDef, 16, 4);
METRONOVA_CHECK_FIELD(PF_AngleDef, value, 0, 4);
METRONOVA_CHECK_FIELD(PF_AngleDef, dephault, 4, 4);
METRONOVA_CHECK_FIELD(PF_AngleDef, valid_min, 8, 4);
METRONOVA_CHECK_FIELD(PF_AngleDef, valid_max, 12, 4);

METRONOVA_CHECK_RECORD(PF_CheckBoxDef, 16, 8);
METRONOVA_CHECK_FIELD(PF_CheckBoxDef, value, 0, 4);
METRONOVA_CHECK_FIELD(PF_CheckBoxDef, dephault, 4, 1);
METRONOVA_CHECK_FIELD(PF_CheckBoxDef, reserved, 5, 1);
METRONOVA_CHECK_FIELD(PF_CheckBoxDef, reserved1, 6, 2);
// The fields before it add up to 4 + 1 + 1 + 2 = 8, so the pointer follows directly.
METRONOVA_CHECK_FIELD(PF_CheckBoxDef, nameptr, 8, 8);

// Two byte-sized pixels, so the alignment is 1 although the record is eight bytes long.
METRONOVA_CHECK_RECORD(PF_ColorDef, 8, 1);
METRONOVA_CHECK_FIELD(PF_ColorDef, value, 0, 4);
METRONOVA_CHECK_FIELD(PF_ColorDef, dephault, 4, 4);

METRONOVA_CHECK_RECORD(PF_PointDef, 20, 4);
METRONOVA_CHECK_FIELD(PF_PointDef, x_value, 0, 4);
METRONOVA_CHECK_FIELD(PF_PointDef, y_value, 4, 4);
METRONOVA_CHECK_FIELD(PF_PointDef, reserved, 8, 3);
// Sits at 8 + 3 = 11, the last byte of its group of four. Moving it to the front of the group
// would keep the record at 20 bytes, and only this offset would show the change.
METRONOVA_CHECK_FIELD(PF_PointDef, restrict_bounds, 11, 1);
METRONOVA_CHECK_FIELD(PF_PointDef, x_dephault, 12, 4);
METRONOVA_CHECK_FIELD(PF_PointDef, y_dephault, 16, 4);

METRONOVA_CHECK_RECORD(PF_PopupDef, 16, 8);
METRONOVA_CHECK_FIELD(PF_PopupDef, value, 0, 4);
METRONOVA_CHECK_FIELD(PF_PopupDef, num_choices, 4, 2);
METRONOVA_CHECK_FIELD(PF_PopupDef, dephault, 6, 2);
// 4 + 2 + 2 = 8, so the name list pointer needs no padding before it.
METRONOVA_CHECK_FIELD(PF_PopupDef, namesptr, 8, 8);

// In a union each member starts at 0, so the lines below mostly guard the sizes. The total comes
// from ld with 120 bytes; the next largest, fd, has 92. A smaller member could therefore change
// without moving the total.
METRONOVA_CHECK_RECORD(PF_ParamDefUnion, 120, 8);
METRONOVA_CHECK_FIELD(PF_ParamDefUnion, ld, 0, 120);
METRONOVA_CHECK_FIELD(PF_ParamDefUnion, sd, 0, 88);
METRONOVA_CHECK_FIELD(PF_ParamDefUnion, fd, 0, 92);
METRONOVA_CHECK_FIELD(PF_ParamDefUnion, ad, 0, 16);
METRONOVA_CHECK_FIELD(PF_ParamDefUnion, bd, 0, 16);
METRONOVA_CHECK_FIELD(PF_ParamDefUnion, cd, 0, 8);
METRONOVA_CHECK_FIELD(PF_ParamDefUnion, td, 0, 20);
METRONOVA_CHECK_FIELD(PF_ParamDefUnion, pd, 0, 16);
METRONOVA_CHECK_FIELD(PF_ParamDefUnion, fs_d, 0, 88);

METRONOVA_CHECK_RECORD(PF_ParamDef, 176, 8);
METRONOVA_CHECK_FIELD(PF_ParamDef, uu, 0, 4);
METRONOVA_CHECK_FIELD(PF_ParamDef, ui_flags, 4, 4);
METRONOVA_CHECK_FIELD(PF_ParamDef, ui_width, 8, 2);
METRONOVA_CHECK_FIELD(PF_ParamDef, ui_height, 10, 2);
METRONOVA_CHECK_FIELD(PF_ParamDef, param_type, 12, 4);
METRONOVA_CHECK_FIELD(PF_ParamDef, name, 16, 32);
METRONOVA_CHECK_FIELD(PF_ParamDef, flags, 48, 4);
METRONOVA_CHECK_FIELD(PF_ParamDef, unused, 52, 4);
// The header of a definition is 56 bytes: 4 + 4 + 2 + 2 + 4 up to the name, 32 for the name, and 4
// + 4 for flags and unused. 56 is a multiple of 8, as the union requires, and 56 + 120 gives the
// record's 176.
METRONOVA_CHECK_FIELD(PF_ParamDef, u, 56, 120);

// Nine function pointers, three reserved pointers and ten more make 22 slots of 8 bytes, or 176.
METRONOVA_CHECK_RECORD(PF_InteractCallbacks, 176, 8);
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, checkout_param, 0, 8);
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, checkin_param, 8, 8);
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, add_param, 16, 8);
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, abort, 24, 8);
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, progress, 32, 8);
// The effect calls none of the four slots from here to get_audio_data, but they fill bytes 40 to
// 71. Dropping one would move the reserved arrays and, through PF_InData::inter, the rest of the
// input record.
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, register_ui, 40, 8);
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, checkout_layer_audio, 48, 8);
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, checkin_layer_audio, 56, 8);
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, get_audio_data, 64, 8);
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, reserved_str, 72, 24);
METRONOVA_CHECK_FIELD(PF_InteractCallbacks, reserved, 96, 80);

METRONOVA_CHECK_RECORD(PF_InData, 408, 8);
// The table is embedded, so its 176 bytes are the base for the offsets after it: utils at 176,
// effect_ref at 184.
METRONOVA_CHECK_FIELD(PF_InData, inter, 0, 176);
METRONOVA_CHECK_FIELD(PF_InData, utils, 176, 8);
METRONOVA_CHECK_FIELD(PF_InData, effect_ref, 184, 8);
METRONOVA_CHECK_FIELD(PF_InData, quality, 192, 4);
// Two shorts in one 4-byte place, major at 196 and minor at 198.
METRONOVA_CHECK_FIELD(PF_InData, version, 196, 4);
METRONOVA_CHECK_FIELD(PF_InData, serial_num, 200, 4);
METRONOVA_CHECK_FIELD(PF_InData, appl_id, 204, 4);
METRONOVA_CHECK_FIELD(PF_InData, num_params, 208, 4);
METRONOVA_CHECK_FIELD(PF_InData, reserved, 212, 4);
METRONOVA_CHECK_FIELD(PF_InData, what_cpu, 216, 4);
METRONOVA_CHECK_FIELD(PF_InData, what_fpu, 220, 4);
METRONOVA_CHECK_FIELD(PF_InData, current_time, 224, 4);
METRONOVA_CHECK_FIELD(PF_InData, time_step, 228, 4);
METRONOVA_CHECK_FIELD(PF_InData, total_time, 232, 4);
METRONOVA_CHECK_FIELD(PF_InData, local_time_step, 236, 4);
// Depends on the four time fields before it. Without local_time_step, for example, time_scale
// would be read from 236, and times computed from it would be wrong without any error at run time.
METRONOVA_CHECK_FIELD(PF_InData, time_scale, 240, 4);
METRONOVA_CHECK_FIELD(PF_InData, field, 244, 4);
METRONOVA_CHECK_FIELD(PF_InData, shutter_angle, 248, 4);
METRONOVA_CHECK_FIELD(PF_InData, width, 252, 4);
METRONOVA_CHECK_FIELD(PF_InData, height, 256, 4);
// At 260 because the rectangle needs only 4-byte alignment. It ends at 276, where output_origin_x
// follows at once.
METRONOVA_CHECK_FIELD(PF_InData, extent_hint, 260, 16);
METRONOVA_CHECK_FIELD(PF_InData, output_origin_x, 276, 4);
METRONOVA_CHECK_FIELD(PF_InData, output_origin_y, 280, 4);
METRONOVA_CHECK_FIELD(PF_InData, downsample_x, 284, 8);
METRONOVA_CHECK_FIELD(PF_InData, downsample_y, 292, 8);
METRONOVA_CHECK_FIELD(PF_InData, pixel_aspect_ratio, 300, 8);
METRONOVA_CHECK_FIELD(PF_InData, in_flags, 308, 4);
// The three scales and the flags end at 308 + 4 = 312, a multiple of 8, so the three data pointers
// follow without padding.
METRONOVA_CHECK_FIELD(PF_InData, global_data, 312, 8);
METRONOVA_CHECK_FIELD(PF_InData, sequence_data, 320, 8);
METRONOVA_CHECK_FIELD(PF_InData, frame_data, 328, 8);
METRONOVA_CHECK_FIELD(PF_InData, start_sampL, 336, 4);
METRONOVA_CHECK_FIELD(PF_InData, dur_sampL, 340, 4);
METRONOVA_CHECK_FIELD(PF_InData, total_sampL, 344, 4);
// total_sampL ends at 348, and the sound record begins with a double, so it starts at 352 after
// four bytes of padding.
METRONOVA_CHECK_FIELD(PF_InData, src_snd, 352, 32);
METRONOVA_CHECK_FIELD(PF_InData, pica_basicP, 384, 8);
METRONOVA_CHECK_FIELD(PF_InData, pre_effect_source_origin_x, 392, 4);
METRONOVA_CHECK_FIELD(PF_InData, pre_effect_source_origin_y, 396, 4);
// Ends at 404; the pointers in the record give it an alignment of 8, so four unused bytes bring
// the size to 408.
METRONOVA_CHECK_FIELD(PF_InData, shutter_phase, 400, 4);

// The same 408 bytes as PF_InData, though the fields are quite different. The equal sizes mean
// nothing, and the offsets below do the real checking.
METRONOVA_CHECK_RECORD(PF_OutData, 408, 8);
METRONOVA_CHECK_FIELD(PF_OutData, my_version, 0, 4);
METRONOVA_CHECK_FIELD(PF_OutData, name, 4, 32);
// my_version and the 32-byte name end at 36, so the pointer is moved to 40.
METRONOVA_CHECK_FIELD(PF_OutData, global_data, 40, 8);
METRONOVA_CHECK_FIELD(PF_OutData, num_params, 48, 4);
// One of two places where a 4-byte field stands between two pointers: num_params ends at 52 and
// flat_sdata_size at 68, so the pointers after them start at 56 and 72.
METRONOVA_CHECK_FIELD(PF_OutData, sequence_data, 56, 8);
METRONOVA_CHECK_FIELD(PF_OutData, flat_sdata_size, 64, 4);
METRONOVA_CHECK_FIELD(PF_OutData, frame_data, 72, 8);
METRONOVA_CHECK_FIELD(PF_OutData, width, 80, 4);
METRONOVA_CHECK_FIELD(PF_OutData, height, 84, 4);
METRONOVA_CHECK_FIELD(PF_OutData, origin, 88, 8);
METRONOVA_CHECK_FIELD(PF_OutData, out_flags, 96, 4);
METRONOVA_CHECK_FIELD(PF_OutData, return_msg, 100, 256);
// The message buffer ends at 100 + 256 = 356. A change of PF_MAX_EFFECT_MSG_LEN would move this
// field and the ones after it.
METRONOVA_CHECK_FIELD(PF_OutData, start_sampL, 356, 4);
METRONOVA_CHECK_FIELD(PF_OutData, dur_sampL, 360, 4);
// dur_sampL ends at 364; the sound record is aligned to 8 and starts at 368.
METRONOVA_CHECK_FIELD(PF_OutData, dest_snd, 368, 32);
// Separated from out_flags by more than 300 bytes, so the two flag words cannot be written as a
// pair. Four bytes of padding follow it to reach 408.
METRONOVA_CHECK_FIELD(PF_OutData, out_flags2, 400, 4);

// 16 + 4 + 4 + 1 + 3 + 16 = 44, with alignment 4. As 44 is no multiple of 8, the records that
// embed the request have to fit a short and padding behind it before their first pointer.
METRONOVA_CHECK_RECORD(PF_RenderRequest, 44, 4);
METRONOVA_CHECK_FIELD(PF_RenderRequest, rect, 0, 16);
METRONOVA_CHECK_FIELD(PF_RenderRequest, field, 16, 4);
METRONOVA_CHECK_FIELD(PF_RenderRequest, channel_mask, 20, 4);
METRONOVA_CHECK_FIELD(PF_RenderRequest, preserve_rgb_of_zero_alpha, 24, 1);
METRONOVA_CHECK_FIELD(PF_RenderRequest, unused, 25, 3);
METRONOVA_CHECK_FIELD(PF_RenderRequest, reserved, 28, 16);

METRONOVA_CHECK_RECORD(PF_CheckoutResult, 76, 4);
METRONOVA_CHECK_FIELD(PF_CheckoutResult, result_rect, 0, 16);
METRONOVA_CHECK_FIELD(PF_CheckoutResult, max_result_rect, 16, 16);
METRONOVA_CHECK_FIELD(PF_CheckoutResult, par, 32, 8);
METRONOVA_CHECK_FIELD(PF_CheckoutResult, solid, 40, 1);
// Together with solid these three bytes fill offsets 40 to 43, so ref_width starts at 44 with no
// hidden padding.
METRONOVA_CHECK_FIELD(PF_CheckoutResult, reservedB, 41, 3);
METRONOVA_CHECK_FIELD(PF_CheckoutResult, ref_width, 44, 4);
METRONOVA_CHECK_FIELD(PF_CheckoutResult, ref_height, 48, 4);
METRONOVA_CHECK_FIELD(PF_CheckoutResult, reserved, 52, 24);

METRONOVA_CHECK_RECORD(PF_PreRenderInput, 64, 8);
METRONOVA_CHECK_FIELD(PF_PreRenderInput, output_request, 0, 44);
// Looks through the embedded request, so the requested rectangle is known to begin at the very
// first byte of the input record. The same line recurs for PF_SmartRenderInput.
METRONOVA_CHECK_FIELD(PF_PreRenderInput, output_request.rect, 0, 16);
METRONOVA_CHECK_FIELD(PF_PreRenderInput, bitdepth, 44, 2);
// bitdepth ends at 46, and two bytes of padding bring the pointer to 48.
METRONOVA_CHECK_FIELD(PF_PreRenderInput, gpu_data, 48, 8);
METRONOVA_CHECK_FIELD(PF_PreRenderInput, what_gpu, 56, 4);
METRONOVA_CHECK_FIELD(PF_PreRenderInput, device_index, 60, 4);

METRONOVA_CHECK_RECORD(PF_PreRenderOutput, 56, 8);
METRONOVA_CHECK_FIELD(PF_PreRenderOutput, result_rect, 0, 16);
METRONOVA_CHECK_FIELD(PF_PreRenderOutput, max_result_rect, 16, 16);
METRONOVA_CHECK_FIELD(PF_PreRenderOutput, solid, 32, 1);
METRONOVA_CHECK_FIELD(PF_PreRenderOutput, reserved, 33, 1);
METRONOVA_CHECK_FIELD(PF_PreRenderOutput, flags, 34, 2);
// The two bytes and the short before it fill 32 to 35; the pointer waits until 40, leaving four
// bytes of padding.
METRONOVA_CHECK_FIELD(PF_PreRenderOutput, pre_render_data, 40, 8);
METRONOVA_CHECK_FIELD(PF_PreRenderOutput, delete_pre_render_data_func, 48, 8);

METRONOVA_CHECK_RECORD(PF_PreRenderCallbacks, 16, 8);
METRONOVA_CHECK_FIELD(PF_PreRenderCallbacks, checkout_layer, 0, 8);
METRONOVA_CHECK_FIELD(PF_PreRenderCallbacks, GuidMixInPtr, 8, 8);

METRONOVA_CHECK_RECORD(PF_PreRenderExtra, 24, 8);
METRONOVA_CHECK_FIELD(PF_PreRenderExtra, input, 0, 8);
METRONOVA_CHECK_FIELD(PF_PreRenderExtra, output, 8, 8);
METRONOVA_CHECK_FIELD(PF_PreRenderExtra, cb, 16, 8);

// Equal to PF_PreRenderInput up to bitdepth. The added pre_render_data takes offset 48, pushes
// gpu_data from 48 to 56 and makes the record 72 bytes instead of 64, so the two input records
// cannot stand in for each other.
METRONOVA_CHECK_RECORD(PF_SmartRenderInput, 72, 8);
METRONOVA_CHECK_FIELD(PF_SmartRenderInput, output_request, 0, 44);
METRONOVA_CHECK_FIELD(PF_SmartRenderInput, output_request.rect, 0, 16);
METRONOVA_CHECK_FIELD(PF_SmartRenderInput, bitdepth, 44, 2);
METRONOVA_CHECK_FIELD(PF_SmartRenderInput, pre_render_data, 48, 8);
METRONOVA_CHECK_FIELD(PF_SmartRenderInput, gpu_data, 56, 8);
METRONOVA_CHECK_FIELD(PF_SmartRenderInput, what_gpu, 64, 4);
METRONOVA_CHECK_FIELD(PF_SmartRenderInput, device_index, 68, 4);

METRONOVA_CHECK_RECORD(PF_SmartRenderCallbacks, 24, 8);
// The render callbacks differ from the pre-render ones in number and order: offset 0 here fetches
// pixels, where PF_PreRenderCallbacks requests a layer. Calling through the wrong table would
// reach another function with other arguments.
METRONOVA_CHECK_FIELD(PF_SmartRenderCallbacks, checkout_layer_pixels, 0, 8);
METRONOVA_CHECK_FIELD(PF_SmartRenderCallbacks, checkin_layer_pixels, 8, 8);
METRONOVA_CHECK_FIELD(PF_SmartRenderCallbacks, checkout_output, 16, 8);

METRONOVA_CHECK_RECORD(PF_SmartRenderExtra, 16, 8);
METRONOVA_CHECK_FIELD(PF_SmartRenderExtra, input, 0, 8);
METRONOVA_CHECK_FIELD(PF_SmartRenderExtra, cb, 8, 8);

// Function tables from here on. A call uses only the slot's position, so an entry in the wrong
// place would call a different host function; the offsets, in steps of 8, guard against that.
// Seven slots make 56 bytes.
METRONOVA_CHECK_RECORD(SPBasicSuite, 56, 8);
METRONOVA_CHECK_FIELD(SPBasicSuite, AcquireSuite, 0, 8);
METRONOVA_CHECK_FIELD(SPBasicSuite, ReleaseSuite, 8, 8);
METRONOVA_CHECK_FIELD(SPBasicSuite, IsEqual, 16, 8);
METRONOVA_CHECK_FIELD(SPBasicSuite, AllocateBlock, 24, 8);
METRONOVA_CHECK_FIELD(SPBasicSuite, FreeBlock, 32, 8);
METRONOVA_CHECK_FIELD(SPBasicSuite, ReallocateBlock, 40, 8);
METRONOVA_CHECK_FIELD(SPBasicSuite, Undefined, 48, 8);

// Nineteen slots, 19 x 8 = 152. Many of these functions share one signature, so the compiler would
// accept two of them swapped; the offset of each name is what catches it.
METRONOVA_CHECK_RECORD(PF_ANSICallbacksSuite1, 152, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, atan, 0, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, atan2, 8, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, ceil, 16, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, cos, 24, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, exp, 32, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, fabs, 40, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, floor, 48, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, fmod, 56, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, hypot, 64, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, log, 72, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, log10, 80, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, pow, 88, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, sin, 96, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, sqrt, 104, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, tan, 112, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, sprintf, 120, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, strcpy, 128, 8);
// asin and acos stand at the end, after the text functions, and not beside the other trigonometric
// ones. Sorting the table would break it.
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, asin, 136, 8);
METRONOVA_CHECK_FIELD(PF_ANSICallbacksSuite1, acos, 144, 8);

METRONOVA_CHECK_RECORD(PF_WorldSuite2, 24, 8);
METRONOVA_CHECK_FIELD(PF_WorldSuite2, PF_NewWorld, 0, 8);
METRONOVA_CHECK_FIELD(PF_WorldSuite2, PF_DisposeWorld, 8, 8);
METRONOVA_CHECK_FIELD(PF_WorldSuite2, PF_GetPixelFormat, 16, 8);

METRONOVA_CHECK_RECORD(PF_Iterate8Suite2, 40, 8);
METRONOVA_CHECK_FIELD(PF_Iterate8Suite2, iterate, 0, 8);
METRONOVA_CHECK_FIELD(PF_Iterate8Suite2, iterate_origin, 8, 8);
METRONOVA_CHECK_FIELD(PF_Iterate8Suite2, iterate_lut, 16, 8);
// The fourth slot here but the third in the 16-bit and float tables, which lack iterate_lut. Code
// written for one depth cannot reuse the table of another.
METRONOVA_CHECK_FIELD(PF_Iterate8Suite2, iterate_origin_non_clip_src, 24, 8);
METRONOVA_CHECK_FIELD(PF_Iterate8Suite2, iterate_generic, 32, 8);

METRONOVA_CHECK_RECORD(PF_iterate16Suite2, 24, 8);
METRONOVA_CHECK_FIELD(PF_iterate16Suite2, iterate, 0, 8);
METRONOVA_CHECK_FIELD(PF_iterate16Suite2, iterate_origin, 8, 8);
METRONOVA_CHECK_FIELD(PF_iterate16Suite2, iterate_origin_non_clip_src, 16, 8);

// The same names, offsets and size as the 16-bit table. These checks cannot tell the two apart,
// because the pixel type appears only in the function signatures.
METRONOVA_CHECK_RECORD(PF_iterateFloatSuite1, 24, 8);
METRONOVA_CHECK_FIELD(PF_iterateFloatSuite1, iterate, 0, 8);
METRONOVA_CHECK_FIELD(PF_iterateFloatSuite1, iterate_origin, 8, 8);
METRONOVA_CHECK_FIELD(PF_iterateFloatSuite1, iterate_origin_non_clip_src, 16, 8);

METRONOVA_CHECK_RECORD(AEGP_PFInterfaceSuite1, 40, 8);
METRONOVA_CHECK_FIELD(AEGP_PFInterfaceSuite1, AEGP_GetEffectLayer, 0, 8);
METRONOVA_CHECK_FIELD(AEGP_PFInterfaceSuite1, AEGP_GetNewEffectForEffect, 8, 8);
METRONOVA_CHECK_FIELD(AEGP_PFInterfaceSuite1, AEGP_ConvertEffectToCompTime, 16, 8);
METRONOVA_CHECK_FIELD(AEGP_PFInterfaceSuite1, AEGP_GetEffectCamera, 24, 8);
METRONOVA_CHECK_FIELD(AEGP_PFInterfaceSuite1, AEGP_GetEffectCameraMatrix, 32, 8);

// 424 / 8 = 53 slots, of which three are checked by name. The total size guards the number of
// slots, and the named ones guard the position of the entries around them.
METRONOVA_CHECK_RECORD(AEGP_LayerSuite15, 424, 8);
METRONOVA_CHECK_FIELD(AEGP_LayerSuite15, AEGP_GetCompNumLayers, 0, 8);
// 144 / 8 = 18, so eighteen slots come before this one, and AEGP_SetLayerOffset follows directly.
// Being one slot off would turn reading the offset into setting it.
METRONOVA_CHECK_FIELD(AEGP_LayerSuite15, AEGP_GetLayerOffset, 144, 8);
METRONOVA_CHECK_FIELD(AEGP_LayerSuite15, AEGP_SetLayerOffset, 152, 8);

METRONOVA_CHECK_RECORD(PF_SoundFormatInfo, 16, 8);
METRONOVA_CHECK_FIELD(PF_SoundFormatInfo, rateF, 0, 8);
METRONOVA_CHECK_FIELD(PF_SoundFormatInfo, num_channels, 8, 2);
METRONOVA_CHECK_FIELD(PF_SoundFormatInfo, format, 10, 2);
// Ends at 14; the double in front gives the record an alignment of 8, so two bytes of padding make
// it 16.
METRONOVA_CHECK_FIELD(PF_SoundFormatInfo, sample_size, 12, 2);

METRONOVA_CHECK_RECORD(PF_SoundWorld, 32, 8);
METRONOVA_CHECK_FIELD(PF_SoundWorld, fi, 0, 16);
METRONOVA_CHECK_FIELD(PF_SoundWorld, num_samples, 16, 4);
// num_samples ends at 20, and the pointer starts at 24, which brings the record to 32 bytes.
METRONOVA_CHECK_FIELD(PF_SoundWorld, dataP, 24, 8);

// ---- constants ----
METRONOVA_CHECK_CONSTANT(PF_Err_NONE, 0x0);
METRONOVA_CHECK_CONSTANT(PF_Err_OUT_OF_MEMORY, 0x4);
// Written in hexadecimal here and in decimal in the enum: 0x200 is 512. The codes from here to
// 0x206, or 518, are consecutive.
METRONOVA_CHECK_CONSTANT(PF_Err_INTERNAL_STRUCT_DAMAGED, 0x200);
METRONOVA_CHECK_CONSTANT(PF_Err_INVALID_INDEX, 0x201);
METRONOVA_CHECK_CONSTANT(PF_Err_UNRECOGNIZED_PARAM_TYPE, 0x202);
METRONOVA_CHECK_CONSTANT(PF_Err_INVALID_CALLBACK, 0x203);
METRONOVA_CHECK_CONSTANT(PF_Err_BAD_CALLBACK_PARAM, 0x204);
// Shares the number range of the errors, so a caller that tests only for a value other than
// PF_Err_NONE treats a cancel as a failure too.
METRONOVA_CHECK_CONSTANT(PF_Interrupt_CANCEL, 0x205);
METRONOVA_CHECK_CONSTANT(PF_Err_CANNOT_PARSE_KEYFRAME_TEXT, 0x206);
METRONOVA_CHECK_CONSTANT(PF_Cmd_ABOUT, 0x0);
METRONOVA_CHECK_CONSTANT(PF_Cmd_GLOBAL_SETUP, 0x1);
METRONOVA_CHECK_CONSTANT(PF_Cmd_UNUSED_0, 0x2);
METRONOVA_CHECK_CONSTANT(PF_Cmd_GLOBAL_SETDOWN, 0x3);
METRONOVA_CHECK_CONSTANT(PF_Cmd_PARAMS_SETUP, 0x4);
METRONOVA_CHECK_CONSTANT(PF_Cmd_SEQUENCE_SETUP, 0x5);
METRONOVA_CHECK_CONSTANT(PF_Cmd_SEQUENCE_RESETUP, 0x6);
METRONOVA_CHECK_CONSTANT(PF_Cmd_SEQUENCE_FLATTEN, 0x7);
METRONOVA_CHECK_CONSTANT(PF_Cmd_SEQUENCE_SETDOWN, 0x8);
METRONOVA_CHECK_CONSTANT(PF_Cmd_DO_DIALOG, 0x9);
METRONOVA_CHECK_CONSTANT(PF_Cmd_FRAME_SETUP, 0xa);
METRONOVA_CHECK_CONSTANT(PF_Cmd_RENDER, 0xb);
METRONOVA_CHECK_CONSTANT(PF_Cmd_FRAME_SETDOWN, 0xc);
METRONOVA_CHECK_CONSTANT(PF_Cmd_USER_CHANGED_PARAM, 0xd);
METRONOVA_CHECK_CONSTANT(PF_Cmd_UPDATE_PARAMS_UI, 0xe);
METRONOVA_CHECK_CONSTANT(PF_Cmd_EVENT, 0xf);
METRONOVA_CHECK_CONSTANT(PF_Cmd_GET_EXTERNAL_DEPENDENCIES, 0x10);
METRONOVA_CHECK_CONSTANT(PF_Cmd_COMPLETELY_GENERAL, 0x11);
METRONOVA_CHECK_CONSTANT(PF_Cmd_QUERY_DYNAMIC_FLAGS, 0x12);
METRONOVA_CHECK_CONSTANT(PF_Cmd_AUDIO_RENDER, 0x13);
METRONOVA_CHECK_CONSTANT(PF_Cmd_AUDIO_SETUP, 0x14);
METRONOVA_CHECK_CONSTANT(PF_Cmd_AUDIO_SETDOWN, 0x15);
METRONOVA_CHECK_CONSTANT(PF_Cmd_ARBITRARY_CALLBACK, 0x16);
// 0x17 is 23 and 0x18 is 24, the two smart render commands at the end of the list.
METRONOVA_CHECK_CONSTANT(PF_Cmd_SMART_PRE_RENDER, 0x17);
METRONOVA_CHECK_CONSTANT(PF_Cmd_SMART_RENDER, 0x18);
METRONOVA_CHECK_CONSTANT(PF_OutFlag_NONE, 0x0);
METRONOVA_CHECK_CONSTANT(PF_OutFlag_KEEP_RESOURCE_OPEN, 0x1);
METRONOVA_CHECK_CONSTANT(PF_OutFlag_WIDE_TIME_INPUT, 0x2);
// Flags are single bits, written as shifts in the enum: 1 << 2 is 4.
METRONOVA_CHECK_CONSTANT(PF_OutFlag_NON_PARAM_VARY, 0x4);
METRONOVA_CHECK_CONSTANT(PF_OutFlag2_NONE, 0x0);
METRONOVA_CHECK_CONSTANT(PF_OutFlag2_PARAM_GROUP_START_COLLAPSED_FLAG, 0x8);
// 1 << 10 is 0x400. The second flag word reuses low bit positions of the first, so a flag set in
// the wrong word can mean something else or nothing.
METRONOVA_CHECK_CONSTANT(PF_OutFlag2_SUPPORTS_SMART_RENDER, 0x400);
METRONOVA_CHECK_CONSTANT(PF_OutFlag2_FLOAT_COLOR_AWARE, 0x1000);
METRONOVA_CHECK_CONSTANT(PF_OutFlag2_I_MIX_GUID_DEPENDENCIES, 0x200000);
// 1 << 27 is 0x8000000, seven zeros after the 8; one zero fewer would be bit 23.
METRONOVA_CHECK_CONSTANT(PF_OutFlag2_SUPPORTS_THREADED_RENDERING, 0x8000000);
// The only negative constant in this list; the signed comparison in the macro is what lets it be
// written as -1.
METRONOVA_CHECK_CONSTANT(PF_Param_RESERVED, -1);
METRONOVA_CHECK_CONSTANT(PF_Param_LAYER, 0x0);
METRONOVA_CHECK_CONSTANT(PF_Param_SLIDER, 0x1);
METRONOVA_CHECK_CONSTANT(PF_Param_FIX_SLIDER, 0x2);
METRONOVA_CHECK_CONSTANT(PF_Param_ANGLE, 0x3);
METRONOVA_CHECK_CONSTANT(PF_Param_CHECKBOX, 0x4);
METRONOVA_CHECK_CONSTANT(PF_Param_COLOR, 0x5);
METRONOVA_CHECK_CONSTANT(PF_Param_POINT, 0x6);
METRONOVA_CHECK_CONSTANT(PF_Param_POPUP, 0x7);
METRONOVA_CHECK_CONSTANT(PF_Param_CUSTOM, 0x8);
METRONOVA_CHECK_CONSTANT(PF_Param_NO_DATA, 0x9);
// 0xa is 10. The parameter types run without gaps from -1 to 18, and each number tells which union
// member of PF_ParamDef applies.
METRONOVA_CHECK_CONSTANT(PF_Param_FLOAT_SLIDER, 0xa);
METRONOVA_CHECK_CONSTANT(PF_Param_ARBITRARY_DATA, 0xb);
METRONOVA_CHECK_CONSTANT(PF_Param_PATH, 0xc);
METRONOVA_CHECK_CONSTANT(PF_Param_GROUP_START, 0xd);
METRONOVA_CHECK_CONSTANT(PF_Param_GROUP_END, 0xe);
METRONOVA_CHECK_CONSTANT(PF_Param_BUTTON, 0xf);
METRONOVA_CHECK_CONSTANT(PF_Param_RESERVED2, 0x10);
METRONOVA_CHECK_CONSTANT(PF_Param_RESERVED3, 0x11);
METRONOVA_CHECK_CONSTANT(PF_Param_POINT_3D, 0x12);
METRONOVA_CHECK_CONSTANT(PF_ParamFlag_RESERVED1, 0x1);
METRONOVA_CHECK_CONSTANT(PF_ParamFlag_CANNOT_TIME_VARY, 0x2);
METRONOVA_CHECK_CONSTANT(PF_ParamFlag_CANNOT_INTERP, 0x4);
METRONOVA_CHECK_CONSTANT(PF_ParamFlag_RESERVED2, 0x8);
METRONOVA_CHECK_CONSTANT(PF_ParamFlag_RESERVED3, 0x10);
METRONOVA_CHECK_CONSTANT(PF_ParamFlag_START_COLLAPSED, 0x20);
METRONOVA_CHECK_CONSTANT(PF_ParamFlag_SUPERVISE, 0x40);
METRONOVA_CHECK_CONSTANT(PF_ValueDisplayFlag_NONE, 0x0);
METRONOVA_CHECK_CONSTANT(PF_ValueDisplayFlag_PERCENT, 0x1);
METRONOVA_CHECK_CONSTANT(PF_ValueDisplayFlag_PIXEL, 0x2);
// On a little-endian machine the lowest byte comes first in memory: 61 72 67 62, the letters a, r,
// g, b.
METRONOVA_CHECK_CONSTANT(PF_PixelFormat_ARGB32, 0x62677261);
METRONOVA_CHECK_CONSTANT(PF_PixelFormat_ARGB64, 0x36316561);
METRONOVA_CHECK_CONSTANT(PF_PixelFormat_ARGB128, 0x32336561);
METRONOVA_CHECK_CONSTANT(PF_PixelFormat_INVALID, 0x66646162);
// 0x1f is 31, the number of characters without the terminating zero; the arrays built from these
// limits add one and are 32 bytes long.
METRONOVA_CHECK_CONSTANT(PF_MAX_EFFECT_NAME_LEN, 0x1f);
METRONOVA_CHECK_CONSTANT(PF_MAX_EFFECT_MSG_LEN, 0xff);
METRONOVA_CHECK_CONSTANT(PF_MAX_PARAM_NAME_LEN, 0x1f);
METRONOVA_CHECK_CONSTANT(PF_MAX_PARAM_DESCRIPTION_LEN, 0x1f);
METRONOVA_CHECK_CONSTANT(PF_MAX_PARAM_VALUE_LEN, 0x1f);
// Read from the highest byte down, 65 46 4b 54 spells eFKT. That is the opposite direction to the
// pixel formats above, so one helper cannot build both kinds of code.
METRONOVA_CHECK_CONSTANT(PF_Kind_EFFECT, 0x65464b54);
METRONOVA_CHECK_CONSTANT(kSPNoError, 0x0);
METRONOVA_CHECK_CONSTANT(kSPSuiteNotFoundError, 0x53214664);
// A suite is asked for by name and version together, and the version decides which table comes
// back. Raising a number here without changing the matching struct would read the new table with
// the old layout.
METRONOVA_CHECK_CONSTANT(kPFANSISuiteVersion1, 0x1);
METRONOVA_CHECK_CONSTANT(kPFWorldSuiteVersion2, 0x2);
METRONOVA_CHECK_CONSTANT(kPFIterate8SuiteVersion2, 0x2);
METRONOVA_CHECK_CONSTANT(kPFIterate16SuiteVersion2, 0x2);
METRONOVA_CHECK_CONSTANT(kPFIterateFloatSuiteVersion1, 0x1);
METRONOVA_CHECK_CONSTANT(kAEGPPFInterfaceSuiteVersion1, 0x1);
// 0xf is 15, the version whose table AEGP_LayerSuite15 describes with its 53 slots.
METRONOVA_CHECK_CONSTANT(kAEGPLayerSuiteVersion_15, 0xf);
METRONOVA_CHECK_NAME(kPFANSISuite, "PF ANSI Suite");
METRONOVA_CHECK_NAME(kPFWorldSuite, "PF World Suite");
METRONOVA_CHECK_NAME(kPFIterate8Suite, "PF Iterate8 Suite");
METRONOVA_CHECK_NAME(kPFIterate16Suite, "PF iterate16 Suite");
METRONOVA_CHECK_NAME(kPFIterateFloatSuite, "PF iterateFloat Suite");
METRONOVA_CHECK_NAME(kAEGPPFInterfaceSuite, "AEGP PF Interface Suite");
METRONOVA_CHECK_NAME(kAEGPLayerSuite, "AEGP Layer Suite");

}  // namespace metronova_hostapi_layout

#undef METRONOVA_CHECK_RECORD
#undef METRONOVA_CHECK_FIELD
#undef METRONOVA_CHECK_CONSTANT
#undef METRONOVA_CHECK_NAME
