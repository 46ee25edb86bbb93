#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages that the build, the tests, the demo and the
# benchmarks need, when any is missing. Safe to run again; needs root on a
# fresh Debian 12 machine.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  nlohmann-json3-dev libicu-dev libturbojpeg0-dev libjpeg62-turbo-dev libyuv-dev
  libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-res0-dev
  libxcb-xtest0-dev libxcb-dpms0-dev libxcb-screensaver0-dev
  libxcb-keysyms1-dev libxcb-xkb-dev libxcb-shape0-dev libsystemd-dev
  libxkbcommon-dev
  # compositing desktops: windows' own contents through Composite and Render
  libxcb-composite0-dev libxcb-render0-dev libxcb-render-util0-dev
  libxcb-xfixes0-dev libxcb-damage0-dev
  # Wayland backends: client library, wayland-scanner and stable protocols
  libwayland-dev libwayland-bin wayland-protocols
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-tidy
  # fuzzing: Clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # the Debian package: dpkg-shlibdeps computes its dependencies
  dpkg-dev file
  # the example host applications (examples/host.py, examples/host.mjs) and
  # their tests
  python3 nodejs
  # end-to-end tests and the demo: a private X server and real X clients
  xvfb x11-utils x11-apps x11-xserver-utils xterm xauth
  # a window manager: focus and key grabs as on a person's desktop
  openbox
  jq xserver-xephyr
  # compositing managers a person's desktop runs
  picom xcompmgr
  # a wlroots compositor run headless, and Wayland witnesses
  sway wev grim
  # GNOME: a headless GNOME Shell with PipeWire, the extension's GJS, GTK
  # witnesses, and the native piece the extension paints through (GLib and a
  # typelib compiled from its GIR)
  gnome-shell pipewire wireplumber dbus-daemon dbus-x11 gjs
  gir1.2-gtk-4.0 gir1.2-gtk-3.0 python3-gi
  libglib2.0-dev gobject-introspection libgirepository1.0-dev
  # the recording of the shell's own frames (Mutter's ScreenCast through
  # PipeWire into GStreamer) that shows no capture flickers on screen
  gstreamer1.0-pipewire gstreamer1.0-plugins-base gir1.2-gstreamer-1.0
  # KDE Plasma: headless KWin 5.27 (kbuildsycoca5 reads the desktop
  # files that authorise the helpers), GTK 3 and 4 windows through PyGObject
  # as witnesses, and the fake-input protocol's description for pokelet
  kwin-wayland kwin-common libkf5service-bin python3-gi gir1.2-gtk-3.0 gir1.2-gtk-4.0
  plasma-wayland-protocols
  # toolkit witnesses of typed text: a Qt line edit, GTK 3 and GTK 4 entries
  python3-pyqt5 python3-gi gir1.2-gtk-3.0 gir1.2-gtk-4.0
  # benchmarks: the tools a user would reach for instead
  scrot maim imagemagick xdotool
  # pokelet on KDE Plasma: the private session bus its KWin tests start
  dbus
  # GNOME 48 and KWin 6 tests: a Debian 13 root made with debootstrap from
  # the configured mirror (scripts/trixie_root.sh), entered with unshare and
  # chroot from util-linux and coreutils; its archive key
  debootstrap debian-archive-keyring
  # GNOME input: a headless GNOME Shell whose RemoteDesktop takes pokelet's
  # events, PipeWire for the ScreenCast stream the absolute pointer needs,
  # and a GTK4 window that records what it receives; Mutter takes absolute
  # motion only once a PipeWire client has the monitor's stream configured
  libpipewire-0.3-dev
  gnome-shell pipewire wireplumber dbus gjs python3-gi gir1.2-gtk-4.0
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
