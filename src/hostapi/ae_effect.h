// Records the host passes to an effect: worlds, parameter definitions, the per-command in and out
// records, the interaction callbacks, the smart render extras and the registration callback.
#pragma once

#include "hostapi/ae_base.h"

extern "C" {

// Only pointers to the suite table appear below, so a forward declaration is enough here.
struct SPBasicSuite;

// The numerator is signed and the denominator unsigned, so convert both to a floating type before
// dividing; in plain integer arithmetic a negative num would turn into a large unsigned value.
struct PF_RationalScale {
  A_long num;
  A_u_long den;
};

struct PF_Point {
  A_long h, v;
};

struct PF_LRect {
  A_long left, top, right, bottom;
};
using PF_Rect = PF_LRect;
using PF_UnionableRect = PF_LRect;

// Alpha comes first in memory, then red, green and blue. The 16-bit and float pixels below keep
// the same channel order, so code can be shared between depths by channel name.
struct PF_Pixel {
  A_u_char alpha, red, green, blue;
};
using PF_Pixel8 = PF_Pixel;

struct PF_Pixel16 {
  A_u_short alpha, red, green, blue;
};

struct PF_PixelFloat {
  PF_FpShort alpha, red, green, blue;
};
using PF_Pixel32 = PF_PixelFloat;

using PF_PixelPtr = PF_Pixel*;

// A buffer of pixels: rows of `width` pixels, `rowbytes` apart, starting at `data`.
struct PF_EffectWorld {
  void* reserved0;
  void* reserved1;
  A_long world_flags;
  // Typed as 8-bit pixels whatever the depth of the buffer. For deeper worlds the pointer has to
  // be cast to PF_Pixel16 or PF_PixelFloat to match the world's pixel format.
  PF_PixelPtr data;
  // Counted in bytes, not pixels, and may differ from width times the pixel size. Row y starts y *
  // rowbytes bytes after data, so step between rows with a byte pointer.
  A_long rowbytes;
  A_long width;
  A_long height;
  PF_UnionableRect extent_hint;
  void* platform_ref;
  A_long reserved_long1;
  void* reserved_long4;
  PF_RationalScale pix_aspect_ratio;
  void* reserved_long2;
  A_long origin_x;
  A_long origin_y;
  A_long reserved_long3;
  // Spelled this way because `default` is a C++ keyword and cannot name a field; the parameter
  // records below do the same.
  A_long dephault;
};
using PF_LayerDef = PF_EffectWorld;

// ---- parameter definitions, one member of the union per kind ----
struct PF_SliderDef {
  A_long value;
  A_char value_str[PF_MAX_PARAM_VALUE_LEN + 1];
  A_char value_desc[PF_MAX_PARAM_DESCRIPTION_LEN + 1];
  A_long valid_min, valid_max;
  A_long slider_min, slider_max;
  A_long dephault;
};

struct PF_FixedSliderDef {
  // In 16.16 form 1.5 is stored as 1.5 x 65536 = 98304. The limits and the default of this record
  // use the same scale.
  PF_Fixed value;
  A_char value_str[PF_MAX_PARAM_VALUE_LEN + 1];
  A_char value_desc[PF_MAX_PARAM_DESCRIPTION_LEN + 1];
  PF_Fixed valid_min, valid_max;
  PF_Fixed slider_min, slider_max;
  PF_Fixed dephault;
  A_short precision;
  A_short display_flags;
};

struct PF_FloatSliderDef {
  PF_FpLong value;
  PF_FpLong phase;
  A_char value_desc[PF_MAX_PARAM_DESCRIPTION_LEN + 1];
  // The limits and the default are floats while value is a double, so a decimal such as 0.1 is not
  // the same number in both. Compare after converting to one type.
  PF_FpShort valid_min, valid_max;
  PF_FpShort slider_min, slider_max;
  PF_FpShort dephault;
  A_short precision;
  PF_ValueDisplayFlags display_flags;
  A_u_long fs_flags;
  PF_FpShort curve_tolerance;
  PF_Boolean useExponent;
  PF_FpShort exponent;
};

struct PF_AngleDef {
  PF_Fixed value;
  PF_Fixed dephault;
  PF_Fixed valid_min, valid_max;
};

struct PF_CheckBoxDef {
  A_long value;
  PF_Boolean dephault;
  // With the one-byte default before it, this byte and the short after it fill offsets 4 to 7, so
  // the pointer falls on offset 8 without hidden padding.
  A_char reserved;
  A_short reserved1;
  const A_char* nameptr;
};

struct PF_ColorDef {
  PF_Pixel value;
  PF_Pixel dephault;
};

struct PF_PointDef {
  PF_Fixed x_value;
  PF_Fixed y_value;
  // Three bytes that put restrict_bounds at offset 11 and so the fixed-point defaults at offset
  // 12.
  A_char reserved[3];
  PF_Boolean restrict_bounds;
  PF_Fixed x_dephault;
  PF_Fixed y_dephault;
};

struct PF_PopupDef {
  A_long value;
  A_short num_choices;
  A_short dephault;
  const A_char* namesptr;
};

// The members share the same storage, and nothing in the union tells which one is in use;
// PF_ParamDef::param_type does. The layer record is the largest member and sets the size of 120
// bytes for all kinds.
union PF_ParamDefUnion {
  PF_LayerDef ld;
  PF_SliderDef sd;
  PF_FixedSliderDef fd;
  PF_AngleDef ad;
  PF_CheckBoxDef bd;
  PF_ColorDef cd;
  PF_PointDef td;
  PF_PopupDef pd;
  PF_FloatSliderDef fs_d;
};

struct PF_ParamDef {
  // Two names for the same four bytes: writing one replaces the other.
  union {
    A_long id;
    A_long change_flags;
  } uu;
  PF_ParamUIFlags ui_flags;
  A_short ui_width;
  A_short ui_height;
  // Selects the member of u to read or fill: PF_Param_FLOAT_SLIDER goes with fs_d, PF_Param_COLOR
  // with cd, PF_Param_POPUP with pd. Reading another member would reinterpret unrelated bytes.
  PF_ParamType param_type;
  A_char name[32];
  PF_ParamFlags flags;
  A_long unused;
  PF_ParamDefUnion u;
};
using PF_ParamDefPtr = PF_ParamDef*;
using PF_ParamList = PF_ParamDef**;

// ---- interaction callbacks of PF_InData ----
struct PF_InteractCallbacks {
  // The time asked for is what_time / time_scale seconds. A successful checkout is paired with
  // checkin_param on the same record once its value has been read.
  PF_Err (*checkout_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time,
                           A_long time_step, A_u_long time_scale, PF_ParamDef* param);
  PF_Err (*checkin_param)(PF_ProgPtr effect_ref, PF_ParamDef* param);
  PF_Err (*add_param)(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDefPtr def);
  PF_Err (*abort)(PF_ProgPtr effect_ref);
  PF_Err (*progress)(PF_ProgPtr effect_ref, A_long current, A_long total);
  // Callbacks the effect never makes: slots that keep everything after them where the host
  // puts it.
  PF_UnusedCallback register_ui;
  PF_UnusedCallback checkout_layer_audio;
  PF_UnusedCallback checkin_layer_audio;
  PF_UnusedCallback get_audio_data;
  void* reserved_str[3];
  void* reserved[10];
};

// The audio a command carries (the effect renders none).
struct PF_SoundFormatInfo {
  PF_FpLong rateF;
  A_short num_channels;
  A_short format;
  A_short sample_size;
};

struct PF_SoundWorld {
  PF_SoundFormatInfo fi;
  A_long num_samples;
  void* dataP;
};

struct PF_SpecVersion {
  A_short major;
  A_short minor;
};

struct PF_InData {
  // Held by value, not through a pointer, so a slot added to or dropped from the callback table
  // shifts all the fields that follow.
  PF_InteractCallbacks inter;
  void* utils;
  PF_ProgPtr effect_ref;
  PF_Quality quality;
  PF_SpecVersion version;
  A_long serial_num;
  A_long appl_id;
  A_long num_params;
  A_long reserved;
  A_long what_cpu;
  A_long what_fpu;
  // Ticks, not seconds: divide by time_scale. With a scale of 24000 and a time_step of 1000, a
  // current_time of 12000 is 0.5 s, or frame 12.
  A_long current_time;
  A_long time_step;
  A_long total_time;
  A_long local_time_step;
  A_u_long time_scale;
  PF_Field field;
  PF_Fixed shutter_angle;
  A_long width;
  A_long height;
  PF_Rect extent_hint;
  A_long output_origin_x;
  A_long output_origin_y;
  PF_RationalScale downsample_x;
  PF_RationalScale downsample_y;
  PF_RationalScale pixel_aspect_ratio;
  PF_InFlags in_flags;
  void* global_data;
  void* sequence_data;
  void* frame_data;
  A_long start_sampL;
  A_long dur_sampL;
  A_long total_sampL;
  PF_SoundWorld src_snd;
  // The way to the host's other function tables, which are acquired from it by name and version.
  SPBasicSuite* pica_basicP;
  A_long pre_effect_source_origin_x;
  A_long pre_effect_source_origin_y;
  PF_Fixed shutter_phase;
};

struct PF_OutData {
  A_u_long my_version;
  A_char name[PF_MAX_EFFECT_NAME_LEN + 1];
  void* global_data;
  A_long num_params;
  void* sequence_data;
  A_long flat_sdata_size;
  void* frame_data;
  A_long width;
  A_long height;
  PF_Point origin;
  PF_OutFlags out_flags;
  // 255 characters and the terminating zero, so text copied here has to be cut to fit 256 bytes.
  A_char return_msg[PF_MAX_EFFECT_MSG_LEN + 1];
  A_long start_sampL;
  A_long dur_sampL;
  PF_SoundWorld dest_snd;
  PF_OutFlags2 out_flags2;
};

// ---- smart render ----
struct PF_RenderRequest {
  PF_LRect rect;
  PF_Field field;
  PF_ChannelMask channel_mask;
  PF_Boolean preserve_rgb_of_zero_alpha;
  A_char unused[3];
  A_long reserved[4];
};

struct PF_CheckoutResult {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  PF_RationalScale par;
  PF_Boolean solid;
  PF_Boolean reservedB[3];
  A_long ref_width;
  A_long ref_height;
  A_long reserved[6];
};

using PF_DeletePreRenderDataFunc = void (*)(void* pre_render_data);

struct PF_PreRenderInput {
  PF_RenderRequest output_request;
  A_short bitdepth;
  const void* gpu_data;
  A_long what_gpu;
  A_u_long device_index;
};

struct PF_PreRenderOutput {
  PF_LRect result_rect;
  PF_LRect max_result_rect;
  PF_Boolean solid;
  PF_Boolean reserved;
  A_short flags;
  // Carries the effect's own data from pre-render to render: the pointer left here comes back in
  // PF_SmartRenderInput::pre_render_data. The function in the next field is what the host uses to
  // free it.
  void* pre_render_data;
  PF_DeletePreRenderDataFunc delete_pre_render_data_func;
};

struct PF_PreRenderCallbacks {
  // checkout_idL is a number the effect picks. The render step passes the same number to
  // checkout_layer_pixels to get the pixels of the layer requested here.
  PF_Err (*checkout_layer)(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long checkout_idL,
                           const PF_RenderRequest* req, A_long what_time, A_long time_step,
                           A_u_long time_scale, PF_CheckoutResult* checkout_result);
  // Adds bytes to the identity under which the host caches the frame, so that a result depending
  // on something outside the parameters is not reused when that something changes.
  PF_Err (*GuidMixInPtr)(PF_ProgPtr effect_ref, A_u_long buf_sizeLu, const void* buf);
};

struct PF_PreRenderExtra {
  PF_PreRenderInput* input;
  PF_PreRenderOutput* output;
  PF_PreRenderCallbacks* cb;
};

struct PF_SmartRenderInput {
  PF_RenderRequest output_request;
  A_short bitdepth;
  void* pre_render_data;
  const void* gpu_data;
  A_long what_gpu;
  A_u_long device_index;
};

struct PF_SmartRenderCallbacks {
  PF_Err (*checkout_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL,
                                  PF_EffectWorld** pixels);
  PF_Err (*checkin_layer_pixels)(PF_ProgPtr effect_ref, A_long checkout_idL);
  PF_Err (*checkout_output)(PF_ProgPtr effect_ref, PF_EffectWorld** output);
};

struct PF_SmartRenderExtra {
  PF_SmartRenderInput* input;
  PF_SmartRenderCallbacks* cb;
};

// ---- registration and the command entry point ----
using PF_PluginDataCB2 = PF_Err (*)(PF_PluginDataPtr inPtr, const A_u_char* nameP,
                                    const A_u_char* matchNameP, const A_u_char* categoryP,
                                    const A_u_char* entryPointNameP, A_long kindL,
                                    A_long apiVersionMajorL, A_long apiVersionMinorL,
                                    A_long reservedInfoL, const A_u_char* supportURLP);

using PluginDataEntryFunction2Ptr = PF_Err (*)(PF_PluginDataPtr inPtr,
                                               PF_PluginDataCB2 inPluginDataCallBackPtr,
                                               SPBasicSuite* inSPBasicSuitePtr,
                                               const char* inHostName,
                                               const char* inHostVersion);

using EffectMainPtr = PF_Err (*)(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data,
                                 PF_ParamDef* params[], PF_LayerDef* output, void* extra);

}  // extern "C"
