#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# debian/libdrkplay1-1.symbols lists exactly the symbols the built libdrkplay1.so.1 exports, each
# under its symbol version: dpkg-gensymbols -c4, as the package build runs it, fails on a symbol
# that is new or gone and prints the lines to add or remove. Skipped without dpkg-gensymbols.
#   symbols_test.sh SOURCE_DIR LIBRARY
set -euo pipefail
source_dir=$(realpath "$1") library=$(realpath "$2")
if ! command -v dpkg-gensymbols >/dev/null; then
  echo "SKIPPED: no dpkg-gensymbols (dpkg-dev)"
  exit 77
fi
version=$(sed -n 's/^project(DrkPlay1 VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
cd "$(dirname "$out")"
dpkg-gensymbols -plibdrkplay1-1 -v"$version" -e"$library" -c4 \
    -I"$source_dir/debian/libdrkplay1-1.symbols" -O"$out"
echo "PASSED"
