#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a command inside a Debian 13 root made by scripts/trixie_root.sh:
#   scripts/trixie_enter.sh ROOT [--share DIR]... [--ro SRC:DEST]... -- COMMAND...
# The command sees the host's /proc, /sys, /dev, /dev/pts and /dev/shm, a
# fresh tmpfs on /tmp, each --share DIR at the same path (a host test reaches
# the sockets it holds) and each --ro SRC read-only at DEST inside the root.
# The mounts live in a mount namespace of their own, so they vanish with its
# last process on every way out, a crash or a kill included. Each step execs
# the next: the command keeps this script's process id. Needs root.
set -euo pipefail

if [ "${1-}" != --inside ]; then
  exec unshare --mount --propagation private -- "$0" --inside "$@"
fi
shift
root=$1
shift
shares=()
readonly_binds=()
while (($#)); do
  case "$1" in
    --share) shares+=("$2"); shift 2 ;;
    --ro) readonly_binds+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "trixie_enter.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
(($#)) || { echo "trixie_enter.sh: no command" >&2; exit 2; }

for dir in proc sys dev dev/pts dev/shm; do
  mkdir -p "$root/$dir"
  mount --bind "/$dir" "$root/$dir"
done
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
for dir in "${shares[@]}"; do
  mkdir -p "$root$dir"
  mount --bind "$dir" "$root$dir"
done
for pair in "${readonly_binds[@]}"; do
  source_dir=${pair%%:*}
  target=$root${pair#*:}
  mkdir -p "$target"
  mount --bind "$source_dir" "$target"
  mount -o remount,bind,ro "$target"
done
exec chroot "$root" "$@"
