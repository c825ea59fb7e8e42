/*
 * Checks which known name is offered for a mistyped one, and that DidYouMean puts the same choice
 * in a phrase, or gives an empty text when NearestName finds none.
 */
#include "cli/support/nearest_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace metronova_cli {
namespace {

TEST(NearestName, SuggestsOnlyWhatASlipOfTheKeyboardExplains) {
  const std::vector<std::string> names = {"scan", "about", "params", "inspect", "render", "beats",
                                          "Size", "Subdivisions", "Beats per Bar"};
  // Swapped neighbours (redner), a letter missing or added (rendr, scans) and another case
  // (INSPECT) still find their name; abt, two letters short of about, does not.
  const struct {
    const char* given;
    const char* nearest;  // null: no suggestion
  } cases[] = {
      {"rendr", "render"},       {"redner", "render"},  {"INSPECT", "inspect"},
      {"Szie", "Size"},          {"sise", "Size"},      {"beats per bra", "Beats per Bar"},
      {"xyz", nullptr},          {"", nullptr},         {"renderer_of_frames", nullptr},
      {"scans", "scan"},         {"abt", nullptr},      {"Subdivision", "Subdivisions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    const auto nearest = NearestName(c.given, names);
    if (c.nearest == nullptr) {
      EXPECT_FALSE(nearest) << *nearest;
      EXPECT_EQ(DidYouMean(c.given, names), "");
    } else {
      // Stops the test here, before an empty result is dereferenced.
      ASSERT_TRUE(nearest);
      EXPECT_EQ(*nearest, c.nearest);
      EXPECT_EQ(DidYouMean(c.given, names), std::string(" (did you mean \"") + c.nearest + "\"?)");
    }
  }
}

}  // namespace
}  // namespace metronova_cli
