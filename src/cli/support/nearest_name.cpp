#include "cli/support/nearest_name.h"

#include <algorithm>
#include <vector>

namespace metronova_cli {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Edits from a to b, a swap of two neighbouring letters counting as one (optimal string
// alignment distance).
std::size_t Edits(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t change = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::optional<std::string> NearestName(std::string_view given,
                                       std::span<const std::string> candidates) {
  // Names given on a command line are short; a long one is no slip of the keyboard.
  if (given.empty() || given.size() > 64) return std::nullopt;
  const std::size_t allowed = given.size() <= 4 ? 1 : given.size() <= 8 ? 2 : 3;
  std::optional<std::string> nearest;
  std::size_t best = allowed + 1;
  for (const std::string& candidate : candidates) {
    if (candidate.size() > given.size() + allowed) continue;
    const std::size_t edits = Edits(given, candidate);
    if (edits < best) {
      best = edits;
      nearest = candidate;
    }
  }
  return nearest;
}

std::string DidYouMean(std::string_view given, std::span<const std::string> candidates) {
  const auto nearest = NearestName(given, candidates);
  return nearest ? " (did you mean \"" + *nearest + "\"?)" : std::string();
}

}  // namespace metronova_cli
