# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the install and package checks.
# check_finds_bundle ROOT WORK: starts ROOT/bin/orlaquin (a link to ROOT/lib/orlaquin/orlaquin)
# offscreen under a German locale, with a home, state and runtime folder of its own in WORK and
# no sound server, until it shows its first page, and succeeds when the program loaded the German
# bundle from ROOT/lib/orlaquin, the folder of its own file. Prints the program's log otherwise.
check_finds_bundle() {
  local root=$1 work=$2
  mkdir -p -m 700 "$work/runtime"
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/state" \
    XDG_RUNTIME_DIR="$work/runtime" PULSE_SERVER="unix:$work/no-server" LANGUAGE=de \
    LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES=orlaquin.program.debug=true \
    "$root/bin/orlaquin" >"$work/run.log" 2>&1 &
  # env runs the program in its own place, so this is the program itself: killing it leaves
  # nothing behind (a wrapper such as timeout would outlive it and leave the program running).
  # The loop below bounds the wait.
  local program=$!
  for _ in $(seq 1200); do
    grep -q 'page shown' "$work/run.log" && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  {
    kill -KILL "$program"
    wait "$program"
  } 2>/dev/null
  grep -q "language bundle $root/lib/orlaquin/PLOMGermanResources.rcc" "$work/run.log" && return 0
  cat "$work/run.log"
  return 1
}
