# shellcheck shell=bash disable=SC2154  # $main comes from tools/screenshot
# tools/screenshot --steps tools/screenshot-steps/task-failure.sh docs/screenshots/task-failure.png
# A FAILURE row in the task list: the demo's table "customers" migrated once more into the
# target database that holds it already, whose server refuses to create it a second time.

steps() {
  connect_window
  pause=1 step windowsize "$main" 1280 800
  # The target: from its root down to the demo database.
  step mousemove --window "$main" 760 110 click 1
  for _ in 1 2 3; do step key Down; done
  step key Right
  # The source: the demo database opened, down its tables to "customers".
  step mousemove --window "$main" 111 200 click 1
  step key Right
  for _ in 1 2 3 4; do step key Down; done
  # Migrate, OK to its question, Close on the box that names the task's report, and the Task List.
  step mousemove --window "$main" 213 45 click 1
  pause=8 step mousemove --window "$main" 718 378 click 1
  step mousemove --window "$main" 821 379 click 1
  pause=6 step mousemove --window "$main" 86 592 click 1
}
