#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Both built forms of the extension parse as what their shells load: the
# legacy form as a script for GNOME 43-44, the module form as an ES module
# for 45-48; each names its shells, and the paint library's typelib is there.
#   extension_forms_test.sh BUILD_EXTENSION_FOLDER UUID
set -eu
root=$1
uuid=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for form in legacy module; do
  dir=$root/$form/$uuid
  test -s "$dir/lib/PeerletPaint-1.typelib"
  test -s "$dir/lib/libpeerletpaint.so"
  grep -q "\"uuid\": \"$uuid\"" "$dir/metadata.json"
done
cp "$root/legacy/$uuid/extension.js" "$scratch/legacy.cjs"
cp "$root/module/$uuid/extension.js" "$scratch/module.mjs"
node --check "$scratch/legacy.cjs"
node --check "$scratch/module.mjs"
grep -q '^function init()' "$scratch/legacy.cjs"
grep -q '^export default class' "$scratch/module.mjs"
if grep -q 'imports\.' "$scratch/module.mjs"; then
  echo "the module form uses the legacy imports" >&2
  exit 1
fi
grep -q '"shell-version": \["43", "44"\]' "$root/legacy/$uuid/metadata.json"
grep -q '"shell-version": \["45", "46", "47", "48"\]' "$root/module/$uuid/metadata.json"
echo "both forms parse"
