# shellcheck shell=bash disable=SC2154  # $main comes from tools/screenshot
# tools/screenshot --steps tools/screenshot-steps/password-question.sh --grab screen docs/screenshots/password-question.png
# Connect with a saved login whose password the file does not hold (the demo's source is root,
# saved without one): the window asks for it, masked, before it connects.

steps() {
  open_config
  pause=3 step key --clearmodifiers Return
  step key --clearmodifiers s e c
}
