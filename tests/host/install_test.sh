#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs a build into a scratch root (DESTDIR) and checks what lands
# where; then builds the Debian package and checks its dependencies and
# its stripped programs.
#   install_test.sh CMAKE CPACK BUILD_DIR VERSION
set -euo pipefail
cmake=$1 cpack=$2 build=$3 version=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR="$scratch/root" "$cmake" --install "$build" --prefix /usr >/dev/null
doc=usr/share/doc/peerlet-pokelet
gnome=usr/share/gnome-shell/extensions/peerlet@peerlet.org
expected=$(printf '%s\n' usr/bin/peerlet usr/bin/pokelet \
  usr/share/man/man1/peerlet.1.gz usr/share/man/man1/pokelet.1.gz \
  $doc/README.md $doc/protocol.md $doc/CHANGELOG.md $doc/LICENSE $doc/examples/host.py \
  $doc/examples/host.mjs $gnome/extension.js $gnome/metadata.json $gnome/helpers.json \
  $gnome/lib/PeerletPaint-1.typelib $gnome/lib/libpeerletpaint.so | sort)
installed=$(cd "$scratch/root" && find . -type f | sed 's|^\./||' | sort)
[[ $installed == "$expected" ]] || fail "installed files:"$'\n'"$installed"$'\n'"expected:"$'\n'"$expected"

for program in peerlet pokelet; do
  binary=$scratch/root/usr/bin/$program
  [[ -x $binary ]] || fail "$program is not executable"
  answer=$(echo '{"id":1,"op":"version"}' | DISPLAY= "$binary")
  [[ $answer == *"\"program\":\"$program\""* && $answer == *"\"version\":\"$version\""* ]] ||
    fail "$program answers version with $answer"
  [[ $("$binary" --version </dev/null) == "$program $version (protocol revision "* ]] ||
    fail "$program --version says $("$binary" --version </dev/null)"
  [[ $("$binary" --help </dev/null) == "Usage: $program [--help | --version]"* ]] ||
    fail "$program --help says $("$binary" --help </dev/null)"

  page=$(gzip -dc "$scratch/root/usr/share/man/man1/$program.1.gz")
  grep -q "^\.TH ${program^^} 1 .*$version" <<<"$page" || fail "$program.1: no title line with $version"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS PROTOCOL FILES ENVIRONMENT "EXIT STATUS" \
    "SEE ALSO"; do
    grep -q "^\.SH $section\$" <<<"$page" || fail "$program.1 has no $section section"
  done
  for variable in DISPLAY XAUTHORITY WAYLAND_DISPLAY XDG_RUNTIME_DIR SWAYSOCK; do
    grep -q "^\.B $variable\$" <<<"$page" || fail "$program.1 does not describe $variable"
  done
done
# The GNOME extension admits the installed helpers alone.
[[ $(cat "$scratch/root/$gnome/helpers.json") == '{"helpers": ["/usr/bin/peerlet", "/usr/bin/pokelet"]}' ]] ||
  fail "the extension names other helpers: $(cat "$scratch/root/$gnome/helpers.json")"
for host in host.py host.mjs; do
  [[ -x $scratch/root/$doc/examples/$host ]] || fail "the example host $host is not executable"
done

# The Debian package: dependencies from the programs' libraries, and
# stripped programs.
(cd "$build" && "$cpack" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
deb=$(echo "$scratch"/package/peerlet-pokelet_"$version"_*.deb)
[[ -f $deb ]] || fail "no package named peerlet-pokelet_${version}_*.deb"
[[ $(dpkg-deb -f "$deb" Package) == peerlet-pokelet ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 'libstdc\+\+6' libxcb1 libxcb-randr0 libxcb-xtest0 libturbojpeg0 libyuv0 \
  libsystemd0 'libicu[0-9]+'; do
  grep -Eq "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg-deb -x "$deb" "$scratch/unpacked"
for program in peerlet pokelet; do
  sections=$(readelf -S "$scratch/unpacked/usr/bin/$program")
  if grep -Eq '\.symtab|\.debug_' <<<"$sections"; then
    fail "$program in the package is not stripped"
  fi
done
packaged=$(cd "$scratch/unpacked" && find . -type f | sed 's|^\./||' | sort)
[[ $packaged == "$expected" ]] || fail "packaged files:"$'\n'"$packaged"
echo "installed and packaged: $(wc -l <<<"$expected") files; Depends: $depends"
