// "Did you mean": the known name nearest to one given with a slip of the keyboard.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace metronova_cli {

// The candidate within a few edits of `given` (letters added, dropped, changed or swapped with
// the next, ASCII case ignored): at most one edit for a name of up to four letters, two up to
// eight, three beyond. The nearest wins, the first of equals; none when nothing is that near.
std::optional<std::string> NearestName(std::string_view given,
                                       std::span<const std::string> candidates);

// " (did you mean \"NAME\"?)" for the nearest candidate, or nothing.
std::string DidYouMean(std::string_view given, std::span<const std::string> candidates);

}  // namespace metronova_cli
