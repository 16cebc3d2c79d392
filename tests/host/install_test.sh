#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The Windows release as a user installs it: in a fresh 64-bit Wine prefix, DrkPlay1.inf from the
# release zip installs both DLLs and registers them in both registry views; the msvfw32 and
# avifil32 host programs (32- and 64-bit) then reach the installed copies, not the build tree.
# Uninstalling leaves the prefix as it was; installing over an older copy replaces it; uninstalling
# with nothing installed changes nothing.
# The MCI host programs play through the installed copies too.
#   install_test.sh PREFIX_DIR ZIP HOST_DIR_32 HOST_DIR_64 SAMPLE.avi EXPECTED_RGB24.raw
set -euo pipefail
if [ $# -ne 6 ]; then
  echo "usage: $0 PREFIX_DIR ZIP HOST_DIR_32 HOST_DIR_64 SAMPLE.avi EXPECTED.raw" >&2
  exit 2
fi
abs() { realpath -m "$1"; }
prefix=$(abs "$1") zip=$(abs "$2") host32=$(abs "$3") host64=$(abs "$4") sample=$(abs "$5")
expected=$(abs "$6")
here=$(cd "$(dirname "$0")" && pwd)
wine64=/usr/lib/wine/wine64  # Debian's `wine` is the 32-bit loader; rundll32 must be the 64-bit one

for f in "$zip" "$sample" "$expected" "$wine64"; do
  [ -e "$f" ] || { echo "missing: $f" >&2; exit 1; }
done
for dir in "$host32" "$host64"; do
  for program in drkplay1_host_test drkplay1_host_avi_test drkplay1_host_mci_test; do
    [ -e "$dir/$program.exe" ] ||
        { echo "missing: $dir/$program.exe (build the win32 and win64 presets first)" >&2; exit 1; }
  done
done

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# A fresh prefix every run: the test is about what an installer does to a clean system.
rm -rf "$prefix"
"$here/wine_prefix.sh" "$prefix" >/dev/null
export WINEPREFIX=$prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
unset DISPLAY WAYLAND_DISPLAY

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip")
release=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'DrkPlay1-*')
if [ -z "$release" ] || [ ! -f "$release/DrkPlay1.inf" ]; then
  echo "no DrkPlay1-*/DrkPlay1.inf in $zip" >&2
  exit 1
fi
# The release carries its licence, with Windows line ends as its other text files.
if ! grep -q "BSD 2-Clause License" "$release/LICENSE.txt" 2>/dev/null; then
  echo "no licence (DrkPlay1-*/LICENSE.txt) in $zip" >&2
  exit 1
fi
[ "$(grep -c $'\r$' "$release/LICENSE.txt")" -eq "$(wc -l <"$release/LICENSE.txt")" ] ||
    fail "LICENSE.txt in the zip does not have Windows line ends"
inf=$(winepath -w "$release/DrkPlay1.inf")
system32=$prefix/drive_c/windows/system32
syswow64=$prefix/drive_c/windows/syswow64
drivers32='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'
desc='HKLM\Software\Microsoft\Windows NT\CurrentVersion\drivers.desc'

run_section() {  # DefaultInstall or DefaultUninstall, through the 64-bit rundll32
  "$wine64" rundll32 setupapi.dll,InstallHinfSection "$1" 132 "$inf"
  wineserver -w
}

# The whole state an installer may touch: the registry files and every file under the Windows
# folder with its checksum. Left out: time stamps, which every start of Wine renews, and keys
# without values (Wine's prefixes lack drivers.desc, which every Windows has: the install makes
# it, and the uninstall leaves it empty rather than deleting a key other codecs write to).
snapshot() {
  wineserver -w
  {
    for hive in system.reg user.reg; do
      echo "== $hive"
      sed -E -e '/^#time=/d' -e 's/^(\[.*\]) [0-9]+$/\1/' -e '/^"DriverDateData"=/d' \
          -e '/^#class=/d' "$prefix/$hive" | awk '
        /^\[/ { key = $0; next }
        /^$/ { next }
        { if (key != "") { print ""; print key; key = "" } print }'
    done
    echo "== files"
    (cd "$prefix/drive_c/windows" && find . -type f ! -path './Temp/*' ! -path './temp/*' \
        -print0 | sort -z | xargs -0 md5sum)
  } >"$1"
}

same_state() {  # what: the snapshot now equals FILE
  snapshot "$work/now"
  if ! diff -u "$2" "$work/now" >"$work/diff"; then
    fail "$1: the prefix changed"
    head -40 "$work/diff"
  fi
}

value() {  # KEY NAME VIEW: the data of a REG_SZ value, or nothing
  wine reg query "$1" /v "$2" "/reg:$3" 2>/dev/null | tr -d '\r' |
      sed -nE "s/^ +$2 +REG_SZ +(.*)$/\1/p"
}

check_installed() {  # what
  cmp -s "$system32/DrkPlay1.dll" "$release/DrkPlay1_x64.dll" ||
      fail "$1: System32 does not hold the 64-bit DLL of the release"
  cmp -s "$syswow64/DrkPlay1.dll" "$release/DrkPlay1_x86.dll" ||
      fail "$1: SysWOW64 does not hold the 32-bit DLL of the release"
  for view in 32 64; do
    for fcc in DRK1 YUY2; do
      [ "$(value "$drivers32" "vidc.$fcc" $view)" = DrkPlay1.dll ] ||
          fail "$1: vidc.$fcc in the $view-bit view is '$(value "$drivers32" "vidc.$fcc" $view)'"
    done
    [ -n "$(value "$desc" DrkPlay1.dll $view)" ] ||
        fail "$1: no drivers.desc entry in the $view-bit view"
  done
  [ -n "$(value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\DrkPlay1' \
      UninstallString 64)" ] || fail "$1: no entry under installed programs"
}

check_removed() {  # what
  [ ! -e "$system32/DrkPlay1.dll" ] && [ ! -e "$syswow64/DrkPlay1.dll" ] ||
      fail "$1: a DLL is left behind"
  [ ! -e "$prefix/drive_c/windows/inf/DrkPlay1.inf" ] || fail "$1: the .inf is left behind"
  for view in 32 64; do
    for fcc in DRK1 YUY2; do
      [ -z "$(value "$drivers32" "vidc.$fcc" $view)" ] ||
          fail "$1: vidc.$fcc left in the $view-bit view"
    done
    [ -z "$(value "$desc" DrkPlay1.dll $view)" ] ||
        fail "$1: drivers.desc left in the $view-bit view"
  done
  if wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\DrkPlay1' \
      /reg:64 >/dev/null 2>&1; then
    fail "$1: the entry under installed programs is left behind"
  fi
}

# A host program run from a folder of its own (no DrkPlay1.dll beside it), so the only copy it
# can find is the installed one.
host() {  # BITS PROGRAM [ARGS...]
  local bits=$1 program=$2
  shift 2
  local dir=$work/host$bits
  mkdir -p "$dir"
  cp "$program" "$dir/"
  local log=$work/host.log status=0
  timeout 120 wine "$dir/$(basename "$program")" "$@" >"$log" 2>&1 || status=$?
  if [ $status -ne 0 ] || ! grep -Eq '^[0-9]+ passed, 0 failed' "$log"; then
    fail "$bits-bit $(basename "$program") against the installed copy (status $status)"
    cat "$log"
  fi
}

# Wine renews some device keys on the first start of a program with windows after the prefix is
# made: the clean state is taken after one such start.
"$wine64" rundll32 user32.dll,GetDesktopWindow
snapshot "$work/clean"

echo "== uninstall with nothing installed"
run_section DefaultUninstall
same_state "uninstall with nothing installed" "$work/clean"

echo "== install, then uninstall"
run_section DefaultInstall
check_installed "install"
[ -f "$prefix/drive_c/windows/inf/DrkPlay1.inf" ] ||
    fail "install: the .inf is not kept for uninstall"
run_section DefaultUninstall
check_removed "uninstall"
same_state "install then uninstall" "$work/clean"

echo "== install over an older copy"
# An older release installed by hand: the same DLLs with version 1.0.0.0 in their version
# resource, and a different byte so that they cannot pass for the new ones.
older() {  # IN OUT
  perl -0777 -pe 's/\xBD\x04\xEF\xFE(....)(........)(........)/"\xBD\x04\xEF\xFE$1".
      pack("VV", 0x00010000, 0) . pack("VV", 0x00010000, 0)/se' "$1" >"$2"
  printf 'old' | dd of="$2" bs=1 seek=64 conv=notrunc status=none
}
older "$release/DrkPlay1_x64.dll" "$system32/DrkPlay1.dll"
older "$release/DrkPlay1_x86.dll" "$syswow64/DrkPlay1.dll"
for view in 32 64; do
  for fcc in DRK1 YUY2; do
    wine reg add "$drivers32" /v "vidc.$fcc" /d DrkPlay1.dll /f "/reg:$view" >/dev/null
  done
done
cmp -s "$system32/DrkPlay1.dll" "$release/DrkPlay1_x64.dll" &&
    fail "the older copy equals the new one"
run_section DefaultInstall
check_installed "install over an older copy"

echo "== programs use the installed copies"
host 64 "$host64/drkplay1_host_test.exe"
host 32 "$host32/drkplay1_host_test.exe"
host 64 "$host64/drkplay1_host_avi_test.exe" "$sample" "$expected"
host 32 "$host32/drkplay1_host_avi_test.exe" "$sample" "$expected"
host 64 "$host64/drkplay1_host_mci_test.exe" "$sample" "$expected" 6
host 32 "$host32/drkplay1_host_mci_test.exe" "$sample" "$expected" 6

# The codec makes its settings keys (Software\Dravik) when programs load it; they hold the user's
# settings and stay. Everything the install wrote goes.
run_section DefaultUninstall
check_removed "uninstall after use"

if [ $failures -eq 0 ]; then
  echo "install test passed"
else
  echo "$failures install checks failed"
fi
[ $failures -eq 0 ]
