#!/usr/bin/env bash
# What "cmake --install" puts beside the programs: the man pages of both programs
# (every twsp-store command in its page) and twsp-store's bash and zsh completion,
# with the bash completion driven as bash drives it (COMP_WORDS, COMP_CWORD).
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
tool=$prefix/bin/twsp-store
[ -x "$tool" ] || fail "twsp-store is not installed"

for program in twinsweep twsp-store; do
  page=$prefix/share/man/man1/$program.1
  [ -s "$page" ] || fail "no man page $page"
  text=$(MANWIDTH=250 man -l "$page" 2>/dev/null | col -b)
  grep -q -- "--version" <<<"$text" || fail "$program.1 has no --version"
  grep -q -- "--help" <<<"$text" || fail "$program.1 has no --help"
done
text=$(MANWIDTH=250 man -l "$prefix/share/man/man1/twsp-store.1" 2>/dev/null | col -b)
commands=$("$tool" --help | sed -n 's/^  \([a-z][a-z-]*\)\( .*\)\{0,1\}$/\1/p')
[ "$(wc -l <<<"$commands")" -ge 15 ] || fail "too few commands read from --help: $commands"
for command in $commands; do
  grep -Eq "^[[:space:]]+$command([[:space:]]|\$)" <<<"$text" || fail "twsp-store.1 lacks the command $command"
done

completion=$prefix/share/bash-completion/completions/twsp-store
[ -s "$completion" ] || fail "no bash completion"
[ -s "$prefix/share/zsh/site-functions/_twsp-store" ] || fail "no zsh completion"

export XDG_DATA_HOME=$work/xdg PATH="$prefix/bin:$PATH"
twsp-store add-store "Work Stuff" >/dev/null
complete_line() { # the words of a command line; the last one is being completed
  bash -c 'source "$0"; COMP_WORDS=("${@}"); COMP_CWORD=$(($# - 1)); _twsp_store
           printf "%s\n" "${COMPREPLY[@]}" | sort' "$completion" "$@"
}
expect() { # expect WANTED -- WORDS...
  local wanted=$1; shift 2
  local got; got=$(complete_line "$@" | tr '\n' ' ')
  [ "$got" = "$wanted" ] || fail "completing '$*': wanted '$wanted', got '$got'"
}
expect "remove remove-folder remove-store " -- twsp-store rem
expect "remove remove-folder remove-store " -- twsp-store --profile "$XDG_DATA_HOME/Corvane/Profiles/Default" rem
expect "--dry-run " -- twsp-store remove --dry
expect "--delete-file " -- twsp-store remove-store Work --del
expect "Work Stuff " -- twsp-store find --store W
expect "Personal Folders " -- twsp-store rename-store P
expect "fields find folders " -- twsp-store help f
bash -c 'source "$0"; complete -p twsp-store' "$completion" | grep -q "_twsp_store" ||
  fail "the completion is not registered for twsp-store"
echo "install: ok"
