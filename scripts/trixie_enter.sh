#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs a command inside a Debian 13 root made by scripts/trixie_root.sh:
#   scripts/trixie_enter.sh ROOT [--bind SRC:DEST]... [--ro SRC:DEST]... -- COMMAND...
#   scripts/trixie_enter.sh --join PID -- COMMAND...
# The command sees the host's /proc, /sys, /dev, /dev/pts and /dev/shm, a
# fresh tmpfs on /tmp, each --bind SRC at DEST inside the root (a host test
# reaches the sockets it holds) and each --ro SRC read-only at DEST.
# The mounts live in a mount namespace of their own, so they vanish with its
# last process on every way out, a crash or a kill included. Each step execs
# the next: the command keeps this script's process id. Needs root.
# --join runs the command in the mount namespace and root of process PID,
# one started the first way: processes that must see each other's
# executables at the paths the root gives them (/proc/PID/exe) share one
# namespace, since from another one those paths name the host's directories.
set -euo pipefail

if [ "${1-}" = --join ]; then
  [ "${3-}" = -- ] || { echo "trixie_enter.sh: --join PID -- COMMAND" >&2; exit 2; }
  pid=$2
  shift 3
  exec /usr/bin/nsenter --target "$pid" --mount --root --wd -- "$@"
fi

if [ "${1-}" != --inside ]; then
  exec /usr/bin/unshare --mount --propagation private -- "$0" --inside "$@"
fi
shift
root=$1
shift
binds=()
readonly_binds=()
while (($#)); do
  case "$1" in
    --bind) binds+=("$2"); shift 2 ;;
    --ro) readonly_binds+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "trixie_enter.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
(($#)) || { echo "trixie_enter.sh: no command" >&2; exit 2; }

# Callers may run with a PATH that lacks /usr/sbin: the tools are named in full.
mount=/usr/bin/mount
# Each source is held open before the tmpfs covers /tmp, since a source may
# lie under the root's /tmp; the mount takes it through its descriptor.
bind_fds=()
for pair in "${binds[@]}" "${readonly_binds[@]}"; do
  exec {fd}<"${pair%%:*}"
  bind_fds+=("$fd")
done
for dir in proc sys dev dev/pts dev/shm; do
  mkdir -p "$root/$dir"
  $mount --bind "/$dir" "$root/$dir"
done
$mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
index=0
for pair in "${binds[@]}" "${readonly_binds[@]}"; do
  target=$root${pair#*:}
  mkdir -p "$target"
  $mount --no-canonicalize --bind "/proc/self/fd/${bind_fds[index]}" "$target"
  if ((index >= ${#binds[@]})); then
    $mount -o remount,bind,ro "$target"
  fi
  fd=${bind_fds[index]}
  exec {fd}<&-
  index=$((index + 1))
done
exec /usr/sbin/chroot "$root" "$@"
