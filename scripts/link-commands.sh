#!/usr/bin/env bash
# Puts the installed programs on the PATH: links twinsweep and twsp-store of the
# install PREFIX into BIN_DIR (default ~/.local/bin, the user's folder for programs),
# and says so when BIN_DIR is not on the PATH. A file there that is not a link is left
# alone. Their man pages and twsp-store's bash completion are linked where man and
# bash-completion look in the user's data folder ($XDG_DATA_HOME/man/man1,
# $XDG_DATA_HOME/bash-completion/completions).
#   scripts/link-commands.sh PREFIX [BIN_DIR]
set -euo pipefail
prefix=$1
bin_dir=${2:-$HOME/.local/bin}
mkdir -p "$bin_dir"
for program in twinsweep twsp-store; do
  target="$prefix/bin/$program"
  link="$bin_dir/$program"
  [ -e "$target" ] || continue
  if [ -e "$link" ] && [ ! -L "$link" ]; then
    echo "$link is a file of its own: left as it is (run $target)"
    continue
  fi
  ln -sfn "$target" "$link"
done
data_home=${XDG_DATA_HOME:-}
case "$data_home" in
  /*) ;;
  *) data_home=$HOME/.local/share ;;
esac
if [ "$prefix/share" != "$data_home" ]; then
  for page in "$prefix"/share/man/man1/twinsweep.1 "$prefix"/share/man/man1/twsp-store.1; do
    [ -e "$page" ] || continue
    mkdir -p "$data_home/man/man1"
    ln -sfn "$page" "$data_home/man/man1/"
  done
  completion=$prefix/share/bash-completion/completions/twsp-store
  if [ -e "$completion" ]; then
    mkdir -p "$data_home/bash-completion/completions"
    ln -sfn "$completion" "$data_home/bash-completion/completions/twsp-store"
  fi
fi
case ":${PATH:-}:" in
  *":$bin_dir:"*) echo "twinsweep and twsp-store are on your PATH (in $bin_dir)" ;;
  *)
    echo "twinsweep and twsp-store are linked in $bin_dir, which is not on your PATH;"
    echo "add it (for example in ~/.profile):  export PATH=\"$bin_dir:\$PATH\""
    ;;
esac
