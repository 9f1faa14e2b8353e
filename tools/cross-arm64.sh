#!/usr/bin/env bash
# Builds the game for arm64 (aarch64, the phones' processor) with Debian's
# cross compiler against a sysroot made from Debian's own arm64 packages, runs
# the headless tests under qemu-user, then checks that the two architectures
# play the same game: a recording made by the desktop build replays as "same"
# on arm64, and the autoplay table of levels 1-3 is the same on both.
#
#   tools/cross-arm64.sh            everything (first run: about half an hour)
#   tools/cross-arm64.sh build      sysroot, Bullet and the arm64 build only
#   tools/cross-arm64.sh test       the headless tests under qemu (after build)
#   tools/cross-arm64.sh replay     the cross-architecture checks (after build)
#
# Everything lands in build/arm64/ (sysroot, Bullet, the build); the host's
# dpkg architectures are left alone: the arm64 packages are fetched by an apt
# with its own lists, status and sources, private to this script. The desktop
# side of the replay check is build/release (built here if missing; DESKTOP_GAME
# names another build's ironstreet-headless).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build/arm64
sysroot=$out/sysroot
mode=${1:-all}
jobs=${JOBS:-$(nproc)}
stamp() { echo "== $(date -u +%H:%M:%S) $*"; }

need_host_packages() {
  local packages=(g++-aarch64-linux-gnu qemu-user-static dpkg-dev cmake ninja-build python3) missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# An apt of our own: arm64 as its only architecture, its own lists and cache,
# an empty status (nothing counts as installed), and the host's sources with
# their source packages added.
apt_dir=$out/apt
apt_opts=(
  -o APT::Architecture=arm64 -o APT::Architectures::=arm64
  -o Dir::State="$apt_dir/state" -o Dir::State::status="$apt_dir/state/status"
  -o Dir::Cache="$apt_dir/cache"
  -o Dir::Etc::SourceList="$apt_dir/sources.list" -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::Etc::PreferencesParts="$apt_dir/preferences.d"
  -o Debug::NoLocking=1 -o APT::Install-Recommends=false -o APT::Sandbox::User=root
)
private_apt() { apt-get -q "${apt_opts[@]}" "$@"; }

setup_apt() {
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d" "$apt_dir/preferences.d"
  : > "$apt_dir/state/status"
  : > "$apt_dir/sources.list"
  local src
  for src in /etc/apt/sources.list.d/*.sources; do
    [ -f "$src" ] && sed -e 's/^Types: *deb *$/Types: deb deb-src/' "$src" > "$apt_dir/sources.list.d/$(basename "$src")"
  done
  if [ -s /etc/apt/sources.list ]; then
    sed -n -e 's/^deb \(.*\)/deb \1\ndeb-src \1/p' /etc/apt/sources.list > "$apt_dir/sources.list"
  fi
  private_apt update >/dev/null
}

# The arm64 libraries the game links and the tests use, with all they depend on.
sysroot_packages=(
  libc6-dev libstdc++-12-dev
  libsqlite3-dev libsimdjson-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libglm-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-mixer-dev libepoxy-dev libstb-dev librecast-dev
)

# The sysroot's stamp names the packages it was made from: a changed list makes it again.
make_sysroot() {
  [ -f "$sysroot/.complete" ] && [ "$(head -1 "$sysroot/.complete")" = "${sysroot_packages[*]}" ] && return
  stamp "sysroot from Debian's arm64 packages"
  setup_apt
  private_apt install -y -d "${sysroot_packages[@]}" >/dev/null
  rm -rf "$sysroot"
  mkdir -p "$sysroot"
  local deb
  for deb in "$apt_dir"/cache/archives/*.deb; do
    dpkg-deb -x "$deb" "$sysroot"
  done
  # Absolute links point into the sysroot, not at the host's files.
  local link target
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    case "$target" in /*) ln -sfn "$sysroot$target" "$link" ;; esac
  done < <(find "$sysroot" -type l -print0)
  rm -f "$apt_dir"/cache/archives/*.deb
  printf '%s\n%s packages\n' "${sysroot_packages[*]}" "$(ls "$sysroot"/usr/share/doc | wc -l)" > "$sysroot/.complete"
}

# Bullet from Debian's own source package, with Debian's patches and build
# options, but no fused multiply-add: arm64 compilers contract a*b+c into one
# instruction by default, whose rounding differs from the desktop's.
bullet_prefix=$sysroot/usr/local
build_bullet() {
  [ -f "$bullet_prefix/.complete" ] && return
  stamp "Bullet from Debian's source package"
  [ -d "$apt_dir/state/lists" ] || setup_apt
  local src_root=$out/bullet-src
  rm -rf "$src_root"
  mkdir -p "$src_root"
  (cd "$src_root" && private_apt source bullet >/dev/null)
  local src
  src=$(find "$src_root" -mindepth 1 -maxdepth 1 -type d -name 'bullet-*' | head -1)
  # The options of Debian's rules for its single precision libraries (the
  # ones libbullet-dev links), less the extras the game does not link.
  cmake -G Ninja -S "$src" -B "$src_root/build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DIRONSTREET_SYSROOT="$sysroot" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr/local \
    -DCMAKE_C_FLAGS="-ffp-contract=off" -DCMAKE_CXX_FLAGS="-ffp-contract=off" \
    -DBUILD_SHARED_LIBS=ON -DUSE_DOUBLE_PRECISION=OFF -DINSTALL_LIBS=ON \
    -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_BULLET2_DEMOS=OFF -DBUILD_EXTRAS=OFF \
    -DBUILD_UNIT_TESTS=OFF >/dev/null
  cmake --build "$src_root/build" -j "$jobs" >/dev/null
  DESTDIR="$sysroot" cmake --install "$src_root/build" >/dev/null
  rm -rf "$src_root"
  touch "$bullet_prefix/.complete"
}

build_game() {
  # The release preset's build type and warnings: the desktop side of the replay check is that build.
  stamp "the game for arm64"
  cmake -G Ninja -S "$root" -B "$out/build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DIRONSTREET_SYSROOT="$sysroot" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIRONSTREET_WERROR=OFF -DIRONSTREET_TEST_TIMEOUT=1500 >/dev/null
  cmake --build "$out/build" -j "$jobs"
}

# The headless tests (the window's need a display and a GL driver: the
# desktop runs them), as many at once as there are cores.
run_tests() {
  stamp "the headless tests under qemu"
  (cd "$out/build" && ctest -LE window -j "$jobs" --output-on-failure)
}

qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64 || true)
arm64_game() { "$qemu" -L "$sysroot" "$out/build/app/ironstreet-headless" "$@"; }

# The desktop's recording of the autoplay bot playing levels 1 to 3 replays as
# "same" on arm64, frame by frame; the bot's table is the same on both.
replay_check() {
  local desktop=${DESKTOP_GAME:-$root/build/release/app/ironstreet-headless} work=$out/replay
  if [ ! -x "$desktop" ]; then
    stamp "the desktop's release build"
    cmake --preset release >/dev/null
    cmake --build --preset game -- -j "$jobs"
  fi
  rm -rf "$work"
  mkdir -p "$work"
  # The bot starts the game it is given; these two start the desktop game with
  # a recording, and the arm64 game under qemu.
  printf '#!/bin/sh\nexec "%s" --record "%s" "$@"\n' "$desktop" "$work/desktop.replay" > "$work/desktop"
  printf '#!/bin/sh\nexec "%s" -L "%s" "%s" "$@"\n' "$qemu" "$sysroot" "$out/build/app/ironstreet-headless" > "$work/arm64"
  chmod +x "$work/desktop" "$work/arm64"
  stamp "autoplay levels 1-3 on the desktop (recorded)"
  python3 tools/autoplay.py --binary "$work/desktop" --levels 1-3 --seed 1 > "$work/desktop.table"
  stamp "autoplay levels 1-3 on arm64"
  python3 tools/autoplay.py --binary "$work/arm64" --levels 1-3 --seed 1 > "$work/arm64.table"
  local failed=0
  if diff -u "$work/desktop.table" "$work/arm64.table"; then
    echo "autoplay levels 1-3: the same table on both"
    cat "$work/arm64.table"
  else
    echo "autoplay levels 1-3: the tables differ (above)"
    failed=1
  fi
  stamp "the desktop's recording ($(wc -l < "$work/desktop.replay") lines) replayed on arm64"
  if arm64_game --headless --replay "$work/desktop.replay" --assets "$root/assets" > "$work/arm64.replayed"; then
    echo "replay: $(head -c 200 "$work/arm64.replayed")"
  else
    echo "replay: the arm64 game differs from the desktop's recording; where the two runs part:"
    # Both sides replay the recording again writing every frame's full state.
    "$desktop" --headless --replay "$work/desktop.replay" --assets "$root/assets" --trace "$work/desktop.trace" >/dev/null || true
    arm64_game --headless --replay "$work/desktop.replay" --assets "$root/assets" --trace "$work/arm64.trace" >/dev/null 2>&1 || true
    python3 tools/replay_diff.py "$work/desktop.trace" "$work/arm64.trace" || true
    failed=1
  fi
  return $failed
}

case "$mode" in
  all|build)
    need_host_packages
    make_sysroot
    build_bullet
    build_game
    ;;&
  all|test) run_tests ;;&
  all|replay) replay_check ;;
  build|test) ;;
  *) echo "usage: tools/cross-arm64.sh [all|build|test|replay]" >&2; exit 2 ;;
esac
