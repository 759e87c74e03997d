# shellcheck shell=bash disable=SC2154  # $main comes from tools/screenshot
# tools/screenshot --steps tools/screenshot-steps/assess.sh --grab screen OUT.png, cropped to the window
# (convert OUT.png -crop 1280x800+0+0 +repage docs/screenshots/assess-window.png): the demo database
# selected in the source tree, Operation > Assess, OK to its question (Cancel is its default), and
# the box that offers the assessment's page once the task has ended.

steps() {
  connect_window
  pause=1 step windowsize "$main" 1280 800
  step mousemove --window "$main" 111 200 click 1
  # Operation, then its last item, Assess.
  pause=1 step mousemove --window "$main" 103 8 click 1
  pause=0.5 step key Up
  pause=1 step key Return
  pause=8 step mousemove --window "$main" 744 380 click 1
  sleep 2
}
