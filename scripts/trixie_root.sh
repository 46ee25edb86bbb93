#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Gives the GNOME 48 and KWin 6 tests a Debian 13 root with the helpers
# built inside it:
#   scripts/trixie_root.sh [--status FILE]
# The root is made once under /var/tmp (outside the clone) with debootstrap
# from this machine's configured Debian mirror, plus the desktops and the
# helpers' build dependencies, and reused while the package list below is
# unchanged: its directory is named by a hash of that list. It is built under
# a temporary name and renamed when complete, so an interrupted build is
# never reused, and a lock keeps two runs from building it at once.
# Then peerlet, pokelet, the GNOME Shell extension and the vgem stand-in for
# KWin are built inside it
# from a read-only view of this clone (nothing is written into the clone);
# ninja reuses that build while the sources are unchanged.
# Prints "root=DIR" and "build=DIR" (the build as the root sees it), or
# "skip=REASON" where this machine cannot make the root; --status FILE
# writes the same lines to FILE. Exits non-zero when a step fails that
# should not.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd -P)
enter=$source_dir/scripts/trixie_enter.sh
status_file=
if [ "${1-}" = --status ]; then
  status_file=$2
fi

# Installed with --no-install-recommends. GTK 3 and 4 witnesses; Mesa's
# drivers and GBM for KWin's OpenGL compositing on llvmpipe; libdrm's headers
# for the vgem stand-in; gdbus and gsettings for the fixtures; GLib's headers
# and the introspection compiler for the GNOME extension's paint library;
# PipeWire's headers for pokelet's GNOME backend.
packages=(
  gnome-shell pipewire wireplumber dbus gjs python3-gi gir1.2-gtk-4.0 gir1.2-gtk-3.0
  kwin-wayland kwin-common
  libglib2.0-bin libgl1-mesa-dri libegl-mesa0 libgbm1 libdrm-dev
  libglib2.0-dev gobject-introspection gir1.2-glib-2.0-dev plasma-wayland-protocols
  cmake ninja-build g++ pkg-config
  nlohmann-json3-dev libicu-dev libturbojpeg0-dev libjpeg62-turbo-dev libyuv-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-res0-dev
  libxcb-xtest0-dev libxcb-dpms0-dev libxcb-screensaver0-dev
  libxcb-keysyms1-dev libxcb-xkb-dev libxcb-shape0-dev libsystemd-dev
  libxkbcommon-dev
  libxcb-composite0-dev libxcb-render0-dev libxcb-render-util0-dev
  libxcb-xfixes0-dev libxcb-damage0-dev
  libwayland-dev libwayland-bin wayland-protocols
  libpipewire-0.3-dev
)
# Raised when the recipe below changes in a way the package list does not show.
recipe_revision=1

report() {
  printf '%s\n' "$@"
  if [ -n "$status_file" ]; then
    mkdir -p "$(dirname "$status_file")"
    printf '%s\n' "$@" >"$status_file.partial"
    mv "$status_file.partial" "$status_file"
  fi
}
skip() {
  report "skip=$*"
  exit 0
}

# The first Debian archive in the machine's apt sources, security excluded.
mirror() {
  local uri=
  if compgen -G '/etc/apt/sources.list.d/*.sources' >/dev/null; then
    uri=$(awk 'tolower($1)=="uris:" { u=$2 }
               tolower($1)=="suites:" && u ~ /debian/ && $0 !~ /-security/ { print u; exit }' \
      /etc/apt/sources.list.d/*.sources)
  fi
  if [ -z "$uri" ]; then
    uri=$(sed -e 's/\[[^]]*\]//' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1=="deb" && $2 ~ /debian/ && $3 !~ /-security/ { print $2; exit }')
  fi
  echo "${uri:-http://deb.debian.org/debian}"
}

[ "$(id -u)" = 0 ] || skip "making and entering the Debian 13 root needs root"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (scripts/setup.sh installs it)"
[ -e /usr/share/debootstrap/scripts/trixie ] || skip "this debootstrap does not know Debian 13 (trixie)"

base=/var/tmp/peerlet-pokelet-trixie
mkdir -p "$base"
key=$(printf '%s\n' "$recipe_revision" "${packages[@]}" | sha256sum | cut -c1-16)
root=$base/root-$key

build_root() {
  local partial=$root.partial
  local started=$SECONDS log=$base/root-$key.log
  rm -rf "$partial"
  echo "trixie_root.sh: making $root (log: $log)" >&2
  # debootstrap mounts /proc and /sys inside the new root; its own mount
  # namespace takes them away again however it ends.
  if ! unshare --mount --propagation private -- debootstrap --variant=minbase \
    --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    trixie "$partial" "$(mirror)" >"$log" 2>&1; then
    tail -n 5 "$log" >&2
    rm -rf "$partial"
    skip "debootstrap of Debian 13 from $(mirror) failed (see $log)"
  fi
  # No service starts inside the root while packages install.
  printf '#!/bin/sh\nexit 101\n' >"$partial/usr/sbin/policy-rc.d"
  chmod +x "$partial/usr/sbin/policy-rc.d"
  cp -L /etc/resolv.conf "$partial/etc/resolv.conf"
  if ! "$enter" "$partial" -- /usr/bin/env DEBIAN_FRONTEND=noninteractive sh -c \
    'apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@"' \
    sh "${packages[@]}" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "trixie_root.sh: installing the packages failed (see $log)" >&2
    exit 1
  fi
  "$enter" "$partial" -- apt-get clean >>"$log" 2>&1
  echo "$((SECONDS - started))" >"$partial/.made-in-seconds"
  mv "$partial" "$root"
  echo "trixie_root.sh: made in $((SECONDS - started)) s" >&2
}

exec 9>"$base/lock"
flock 9
[ -d "$root" ] || build_root
flock -u 9

# One build per clone, named by the clone's path.
clone_key=$(printf '%s' "$source_dir" | sha256sum | cut -c1-16)
inside=/opt/peerlet-pokelet/$clone_key
exec 8>"$base/build-$clone_key.lock"
flock 8
mkdir -p "$root$inside/build"
cores=$(nproc)
parallel=${CMAKE_BUILD_PARALLEL_LEVEL:-$((cores < 4 ? cores : 4))}
# Debian 13's compiler may warn where Debian 12's does not: this build
# takes warnings as warnings, the project's own builds keep them errors.
if ! "$enter" "$root" --ro "$source_dir:$inside/src" -- /bin/sh -c '
  set -e
  cd "$1"
  cmake -S src -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
  cmake --build build --parallel "$2" --target peerlet pokelet gnome_extension
  vgem=src/tests/trixie/vgem_standin.c
  if [ ! build/vgem_standin.so -nt "$vgem" ]; then
    cc -O2 -Wall -Wextra -Werror -shared -fPIC -o build/vgem_standin.so "$vgem" \
      $(pkg-config --cflags libdrm)
  fi
  mkdir -p /var/lib/vgem-standin
  : >/var/lib/vgem-standin/card0
' sh "$inside" "$parallel" >&2; then
  echo "trixie_root.sh: building the helpers inside $root failed" >&2
  exit 1
fi
report "root=$root" "build=$inside/build"
