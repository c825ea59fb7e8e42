#!/bin/sh
# Regenerates the tables and renders the preview: tools/glyphs/preview.sh [out.png]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-/tmp/glyph_preview.png}
python3 "$root/tools/glyphs/make_glyph_tables.py"
g++ -std=c++20 -O2 -Wall -Wextra -I"$root/src" "$root/tools/glyphs/preview.cpp" \
  "$root/src/effect/dial/glyph_font.cpp" "$root/src/effect/dial/glyph_tables.cpp" -lz \
  -o /tmp/glyph_preview_bin
if [ $# -gt 0 ]; then shift; fi
/tmp/glyph_preview_bin "$out" "$@"
echo "wrote $out"
