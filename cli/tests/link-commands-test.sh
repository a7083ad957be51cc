#!/usr/bin/env bash
# scripts/link-commands.sh: links the installed programs into the bin folder, says
# whether that folder is on the PATH, replaces its own old links and leaves other
# files alone.
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/prefix/bin" "$work/bin"
for p in twinsweep twsp-store; do printf '#!/bin/sh\necho %s\n' "$p" > "$work/prefix/bin/$p"; done
chmod +x "$work/prefix/bin/"*

mkdir -p "$work/prefix/share/man/man1" "$work/prefix/share/bash-completion/completions"
touch "$work/prefix/share/man/man1/twsp-store.1" \
      "$work/prefix/share/bash-completion/completions/twsp-store"
export XDG_DATA_HOME=$work/data
said=$(PATH=/usr/bin:/bin bash "$script" "$work/prefix" "$work/bin")
for p in twinsweep twsp-store; do
  [ "$(readlink "$work/bin/$p")" = "$work/prefix/bin/$p" ] || fail "$p is not linked"
done
[ -L "$work/data/man/man1/twsp-store.1" ] || fail "the man page is not linked"
[ -L "$work/data/bash-completion/completions/twsp-store" ] || fail "the completion is not linked"
grep -q "not on your PATH" <<<"$said" || fail "no word that $work/bin is not on the PATH: $said"
grep -q "export PATH=\"$work/bin:" <<<"$said" || fail "no line to add it: $said"
[ "$(PATH="$work/bin:/usr/bin:/bin" twsp-store)" = twsp-store ] || fail "twsp-store does not run"

said=$(PATH="$work/bin:/usr/bin:/bin" bash "$script" "$work/prefix" "$work/bin")
grep -q "are on your PATH" <<<"$said" || fail "the PATH holds $work/bin: $said"

# An old link is replaced; a file of the user's own is kept.
ln -sfn /nowhere "$work/bin/twinsweep"
rm "$work/bin/twsp-store" && echo mine > "$work/bin/twsp-store"
said=$(PATH=/usr/bin:/bin bash "$script" "$work/prefix" "$work/bin")
[ "$(readlink "$work/bin/twinsweep")" = "$work/prefix/bin/twinsweep" ] || fail "old link kept"
[ "$(cat "$work/bin/twsp-store")" = mine ] || fail "the user's own file was replaced"
grep -q "left as it is" <<<"$said" || fail "no word about the file left alone: $said"
echo "link-commands: ok"
