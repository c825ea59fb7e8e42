// Renders the readout font with the effect's own coverage function into a PNG, for looking at the
// outlines. tools/glyphs/preview.sh regenerates the tables, builds this and runs it.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "effect/dial/glyph_font.h"

namespace {

using metronova::GlyphInstance;

// Ink is stored row by row, so pixel (x, y) is at y * width + x. The vector must hold width *
// height values before DrawText or WritePng runs, since both index it without checking its size.
struct Canvas {
  int width, height;
  std::vector<double> ink;  // 0 = paper, 1 = full ink
};

// Lays out text like the readout does (half cells for '.' and ':') and adds its coverage.
double DrawText(Canvas& canvas, const std::string& text, double x, double baseline,
                double height, bool show_boxes = false) {
  // Pixels per font unit: glyph coordinates and advances are multiplied by it. A height of 260
  // gives about 351.4.
  const double scale = height / 0.74;
  for (char ch : text) {
    const metronova::GlyphRecord* glyph = metronova::FindGlyph(static_cast<unsigned char>(ch));
    // A character without a glyph draws nothing and does not move the pen.
    if (glyph == nullptr) continue;
    const double a = glyph->advance;
    const double e = metronova::EffectiveAdvance(ch, *glyph);
    GlyphInstance g;
    g.glyph = glyph;
    // Centers the glyph's full advance in the cell actually used. If the cell is 0.2 units
    // narrower at scale 100, the origin moves 10 pixels left of the pen.
    g.origin_x = x - (a - e) * 0.5 * scale;
    g.baseline_y = baseline;
    g.scale = scale;
    g.box_min_x = g.origin_x + glyph->xmin * scale - 1;
    g.box_max_x = g.origin_x + glyph->xmax * scale + 1;
    g.box_min_y = baseline - glyph->ymax * scale - 1;
    g.box_max_y = baseline - glyph->ymin * scale + 1;
    // A glyph with no outline points skips the drawing but still advances the pen below.
    if (glyph->point_count > 0) {
      // The casts truncate, so the range is widened by a pixel on each side, then clamped to keep
      // the ink index in bounds. Text off the canvas yields an empty loop.
      const int x0 = std::max(0, static_cast<int>(g.box_min_x) - 1);
      const int x1 = std::min(canvas.width - 1, static_cast<int>(g.box_max_x) + 1);
      const int y0 = std::max(0, static_cast<int>(g.box_min_y) - 1);
      const int y1 = std::min(canvas.height - 1, static_cast<int>(g.box_max_y) + 1);
      for (int py = y0; py <= y1; ++py) {
        for (int px = x0; px <= x1; ++px) {
          const double c = metronova::GlyphCoverage(px + 0.5, py + 0.5, g);
          double& v = canvas.ink[static_cast<size_t>(py) * canvas.width + px];
          // Adds coverage only to the paper still showing: 0.5 over 0.5 gives 0.75. Overlapping
          // glyphs therefore never push ink past 1.
          v = v + c * (1 - v);
        }
      }
    }
    if (show_boxes) {
      // Faint cell outline: pen position to pen position, descender to ascender.
      const int cx0 = static_cast<int>(x), cx1 = static_cast<int>(x + e * scale);
      const int top = static_cast<int>(baseline - 0.83 * scale);
      const int bottom = static_cast<int>(baseline + 0.18 * scale);
      for (int py = std::max(0, top); py <= std::min(canvas.height - 1, bottom); ++py) {
        for (int px : {cx0, cx1}) {
          if (px >= 0 && px < canvas.width) {
            double& v = canvas.ink[static_cast<size_t>(py) * canvas.width + px];
            // Taking the maximum leaves darker glyph ink alone and keeps an edge shared by two
            // cells as faint as the others.
            v = std::max(v, 0.12);
          }
        }
      }
      for (int py : {static_cast<int>(baseline), static_cast<int>(baseline - 0.55 * scale),
                     static_cast<int>(baseline - 0.73 * scale)}) {
        for (int px = std::max(0, cx0); px <= std::min(canvas.width - 1, cx1); ++px) {
          if (py >= 0 && py < canvas.height) {
            double& v = canvas.ink[static_cast<size_t>(py) * canvas.width + px];
            v = std::max(v, 0.12);
          }
        }
      }
    }
    x += e * scale;
  }
  // The final pen position lets a caller continue the line, for example at another size.
  return x;
}

// Most significant byte first, as PNG requires: 1100 is written as 00 00 04 4C.
void PutU32(std::vector<unsigned char>& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}

// The length field counts the data alone, while the CRC covers the four type bytes and the data,
// which is why both are joined in body first.
void Chunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutU32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

bool WritePng(const Canvas& canvas, const char* path) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < canvas.height; ++y) {
    // Each PNG row starts with a filter byte; 0 means the samples follow unfiltered.
    raw.push_back(0);
    for (int x = 0; x < canvas.width; ++x) {
      const double v = canvas.ink[static_cast<size_t>(y) * canvas.width + x];
      // Ink is inverted into brightness, and 0.5 is added so the cast rounds: ink 0 gives 255, 1
      // gives 0 and 0.12 gives 224.
      raw.push_back(static_cast<unsigned char>(255.0 - 255.0 * std::clamp(v, 0.0, 1.0) + 0.5));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(size);
  // size goes in as the buffer's capacity and comes back as the compressed length, so packed must
  // be trimmed before it becomes a chunk.
  if (compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return false;
  packed.resize(size);
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<unsigned char> header;
  PutU32(header, static_cast<uint32_t>(canvas.width));
  PutU32(header, static_cast<uint32_t>(canvas.height));
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit greyscale
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose comes first so that the file is closed even after a short write, and a failure to flush
  // buffered bytes also counts as an error.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "glyph_preview.png";
  const std::string which = argc > 2 ? argv[2] : "all";
  if (which == "big") {
    // Close-up: one row of glyphs at 260 px, named by the third argument.
    const std::string text = argc > 3 ? argv[3] : "0123";
    Canvas canvas{static_cast<int>(40 + text.size() * 215), 420, {}};
    canvas.ink.assign(static_cast<size_t>(canvas.width) * canvas.height, 0.0);
    DrawText(canvas, text, 20, 300, 260, true);
    return WritePng(canvas, path) ? 0 : 1;
  }
  if (which == "mid") {
    // The readout's own texts at a middle size.
    Canvas canvas{1100, 300, {}};
    canvas.ink.assign(static_cast<size_t>(canvas.width) * canvas.height, 0.0);
    double x = DrawText(canvas, "2.30", 10, 70, 60);
    // Starts 4 pixels after the larger text ends and shares its baseline.
    DrawText(canvas, "/4", x + 4, 70, 26);
    x = DrawText(canvas, "12:34", 330, 70, 60);
    x = DrawText(canvas, "-0:02:06", 650, 70, 60);
    x = DrawText(canvas, "2:2", 10, 160, 40);
    DrawText(canvas, "+2/4", x + 4, 160, 30);
    DrawText(canvas, "10.25 0.00 1:1:07 120.000 00:00:12:05", 330, 160, 40);
    DrawText(canvas, "abcdefghijklmnopqrstuvwxyz 0123456789", 10, 250, 40);
    return WritePng(canvas, path) ? 0 : 1;
  }
  if (which == "small") {
    // Text sizes where the counters, the zero's dot and the colon must stay readable.
    Canvas canvas{700, 260, {}};
    canvas.ink.assign(static_cast<size_t>(canvas.width) * canvas.height, 0.0);
    double y = 6;
    for (double h : {8.0, 10.0, 14.0, 20.0, 28.0}) {
      // y is the top of the row, so the baseline lies h below it.
      DrawText(canvas, "0123456789 12:34 3.25/4 +2/4 -0:02:06", 10, y + h, h);
      y += h * 1.6;
    }
    DrawText(canvas, "abcdefghijklmnopqrstuvwxyz", 10, y + 16, 16);
    return WritePng(canvas, path) ? 0 : 1;
  }
  // Reached for "all" and for any unrecognized mode.
  Canvas canvas{1800, 1120, {}};
  canvas.ink.assign(static_cast<size_t>(canvas.width) * canvas.height, 0.0);
  double y = 20;
  {
    // Every glyph at 120 px with its cell and the height lines.
    DrawText(canvas, "0123456789.:/+- ", 20, y + 120, 120, true);
    DrawText(canvas, "abcdefghijklm", 20, y + 300, 120, true);
    DrawText(canvas, "nopqrstuvwxyz", 20, y + 480, 120, true);
    y += 540;
  }
  const char* strings[] = {"0123456789", "12:34", "3.25/4", "+2/4", "-0:02:06",
                           "abcdefghijklmnopqrstuvwxyz"};
  for (double h : {24.0, 120.0}) {
    double x = 20;
    for (const char* s : strings) {
      // At 120 pixels this drops only the 26-letter alphabet.
      if (h > 100 && std::strlen(s) > 12) continue;
      // Estimated before drawing to decide on wrapping, with '.' and ':' counted as full cells
      // plus the gap. "12:34" at 24 gives about 97.3 + 14.4 = 111.7 pixels.
      const double w = 0.6 / 0.74 * h * static_cast<double>(std::strlen(s)) + h * 0.6;
      if (x + w > canvas.width) {
        x = 20;
        y += h * 1.5;
      }
      x = DrawText(canvas, s, x, y + h, h) + h * 0.6;
    }
    // Leaves the last row of this size, which the wrap above has not stepped past.
    y += h * 1.5;
  }
  if (!WritePng(canvas, path)) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  return 0;
}
