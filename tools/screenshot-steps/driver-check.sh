# shellcheck shell=bash disable=SC2154  # $main comes from tools/screenshot
# tools/screenshot --steps tools/screenshot-steps/driver-check.sh --grab "Driver Check" docs/screenshots/driver-check.png
# The driver check from the Connect menu, for a machine whose drivers are all usable (the check
# then does not open at start): the test servers' driver list, MariaDB under two names and FreeTDS.

steps() {
  step mousemove --window "$main" 20 10 click 1
  step key --clearmodifiers alt+c
  step key Down Down Return
  sleep 1
}
