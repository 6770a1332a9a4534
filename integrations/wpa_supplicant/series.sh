#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-3-Clause
# series.sh - the patch series kept as commits of a git tree.
#
#   series.sh tree DIR     DIR becomes a git tree of upstream wpa_supplicant
#                          2.10 (tag "upstream") with patches/series applied
#                          by git am, one commit per patch (tag "series").
#   series.sh export DIR   patches/ and series written anew from the commits
#                          upstream..HEAD of DIR, in git format-patch form.
#                          fixup!/squash! commits are folded into their
#                          targets on a scratch branch first, so the working
#                          branch keeps them.
#
# To change the series: "tree", then commit on top (git commit --fixup=<c>
# for a change that belongs to an existing patch, a plain commit for a
# new one), then "export". To carry such commits onto a newer series:
# "tree" a new DIR and cherry-pick series..HEAD of the old one into it.
#
# The patches carry no Signed-off-by: that is for whoever submits them,
# and all of them the project's author line.
# The SPDX line of each patch file stands after its "---", where git am
# and patch -p1 both pass over it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cmd=${1:?usage: series.sh tree|export DIR}
dir=${2:?usage: series.sh tree|export DIR}
export GIT_AUTHOR_NAME="The libquorv developers" GIT_AUTHOR_EMAIL="devel@libquorv.invalid"
export GIT_COMMITTER_NAME=$GIT_AUTHOR_NAME GIT_COMMITTER_EMAIL=$GIT_AUTHOR_EMAIL
g() { git -C "$dir" -c core.autocrlf=false -c commit.gpgsign=false "$@"; }

case "$cmd" in
tree)
  [ ! -e "$dir" ] || { echo "series.sh: $dir exists" >&2; exit 1; }
  src=$(mktemp -d)
  trap 'rm -rf "$src"' EXIT
  "$here/fetch.sh" "$src" >/dev/null
  mv "$src/wpa_supplicant-2.10" "$dir"
  rm -f "$dir/.quorv-unpacked"
  g init -q
  g add -A
  GIT_AUTHOR_DATE="2022-01-16T00:00:00Z" GIT_COMMITTER_DATE="2022-01-16T00:00:00Z" \
    g commit -q -m "wpa_supplicant 2.10"
  g tag upstream
  while read -r p; do
    case "$p" in ''|'#'*) continue ;; esac
    g am -q --committer-date-is-author-date "$here/patches/$p" ||
      { echo "series.sh: $p does not apply (git am --abort in $dir)" >&2; exit 1; }
  done <"$here/patches/series"
  g tag series
  echo "== $dir: $(g rev-list --count upstream..series) patches on wpa_supplicant 2.10"
  ;;
export)
  scratch=quorv-export-$$
  g checkout -q -b "$scratch"
  trap 'g checkout -q - && g branch -q -D "$scratch"' EXIT
  GIT_SEQUENCE_EDITOR=: g rebase -q -i --autosquash --committer-date-is-author-date upstream
  # Every patch under the project's name, whoever committed it in DIR
  # (the author dates stay).
  log=$(g rebase -q --exec 'git commit -q --amend --no-edit --allow-empty --author="$GIT_AUTHOR_NAME <$GIT_AUTHOR_EMAIL>"' \
    upstream 2>&1) || { echo "$log" >&2; exit 1; }
  out=$(mktemp -d)
  g format-patch -q -n --zero-commit --no-signature -o "$out" upstream..HEAD
  rm -f "$here"/patches/*.patch
  {
    echo "# SPDX-License-Identifier: BSD-3-Clause"
    echo "# upstream wpa_supplicant 2.10, applied in this order (git am, or patch -p1);"
    echo "# written by series.sh export"
  } >"$here/patches/series"
  for f in "$out"/*.patch; do
    # The licence line goes first under the "---" that ends the message.
    awk 'done == 0 && $0 == "---" {
           print; print "SPDX-License-Identifier: BSD-3-Clause"
           print "(the licence of wpa_supplicant: BSD, see its README)"; print ""; done = 1; next }
         { print }' "$f" >"$here/patches/$(basename "$f")"
    basename "$f" >>"$here/patches/series"
  done
  rm -rf "$out"
  echo "== $(grep -vc '^#' "$here/patches/series") patches written to $here/patches"
  ;;
*)
  echo "usage: series.sh tree|export DIR" >&2
  exit 2
  ;;
esac
