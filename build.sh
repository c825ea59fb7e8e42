#!/usr/bin/env bash
# Set-up, build and run for Metronova, on Debian 12 as root.
#
#   ./build.sh demo     install what is missing, build, and render the demo clip (build/demo):
#                       .mov and .webm with alpha and an .mp4 preview, in one process
#   ./build.sh test     install what is missing, build the linux, asan and windows presets and
#                       run every test (natively and under AddressSanitizer + UBSan), then build
#                       the fuzz preset and run each fuzzing harness for 5 seconds
#   ./build.sh package  install what is missing, build the windows and linux-release presets and
#                       pack them, with SHA256SUMS, into build/dist
#   ./build.sh fuzz [SECONDS]  build the fuzz preset and run each harness for SECONDS (300)
#   ./build.sh tsan     build the tsan preset and run the tests under ThreadSanitizer
#
# Exits non-zero when any step fails.
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  cmake ninja-build g++ binutils pkg-config
  mingw-w64 g++-mingw-w64-x86-64-posix
  wine wine64
  libgtest-dev libbenchmark-dev
  libpng-dev libopenexr-dev libcairo2-dev
  libz-mingw-w64-dev libstb-dev libtinyexr-dev
  nlohmann-json3-dev libcli11-dev libxxhash-dev
  python3 python3-pefile
  clang libclang-rt-dev
  ffmpeg
  cmark-gfm help2man
  libaubio-dev libfftw3-dev
)

install_missing() {
  local missing=() package
  for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "build.sh: missing packages: ${missing[*]}; run as root to install them" >&2
    exit 1
  fi
  echo "build.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" "$@"
}

# Windows programs run quietly; the first run creates wine's prefix, done once here so that
# tests running side by side do not race to create it.
export WINEDEBUG=-all
warm_up_wine() {
  wine build/windows/bin/metronova.exe --help >/dev/null 2>&1 || true
}

# The main job: a four-second clip of the dial at 24 frames per second, its tempo ramping from
# 100 to 160 BPM (examples/demo.json), rendered once in one process that feeds every frame to
# three ffmpeg encoders side by side: ProRes 4444 and VP9 with alpha, and an H.264 preview over
# a dark background. One render for all three, since rendering is most of the work.
DEMO_DIR=build/demo
demo() {
  build linux --target metronova
  local bin=build/linux/bin/metronova
  "$bin" about
  echo
  rm -rf "$DEMO_DIR"
  mkdir -p "$DEMO_DIR"
  "$bin" render --project examples/demo.json \
    -o "$DEMO_DIR/metronova_demo.mov" -o "$DEMO_DIR/metronova_demo.webm" \
    -o "$DEMO_DIR/metronova_demo.mp4" --background '#202028'
  echo "build.sh: rendered the demo into $DEMO_DIR"
}

# The release: CPack packs each platform's install rules into one archive, then the checksums.
DIST_DIR=build/dist
package() {
  rm -rf "$DIST_DIR"
  build windows
  build linux-release
  cpack --preset windows
  cpack --preset linux
  rm -rf "$DIST_DIR/_CPack_Packages"
  (cd "$DIST_DIR" && sha256sum -- *.zip *.tar.gz >SHA256SUMS)
  echo "build.sh: packages in $DIST_DIR:"
  ls -l "$DIST_DIR"
  cat "$DIST_DIR/SHA256SUMS"
}

run_tests() {
  build linux
  build windows
  build asan
  warm_up_wine
  local status=0
  ctest --preset linux || status=1
  ctest --preset asan || status=1
  build fuzz
  tests/fuzz/run.sh 5 || status=1
  if [ $status -ne 0 ]; then
    echo "build.sh: tests failed" >&2
  fi
  return $status
}

case "${1:-}" in
  demo)
    install_missing
    demo
    ;;
  test)
    install_missing
    run_tests
    ;;
  package)
    PACKAGES+=(zip)
    install_missing
    package
    ;;
  fuzz)
    install_missing
    build fuzz
    tests/fuzz/run.sh "${2:-300}"
    ;;
  tsan)
    install_missing
    build tsan
    ctest --preset tsan
    ;;
  *)
    echo "usage: $0 demo|test|package|fuzz [SECONDS]|tsan" >&2
    exit 2
    ;;
esac
