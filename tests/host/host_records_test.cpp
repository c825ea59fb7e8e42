// The host's records as the module meets them: bytes the host does not model hold poison, a
// command that writes PF_OutData fields it may not write is caught, frames rendered through the
// poisoned records are those recorded before the records were laid out as the host lays them
// out (natively and as the Windows build under wine), and nothing thrown by a host callback
// comes back out of the module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "refhost/effect_params.h"
#include "refhost/host.h"
#include "refhost/poison.h"
#include "refhost/render.h"
#include "refhost/worlds.h"
#include "test_support.h"

namespace host_test {
namespace {

bool AllPoison(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != refhost::kPoisonByte) return false;
  }
  return true;
}

template <class Field>
bool IsPoison(const Field& field) {
  return AllPoison(&field, sizeof field);
}

class HostRecords : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.Register(), PF_Err_NONE);
    ASSERT_EQ(host.GlobalSetup().err, PF_Err_NONE);
    ASSERT_EQ(refhost::SetupParams(host).err, PF_Err_NONE);
  }
  refhost::Host host{kModulePath};
};

TEST_F(HostRecords, WhatTheHostDoesNotModelIsPoison) {
  const PF_InData in = host.MakeInData();
  EXPECT_TRUE(IsPoison(in.inter.abort));
  EXPECT_TRUE(IsPoison(in.inter.reserved));
  EXPECT_TRUE(IsPoison(in.utils));
  EXPECT_TRUE(IsPoison(in.serial_num));
  EXPECT_TRUE(IsPoison(in.src_snd));
  EXPECT_TRUE(IsPoison(in.shutter_phase));
  EXPECT_NE(in.inter.checkout_param, nullptr);
  EXPECT_NE(in.pica_basicP, nullptr);

  const PF_OutData out = refhost::Host::MakeOutData();
  EXPECT_TRUE(IsPoison(out));

  const refhost::World world(3, 2, refhost::Depth::k16);
  EXPECT_TRUE(IsPoison(world.get()->reserved0));
  EXPECT_TRUE(IsPoison(world.get()->world_flags));
  EXPECT_TRUE(IsPoison(world.get()->origin_x));
  EXPECT_EQ(world.get()->width, 3);
  EXPECT_EQ(world.get()->rowbytes, 24);

  // A checked-out slider: what the effect registered, poison in the unused word and in the
  // union beyond the slider's own member.
  const auto bpm = host.params().FindLabel("BPM");
  ASSERT_TRUE(bpm);
  PF_ParamDef def{};
  ASSERT_EQ(host.params().Checkout(*bpm, 0, 1, 30, &def), PF_Err_NONE);
  EXPECT_TRUE(IsPoison(def.unused));
  EXPECT_TRUE(AllPoison(reinterpret_cast<const unsigned char*>(&def.u) + sizeof(PF_FloatSliderDef),
                        sizeof def.u - sizeof(PF_FloatSliderDef)));
  EXPECT_EQ(def.u.fs_d.value, 150.0);
  host.params().Checkin(&def);
}

TEST(OutDataWrites, EachCommandMayWriteOnlyItsOwnFields) {
  struct Case {
    PF_Cmd cmd;
    void (*write)(PF_OutData&);
    const char* reported;  // null: allowed
  };
  const Case cases[] = {
      {PF_Cmd_GLOBAL_SETUP, [](PF_OutData& o) { o.my_version = 1, o.out_flags2 = 2; }, nullptr},
      {PF_Cmd_GLOBAL_SETUP, [](PF_OutData& o) { o.dest_snd.num_samples = 0; },
       "PF_Cmd_GLOBAL_SETUP wrote PF_OutData fields it may not write: dest_snd"},
      {PF_Cmd_ABOUT, [](PF_OutData& o) { o.return_msg[0] = 0; }, nullptr},
      {PF_Cmd_ABOUT, [](PF_OutData& o) { o.return_msg[0] = 0, o.out_flags = 0; },
       "PF_Cmd_ABOUT wrote PF_OutData fields it may not write: out_flags"},
      {PF_Cmd_PARAMS_SETUP, [](PF_OutData& o) { o.num_params = 54; }, nullptr},
      {PF_Cmd_SMART_RENDER, [](PF_OutData& o) { o.num_params = 54, o.out_flags2 = 0; },
       "PF_Cmd_SMART_RENDER wrote PF_OutData fields it may not write: num_params, out_flags2"},
      {PF_Cmd_RENDER, [](PF_OutData&) {}, nullptr},
      // The padding after num_params belongs to the field before the next one.
      {PF_Cmd_RENDER,
       [](PF_OutData& o) {
         reinterpret_cast<unsigned char*>(&o)[offsetof(PF_OutData, num_params) + 4] = 0;
       },
       "PF_Cmd_RENDER wrote PF_OutData fields it may not write: sequence_data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(refhost::CommandName(c.cmd));
    const PF_OutData before = refhost::Host::MakeOutData();
    PF_OutData after = before;
    c.write(after);
    const auto line = refhost::CheckOutDataWrites(c.cmd, before, after);
    if (c.reported == nullptr) {
      EXPECT_FALSE(line) << *line;
    } else {
      EXPECT_EQ(line.value_or("nothing reported"), c.reported);
    }
  }
}

// Frames rendered by the command: four scenes at every depth on both paths, as 64-bit FNV-1a
// hashes of the written file. The hashes were recorded before the host's records were poisoned
// and laid out as the host lays them out; the two paths give the same frame.
struct RecordedScene {
  const char* name;
  const char* args;
  uint64_t hash8, hash16, hash32;
};

const RecordedScene kRecordedScenes[] = {
    {"center", "--layer 240x180 --time 1.3 --set Anchor=Center --set Position=120,90 --set Size=80",
     0xe6233045b4ee7a49, 0xb484b90ac0a32278, 0x508d76ed623d7bd9},
    {"over-layer",
     "--layer LAYER --set 'Blend Mode=Normal' --set Anchor=Center --set Position=100,75 "
     "--set Size=70 --time 0.45 --set 'Upper Text Mode=Time'",
     0x06aa9c6399fe92f2, 0x12361b103e8ac7a6, 0x2a6261cf666cf32a},
    // 55 frames from the origin over a BPM ramp: one integration step a frame (the hashes
    // changed when a 56th step stopped counting one frame's BPM twice).
    {"comp-start",
     "--layer 240x180 --fps 24 --frame 37 --layer-offset 0.75 --set 'Origin=Comp Start' "
     "--set 'Animate BPM=on' --key BPM=0:100,4:160 --set Anchor=Center --set Position=120,90 "
     "--set Size=85",
     0xcb6d4d45648c77e8, 0x325379c289865e18, 0x8477b04b8d32c290},
    {"downsampled",
     "--layer 480x360 --downsample 1/2 --time 2.2 --set Anchor=Center --set Position=240,180 "
     "--set Size=160 --set 'Lower Text Mode=Frame'",
     0xf33b4ce0e19531d2, 0x079d89997aa0fa16, 0x6a001fd88d6fcf5b},
};

uint64_t Fnv1a(const Bytes& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

// A 200x150 RGBA layer of colour ramps whose alpha falls down the rows.
void WriteRampLayer(const std::filesystem::path& path) {
  const int w = 200, h = 150;
  Bytes bytes =
      Ascii("P7\nWIDTH 200\nHEIGHT 150\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bytes.insert(bytes.end(), {uint8_t(x * 7), uint8_t(y * 5), uint8_t((x + y) * 3),
                                 uint8_t(255 - (y & 127))});
    }
  }
  WriteBytes(path, bytes);
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Renders every recorded scene with `program` (a command-line prefix) and `module`.
void ExpectRecordedFrames(const std::string& program, const std::filesystem::path& module) {
  TempDir dir;
  WriteRampLayer(dir / "layer.pam");
  for (const RecordedScene& scene : kRecordedScenes) {
    const std::string args = Replaced(scene.args, "LAYER", Quote((dir / "layer.pam").string()));
    for (const auto& [depth, hash] : {std::pair{8, scene.hash8}, std::pair{16, scene.hash16},
                                      std::pair{32, scene.hash32}}) {
      for (const char* path : {"smart", "legacy"}) {
        SCOPED_TRACE(std::string(scene.name) + ", " + std::to_string(depth) + "-bit, " + path);
        const auto out = dir / (depth == 32 ? "frame.f32" : "frame.pam");
        const RunResult r = host_test::Run(program + " render --module " + Quote(module.string()) + " " +
                                    args + " --depth " + std::to_string(depth) + " --path " +
                                    path + " -o " + Quote(out.string()),
                                dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Fnv1a(ReadBytes(out)), hash);
      }
    }
  }
}

TEST(RecordedFrames, NativeBuildRendersThemThroughPoisonedRecords) {
  ExpectRecordedFrames(Quote(kCliPath.string()), kModulePath);
}

bool HaveWindowsBuild() {
  return !kWindowsBuildDir.empty() &&
         std::filesystem::exists(kWindowsBuildDir / "bin" / "ZT_Metronova.aex") &&
         std::filesystem::exists(kWindowsBuildDir / "bin" / "metronova.exe") &&
         std::system("command -v wine >/dev/null 2>&1") == 0;
}

TEST(RecordedFrames, WindowsBuildRendersThemUnderWine) {
  if (!HaveWindowsBuild()) GTEST_SKIP() << "no Windows build or no wine";
  ExpectRecordedFrames("wine " + Quote((kWindowsBuildDir / "bin" / "metronova.exe").string()),
                       kWindowsBuildDir / "bin" / "ZT_Metronova.aex");
}

// A host callback that throws into the module: the module answers with an error code instead
// of letting the exception reach the host, and gives back everything it held.
TEST_F(HostRecords, ExceptionsFromHostCallbacksBecomeErrorCodes) {
  using refhost::ThrowKind;
  using Callbacks = refhost::ThrowingCallbacks;
  struct Case {
    const char* name;
    ThrowKind Callbacks::*callback;
    ThrowKind kind;
    PF_Err expected;
  };
  // The smart commands report every exception but a raised host error as damage; the other
  // commands and the registration tell a failed allocation apart.
  const Case cases[] = {
      {"registration", &Callbacks::registration, ThrowKind::kHostError, PF_Interrupt_CANCEL},
      {"registration", &Callbacks::registration, ThrowKind::kOutOfMemory, PF_Err_OUT_OF_MEMORY},
      {"registration", &Callbacks::registration, ThrowKind::kOther, PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"params setup", &Callbacks::add_param, ThrowKind::kHostError, PF_Interrupt_CANCEL},
      {"params setup", &Callbacks::add_param, ThrowKind::kOutOfMemory, PF_Err_OUT_OF_MEMORY},
      {"params setup", &Callbacks::add_param, ThrowKind::kOther, PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"about", &Callbacks::ansi_sprintf, ThrowKind::kHostError, PF_Interrupt_CANCEL},
      {"about", &Callbacks::ansi_sprintf, ThrowKind::kOutOfMemory, PF_Err_OUT_OF_MEMORY},
      {"about", &Callbacks::ansi_sprintf, ThrowKind::kOther, PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"legacy", &Callbacks::pixel_format, ThrowKind::kHostError, PF_Interrupt_CANCEL},
      {"legacy", &Callbacks::pixel_format, ThrowKind::kOutOfMemory, PF_Err_OUT_OF_MEMORY},
      {"legacy", &Callbacks::pixel_format, ThrowKind::kOther, PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"smart", &Callbacks::pixel_format, ThrowKind::kHostError, PF_Interrupt_CANCEL},
      {"smart", &Callbacks::pixel_format, ThrowKind::kOutOfMemory, PF_Err_INTERNAL_STRUCT_DAMAGED},
      {"smart", &Callbacks::pixel_format, ThrowKind::kOther, PF_Err_INTERNAL_STRUCT_DAMAGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", kind " + std::to_string(int(c.kind)));
    host.throwing_callbacks() = {};
    host.throwing_callbacks().*c.callback = c.kind;
    const std::string name = c.name;
    PF_Err err = PF_Err_NONE;
    if (name == "registration") {
      err = host.Register();
    } else if (name == "params setup") {
      err = refhost::SetupParams(host).err;
    } else if (name == "about") {
      err = host.About().err;
    } else {
      refhost::FrameSettings s;
      s.path = name == "smart" ? refhost::RenderPath::kSmart : refhost::RenderPath::kLegacy;
      s.in_data.width = 64;
      s.in_data.height = 48;
      s.in_data.time_scale = 30;
      const refhost::FrameReport report = refhost::RenderFrame(host, s);
      EXPECT_TRUE(report.violations.empty()) << testing::PrintToString(report.violations);
      err = report.err;
    }
    EXPECT_EQ(err, c.expected);
    EXPECT_TRUE(host.suites().Imbalances().empty())
        << testing::PrintToString(host.suites().Imbalances());
    EXPECT_EQ(host.params().unpaired_checkouts(), 0);
    host.throwing_callbacks() = {};
    ASSERT_EQ(refhost::SetupParams(host).err, PF_Err_NONE);
  }
}

// The same under wine, where the exception unwinds from metronova.exe through the module's own
// frames.
TEST(ThrowingCallbacks, WindowsBuildTurnsThemIntoErrorCodes) {
  if (!HaveWindowsBuild()) GTEST_SKIP() << "no Windows build or no wine";
  TempDir dir;
  const std::string program =
      "wine " + Quote((kWindowsBuildDir / "bin" / "metronova.exe").string()) + " render --layer 64x48";
  struct Case {
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"--path legacy --fault throw-from-pixel-format=memory", "returned error 4;"},
      {"--path smart --fault throw-from-pixel-format=memory", "returned error 512;"},
      {"--path smart --fault throw-from-pixel-format=error", "returned error 517;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r =
        host_test::Run(program + " " + c.args + " -o " + Quote((dir / "frame.pam").string()), dir.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "frame.pam"));
  }
}

}  // namespace
}  // namespace host_test
