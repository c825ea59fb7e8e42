/*
 * Draws a frame count, speed and time left over itself on standard error, and wipes it on Clear or
 * destruction. Once a drawn line is cleared, shown_ goes false, so later Update calls print
 * nothing.
 */
#include "cli/render/progress_line.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define METRONOVA_ISATTY _isatty
#define METRONOVA_FILENO _fileno
#else
#include <unistd.h>
#define METRONOVA_ISATTY isatty
#define METRONOVA_FILENO fileno
#endif

namespace metronova_cli {

ProgressLine::ProgressLine(long long total, bool quiet)
    : total_(total),
      shown_(!quiet && METRONOVA_ISATTY(METRONOVA_FILENO(stderr)) != 0),
      started_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
  shown_ = false;
}

void ProgressLine::Update(long long done) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // drawn_ is tested first, so the very first call draws at once, whatever last_draw_ holds.
  if (drawn_ && done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const double fps = seconds > 0 ? double(done) / seconds : 0;
  char eta[32] = "--:--";
  if (fps > 0) {
    // Rounded to the nearest second: 84 frames left at 23.5 fps is 3.57 s, shown as 0:04.
    const long long left = (long long)(double(total_ - done) / fps + 0.5);
    std::snprintf(eta, sizeof eta, "%lld:%02lld", left / 60, left % 60);
  }
  std::fprintf(stderr, "\r\033[Kframe %lld of %lld, %.1f fps, ETA %s", done, total_, fps, eta);
  std::fflush(stderr);
}

}  // namespace metronova_cli
