#!/usr/bin/env bash
# Set-up, build and run for Metronova, on Debian 12 as root.
#
#   ./build.sh demo   install what is missing, build, and run the main job
#   ./build.sh test   install what is missing, build the linux, asan and windows presets and run
#                     every test (natively and under AddressSanitizer + UBSan)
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
  nlohmann-json3-dev libcli11-dev
  python3 python3-pefile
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

demo() {
  build linux --target metronova
  local module=build/linux/bin/ZT_Metronova.so
  build/linux/bin/metronova scan "$module"
  echo
  build/linux/bin/metronova about --module "$module"
}

run_tests() {
  build linux
  build windows
  build asan
  warm_up_wine
  local status=0
  ctest --preset linux || status=1
  ctest --preset asan || status=1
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
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac
