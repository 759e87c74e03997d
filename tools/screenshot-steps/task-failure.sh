# shellcheck shell=bash disable=SC2154  # $main comes from tools/screenshot
# tools/screenshot --steps tools/screenshot-steps/task-failure.sh docs/screenshots/task-failure.png
# A FAILURE row in the task list: the demo's table "customers" migrated once more into the
# target database that holds it already, whose server refuses to create it a second time.

steps() {
  # "customers", four rows down the source's tables, into the target's demo database.
  migrate_demo_table 4
  # OK to its question, Close on the box that names the task's report, and the Task List.
  pause=8 step mousemove --window "$main" 718 378 click 1
  step mousemove --window "$main" 821 379 click 1
  pause=6 step mousemove --window "$main" 86 592 click 1
}
