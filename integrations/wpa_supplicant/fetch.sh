#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# fetch.sh DIR - wpa_supplicant 2.10 from Debian's source package "wpa",
# unpacked into DIR/wpa_supplicant-2.10 (the upstream tarball only; Debian's
# own patches are not applied).
#
# Source packages come from the machine's own configured Debian archive:
# every deb entry of the running release (VERSION_CODENAME of os-release)
# is copied with its type set to deb-src into an apt configuration of its
# own under DIR/apt, with its own lists and cache. apt-get runs against
# that configuration only, so the machine's apt setup is not touched and
# the script runs as root or as any user alike.
#
# The upstream tarball's SHA-256 (wpa_2.10.orig.tar.xz, the same in the
# .dsc) must equal the one pinned in wpa-2.10.sha256.
# Exit status: 0 unpacked, 1 a fault (checksum), 77 the source package
# cannot be had (no apt, no network, no matching entry).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: fetch.sh DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
tree=$dir/wpa_supplicant-2.10
tarball=wpa_2.10.orig.tar.xz
want=$(awk '{ print $1; exit }' "$here/wpa-2.10.sha256")
unavailable() { echo "fetch.sh: the source package cannot be had: $*" >&2; exit 77; }

if [ -f "$tree/.quorv-unpacked" ]; then
  exit 0
fi

if [ ! -f "$dir/src/$tarball" ]; then
  command -v apt-get >/dev/null || unavailable "no apt-get on this machine"
  codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || unavailable "no VERSION_CODENAME in /etc/os-release"
  apt=$dir/apt
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$dir/src"
  # deb822 files: each stanza whose Types has deb and whose Suites name the
  # release becomes a deb-src stanza.
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '
      function flush() {
        if (stanza != "" && isdeb && (" " suites " ") ~ (" " rel "[ -]")) {
          gsub(/\nTypes:[^\n]*/, "\nTypes: deb-src", stanza); printf "%s\n", stanza
        }
        stanza = ""; isdeb = 0; suites = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      { stanza = stanza "\n" $0 }
      /^Types:/ { if ((" " $0 " ") ~ / deb /) isdeb = 1 }
      /^Suites:/ { suites = $0; sub(/^Suites:/, "", suites) }
      END { flush() }' "$f"
  done >"$apt/deb-src.sources"
  # One-line files: "deb [opts] URI SUITE COMPONENTS..." of the release.
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '$1 == "deb" {
        for (i = 2; i <= NF; ++i) if ($i !~ /^\[/ && $i !~ /\]$/ && $i ~ /:\/\//) break
        if (i < NF && ($(i + 1) == rel || index($(i + 1), rel "-") == 1)) { $1 = "deb-src"; print }
      }' "$f"
  done >"$apt/deb-src.list"
  [ -s "$apt/deb-src.sources" ] || [ -s "$apt/deb-src.list" ] ||
    unavailable "no deb entry for $codename in /etc/apt"
  mkdir -p "$apt/sources.list.d"
  [ -s "$apt/deb-src.sources" ] && mv "$apt/deb-src.sources" "$apt/sources.list.d/"
  [ -s "$apt/deb-src.list" ] && mv "$apt/deb-src.list" "$apt/sources.list.d/"
  opts=(-o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts="$apt/sources.list.d"
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
        -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Sandbox::User=root
        -o Debug::NoLocking=1 -o Acquire::Languages=none)
  [ "$(id -u)" -eq 0 ] || opts+=(-o APT::Sandbox::User="$(id -un)")
  echo "== apt-get update (deb-src of $codename, private to $apt)"
  apt-get "${opts[@]}" update -qq >"$apt/update.log" 2>&1 ||
    { cat "$apt/update.log" >&2; unavailable "apt-get update of the deb-src entries failed"; }
  echo "== apt-get source --download-only wpa"
  (cd "$dir/src" && apt-get "${opts[@]}" source --download-only -qq wpa) >"$apt/source.log" 2>&1 ||
    { cat "$apt/source.log" >&2; unavailable "apt-get source wpa failed"; }
  [ -f "$dir/src/$tarball" ] || unavailable "the source package has no $tarball"
fi

got=$(sha256sum "$dir/src/$tarball" | awk '{ print $1 }')
if [ "$got" != "$want" ]; then
  echo "fetch.sh: SHA-256 of $tarball is $got, pinned $want" >&2
  exit 1
fi
rm -rf "$tree" "$dir/unpack"
mkdir -p "$dir/unpack"
tar -xJf "$dir/src/$tarball" -C "$dir/unpack"
top=$(find "$dir/unpack" -mindepth 1 -maxdepth 1 -type d)
[ "$(echo "$top" | wc -l)" -eq 1 ] && [ -d "$top/wpa_supplicant" ] ||
  { echo "fetch.sh: unexpected layout of $tarball" >&2; exit 1; }
mv "$top" "$tree"
rmdir "$dir/unpack"
touch "$tree/.quorv-unpacked"
echo "== wpa_supplicant 2.10 unpacked in $tree"
