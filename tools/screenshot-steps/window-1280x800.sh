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
  connect_window
  pause=1 step windowsize "$main" 1280 800
  # The target: from its root down to the demo database, opened; it stays selected.
  step mousemove --window "$main" 760 110 click 1
  for _ in 1 2 3; do step key Down; done
  step key Right
  # The source: the demo database opened, then down its tables to "readings".
  step mousemove --window "$main" 111 200 click 1
  step key Right
  for _ in $(seq 9); do step key Down; done
  # Migrate, and OK to its question (a box in the middle of the window).
  step mousemove --window "$main" 213 45 click 1
  pause=1 step mousemove --window "$main" 718 378 click 1
  # The Task List tab, then time for some rows to go over.
  pause=12 step mousemove --window "$main" 86 592 click 1
}
