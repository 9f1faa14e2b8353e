#!/usr/bin/env bash
# Installs the Debian packages the build, the game and the tests need.
# Skips apt entirely when every package is already present, so ./play and
# ./check stay fast on a machine that has been set up once.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libsqlite3-dev libsimdjson-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libglm-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libbullet-dev
  librecast-dev  # the navigation mesh (kit/navigation.h)
  libsdl2-dev libepoxy-dev libstb-dev fonts-dejavu-core
  python3  # the generators' checks, the district rules and the fair bot's test (skipped without it)
  xvfb xauth libgl1-mesa-dri glslang-tools xdotool  # xdotool: the window replay test plays a player with it
  clang libfuzzer-14-dev libclang-rt-14-dev  # the fuzz preset (tools/fuzz.sh)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
