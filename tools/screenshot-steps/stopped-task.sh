# shellcheck shell=bash disable=SC2154  # $main comes from tools/screenshot
# tools/screenshot --steps tools/screenshot-steps/stopped-task.sh --grab screen OUT.png, cropped to the window
# (convert OUT.png -crop 1280x800+0+0 +repage docs/screenshots/stopped-task.png): a grab of the main window
# alone leaves the report box over it unpainted.
# A migration stopped by Stop Tasks while its table is half copied: the STOP ALL question is
# answered alone (a report box that arrives meanwhile waits behind it), and the task list shows
# the task stopped.

prepare() {
  # A table big enough to be stopped halfway; it sorts third among the demo's tables, four rows down.
  mariadb_root tabulon_demo -e "create table big_rows (id int primary key, pad varchar(200));
    insert into big_rows select seq, repeat('x', 200) from seq_1_to_3000000;"
}

steps() {
  migrate_demo_table 4
  # OK to the migration's question, then the Task List while the rows go.
  pause=1 step mousemove --window "$main" 718 378 click 1
  pause=0.5 step mousemove --window "$main" 86 577 click 1
  # Stop Tasks, the first button of the task list's toolbar.
  pause=1 step mousemove --window "$main" 1159 606 click 1
  # OK to "Some Tasks is Processing, STOP ALL?" (Cancel is its default), then the stop lands.
  pause=8 step mousemove --window "$main" 640 378 click 1
  # The report box that waited behind the question, painted.
  sleep 3
}
