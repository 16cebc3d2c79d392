#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs the DirectShow host test with drk1dec of the linux build on GStreamer's plugin path: Wine's
# AVI splitter runs the host's GStreamer, which then finds the element as any player would.
#   run_dshow_test.sh PREFIX_DIR DLL_PATH BITS PROGRAM GST_PLUGIN_DIR [ARGS...]
set -euo pipefail
prefix=$1 dll=$2 bits=$3 program=$4 plugins=$5
shift 5
if [ ! -f "$plugins/libgstdrk1.so" ]; then
  echo "missing: $plugins/libgstdrk1.so (build the linux preset first)" >&2
  exit 1
fi
export GST_PLUGIN_PATH=$plugins
export GST_REGISTRY=$prefix/gst-registry.bin  # not the user's cache
exec "$(dirname "$0")/run_host_test.sh" "$prefix" "$dll" "$bits" "$program" "$@"
