# shellcheck shell=bash disable=SC2154  # $main comes from tools/screenshot
# tools/screenshot --steps tools/screenshot-steps/window-1280x800.sh docs/screenshots/window-1280x800.png
# The window grown to 1280x800, both trees open on the demo database, and the migration of a
# table of three million narrow rows running, its rows and rows/s in the task list and status bar.

prepare() {
  mariadb_root tabulon_demo <<'SQL'
CREATE TABLE readings (id INT UNSIGNED NOT NULL PRIMARY KEY, sensor SMALLINT NOT NULL, reading INT NOT NULL);
INSERT INTO readings SELECT seq, seq % 500, seq * 7 % 100003 FROM seq_1_to_3000000;
SQL
}

steps() {
  # "readings", nine rows down the source's tables, into the target's demo database.
  migrate_demo_table 9
  # OK to its question.
  pause=1 step mousemove --window "$main" 718 378 click 1
  # The Task List tab, then time for some rows to go over.
  pause=12 step mousemove --window "$main" 86 592 click 1
}
