# Sourced by the scripts that start the real program on a virtual display (the smoke
# test, the README's screenshot). Needs $work, a temporary folder of the caller's.

# A home of its own under $work, so that the program never touches the user's files.
use_private_home() {
  export HOME="$work/home"
  export XDG_DATA_HOME="$HOME/.local/share"
  export XDG_CONFIG_HOME="$HOME/.config"
  export XDG_STATE_HOME="$HOME/.local/state"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM
}

# Starts Xvfb on a free display (it writes the number to descriptor 3), sets DISPLAY
# and xvfb_pid; false when it does not start.
start_virtual_display() {
  # -noreset: a client that comes and goes (the accessibility bus launcher) must not
  # reset the server while the program connects.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
}

# Waits up to 15 s for the window titled "Twinsweep" of the program with process ID $1
# and sets window to its ID; false when none appears or the program ended.
wait_for_window() {
  window=""
  for _ in $(seq 150); do
    window=$(xdotool search --name '^Twinsweep$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Ends the Xvfb that start_virtual_display started and waits until it is gone, so that
# a display started next cannot lose its socket to this one's shutdown.
stop_virtual_display() {
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}
