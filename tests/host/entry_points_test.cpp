// The module's two entry points, driven through the reference host: registration, the command
// dispatch for every command number, the about text and the global setup words.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "refhost/host.h"
#include "test_support.h"

namespace host_test {
namespace {

// Kept as an array and not a pointer, so sizeof yields the text plus its terminating zero; the
// byte comparison in the about test copies exactly that many bytes.
constexpr char kAboutText[] =
    "ZT Metronova v1.0.0 - ztlabs.dev\r"
    "A tempo dial: two pointers, a tick ring and a numeric readout, driven by one BPM.";

// Commands with a handler; every other number must be answered with 0 and no writes.
const std::set<PF_Cmd> kHandled = {PF_Cmd_ABOUT,  PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP,
                                   PF_Cmd_RENDER, PF_Cmd_SMART_PRE_RENDER, PF_Cmd_SMART_RENDER};

// Gives every byte, padding included, the value 0xA5, so two results compare equal and a stray
// write shows up, even one that stores 0. Only a write of 0xA5 itself would go unnoticed.
PF_OutData PatternFilled() {
  PF_OutData out;
  std::memset(&out, 0xA5, sizeof out);
  return out;
}

// Compares padding as well as fields, so both sides have to start from PatternFilled(); a
// value-initialized record would differ everywhere.
bool SameBytes(const PF_OutData& a, const PF_OutData& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class EntryPoints : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so suite counts and the registration record
  // never carry over from one test to the next.
  refhost::Host host{kModulePath};
};

TEST_F(EntryPoints, RegistrationPassesTheIdentityAndReturnsTheCallbacksResult) {
  EXPECT_EQ(host.Register(1234), 1234);
  const refhost::Registration& r = host.registration();
  EXPECT_EQ(r.calls, 1);
  EXPECT_TRUE(r.data_passed_through);
  EXPECT_EQ(r.display_name, "ZT Metronova");
  EXPECT_EQ(r.match_name, "ZT_Metronova");
  EXPECT_EQ(r.category, "ztlabs.dev");
  EXPECT_EQ(r.entry_point, "EffectMain");
  // The four characters eFKT as one word: 65 46 4B 54 from the highest byte down.
  EXPECT_EQ(r.kind, 0x65464B54);
  EXPECT_EQ(r.api_major, 13);
  EXPECT_EQ(r.api_minor, 29);
  EXPECT_EQ(r.reserved_info, 8);
  EXPECT_EQ(r.support_url, "");
  EXPECT_TRUE(r.null_arguments.empty());
  // Everything the call and the property list share agrees; the reserved word is the one
  // place they differ (8 against 0).
  EXPECT_EQ(host.CheckRegistration(), std::vector<std::string>{});
  EXPECT_EQ(host.property_list().reserved, 0u);

  EXPECT_EQ(host.Register(PF_Err_NONE), PF_Err_NONE);
  host.set_basic_suite_available(false);  // registration has no use for it
  EXPECT_EQ(host.Register(-7), -7);
  // Still 1 after the third Register() in this test: the record covers the latest registration and
  // does not add up over calls.
  EXPECT_EQ(host.registration().calls, 1);
}

TEST_F(EntryPoints, UnhandledCommandsReturnZeroAndTouchNothing) {
  for (PF_Cmd cmd = 0; cmd <= 40; ++cmd) {
    if (kHandled.contains(cmd)) continue;
    SCOPED_TRACE("command " + std::to_string(cmd));
    PF_InData in_data = host.MakeInData();
    unsigned char in_before[sizeof in_data];
    // A raw copy of the record before the call, so the comparison afterwards also covers pointers
    // and padding.
    std::memcpy(in_before, &in_data, sizeof in_data);
    PF_OutData out_data = PatternFilled();
    EXPECT_EQ(host.Call(cmd, in_data, out_data).err, PF_Err_NONE);
    EXPECT_TRUE(SameBytes(out_data, PatternFilled()));
    EXPECT_EQ(std::memcmp(&in_data, in_before, sizeof in_data), 0);
  }
  // None of them asked for a suite.
  EXPECT_TRUE(host.suites().Counts().empty());
}

TEST_F(EntryPoints, AboutWritesTheTextAndGivesTheSuiteBack) {
  PF_InData in_data = host.MakeInData();
  PF_OutData out_data = PatternFilled();
  EXPECT_EQ(host.Call(PF_Cmd_ABOUT, in_data, out_data).err, PF_Err_NONE);
  EXPECT_STREQ(out_data.return_msg, kAboutText);

  // Only return_msg was written, and within it only the text and its terminator.
  PF_OutData expected = PatternFilled();
  // The size includes the terminator. Copying only the visible characters would leave 0xA5 where
  // the command wrote 0, and the comparison below would fail.
  std::memcpy(expected.return_msg, kAboutText, sizeof kAboutText);
  EXPECT_TRUE(SameBytes(out_data, expected));

  // Taken before host.About() below asks for the text again, so the expected 1 and 1 belong to the
  // single call above.
  const auto counts = host.suites().Counts();
  const refhost::SuiteKey ansi{kPFANSISuite, kPFANSISuiteVersion1};
  // Fatal on failure, because at() on a missing key would throw.
  ASSERT_TRUE(counts.contains(ansi));
  EXPECT_EQ(counts.at(ansi).acquired, 1);
  EXPECT_EQ(counts.at(ansi).released, 1);
  EXPECT_EQ(host.suites().Imbalances(), std::vector<std::string>{});

  const refhost::AboutResult about = host.About();
  EXPECT_EQ(about.err, PF_Err_NONE);
  EXPECT_EQ(about.text, kAboutText);
}

TEST_F(EntryPoints, AboutWithoutASuiteReturns516AndWritesNothing) {
  struct Case {
    const char* name;
    void (*fault)(refhost::Host&);
  };
  const Case cases[] = {
      {"no basic suite", [](refhost::Host& h) { h.set_basic_suite_available(false); }},
      {"no ANSI suite", [](refhost::Host& h) { h.suites().Remove(kPFANSISuite, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own host, so the faults don't pile up: with the basic suite still gone,
    // the second case would never get as far as the missing ANSI suite.
    refhost::Host faulty(kModulePath);
    c.fault(faulty);
    PF_InData in_data = faulty.MakeInData();
    PF_OutData out_data = PatternFilled();
    EXPECT_EQ(faulty.Call(PF_Cmd_ABOUT, in_data, out_data).err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(SameBytes(out_data, PatternFilled()));
    // A refused acquire leaves nothing to give back, so a release on this path would be an error
    // too.
    EXPECT_EQ(faulty.suites().Imbalances(), std::vector<std::string>{});
  }
}

TEST_F(EntryPoints, GlobalSetupWritesTheListsThreeWordsAndNothingElse) {
  PF_InData in_data = host.MakeInData();
  PF_OutData out_data = PatternFilled();
  EXPECT_EQ(host.Call(PF_Cmd_GLOBAL_SETUP, in_data, out_data).err, PF_Err_NONE);

  const refhost::PropertyList& list = host.property_list();
  EXPECT_EQ(out_data.my_version, list.version);
  EXPECT_EQ(uint32_t(out_data.out_flags), list.global_flags);
  EXPECT_EQ(uint32_t(out_data.out_flags2), list.global_flags2);
  // The literals pin the values themselves: if the property list and the command changed together,
  // the three comparisons above would still pass. 525825 is 0x080601, stored in the list as the
  // bytes 01 06 08 00.
  EXPECT_EQ(out_data.my_version, 525825u);
  EXPECT_EQ(out_data.out_flags, 0x02000006);
  EXPECT_EQ(out_data.out_flags2, 0x08201408);
  EXPECT_EQ(host.CheckGlobalSetup(out_data), std::vector<std::string>{});

  PF_OutData expected = PatternFilled();
  // The three words are taken from the output because they were checked above; what remains under
  // test is every other byte.
  expected.my_version = out_data.my_version;
  expected.out_flags = out_data.out_flags;
  expected.out_flags2 = out_data.out_flags2;
  EXPECT_TRUE(SameBytes(out_data, expected));
  EXPECT_TRUE(host.suites().Counts().empty());
}

TEST_F(EntryPoints, HostNoticesGlobalSetupWordsThatDisagree) {
  PF_OutData out_data{};
  // One less than the module's 525825. The first flags word below is right and the second is
  // wrong, so exactly two problems are due, version first.
  out_data.my_version = 525824;
  out_data.out_flags = 0x02000006;
  out_data.out_flags2 = 0;
  const auto problems = host.CheckGlobalSetup(out_data);
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("eVER"), std::string::npos);
  EXPECT_NE(problems[1].find("eGL2"), std::string::npos);
}

TEST(AnsiSuite, SprintfStopsAtTheMessageBuffer) {
  // The effect's only destination is return_msg; a longer text is cut, not written past it.
  char buffer[PF_MAX_EFFECT_MSG_LEN + 1 + 64];
  // The 64 bytes beyond the message size act as a guard zone where an overrun would replace an
  // 'x'.
  std::memset(buffer, 'x', sizeof buffer);
  const std::string long_text(400, 'a');
  const int length = refhost::AnsiSuite().sprintf(buffer, "%s", long_text.c_str());
  // As with snprintf, the result is the length of the full text, not of the part that was stored.
  EXPECT_EQ(length, 400);
  EXPECT_EQ(std::strlen(buffer), size_t(PF_MAX_EFFECT_MSG_LEN));
  // Starts just past the terminator, which sits at index PF_MAX_EFFECT_MSG_LEN.
  for (size_t i = PF_MAX_EFFECT_MSG_LEN + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 'x');
}

TEST(SuiteRegistry, CountsAcquiresReleasesAndRefusals) {
  refhost::SuiteRegistry registry;
  const int table = 0;
  registry.Add("Some Suite", 2, &table);
  const void* got = nullptr;
  EXPECT_EQ(registry.Acquire("Some Suite", 2, &got), kSPNoError);
  EXPECT_EQ(got, &table);
  // Versions must match exactly: having version 2 does not satisfy a request for version 1. The
  // refusal is counted under version 1 and leaves version 2's acquired count at 1.
  EXPECT_EQ(registry.Acquire("Some Suite", 1, &got), kSPSuiteNotFoundError);
  EXPECT_EQ(registry.Imbalances(),
            std::vector<std::string>{"Some Suite v2: acquired 1, released 0"});
  EXPECT_EQ(registry.Release("Some Suite", 2), kSPNoError);
  EXPECT_EQ(registry.Imbalances(), std::vector<std::string>{});
  const auto counts = registry.Counts();
  EXPECT_EQ(counts.at({"Some Suite", 1}).refused, 1);
  registry.Remove("Some Suite", 2);
  EXPECT_EQ(registry.Acquire("Some Suite", 2, &got), kSPSuiteNotFoundError);
}

// No Host is created here, so there is no current host and the acquire is answered with an error
// code.
TEST(BasicSuite, RefusesOutsideACallIntoTheModule) {
  const void* table = nullptr;
  EXPECT_EQ(refhost::BasicSuite()->AcquireSuite(kPFANSISuite, 1, &table), kSPSuiteNotFoundError);
  EXPECT_EQ(refhost::CurrentHost(), nullptr);
}

}  // namespace
}  // namespace host_test
