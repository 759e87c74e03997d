# shellcheck shell=bash disable=SC2154  # $main comes from tools/screenshot
# tools/screenshot --steps tools/screenshot-steps/clear-all-data.sh docs/screenshots/clear-all-data.png
# Clear all Data on the migrated demo database, whose tables refer to each other by foreign keys,
# with a store and its staff added that refer to each other both ways: every table is emptied,
# children first, and the two keys of the cycle are dropped, named and made again.

prepare() {
  tsql -H 127.0.0.1 -p "$TABULON_TEST_MSSQL_PORT" -U "$TABULON_TEST_MSSQL_USER" -P "$TABULON_TEST_MSSQL_PASSWORD" \
    >/dev/null 2>&1 <<'SQL'
use tabulon_demo
go
create table store (store_id int primary key, manager_staff_id int not null)
go
create table staff (staff_id int primary key, store_id int not null constraint fk_staff_store references store (store_id))
go
insert into store values (1, 10)
go
insert into staff values (10, 1)
go
alter table store add constraint fk_store_manager foreign key (manager_staff_id) references staff (staff_id)
go
SQL
}

steps() {
  connect_window
  step windowsize "$main" 1100 820
  # The target's demo database, three rows below the root.
  step mousemove --window "$main" 634 110 click 1
  for _ in 1 2 3; do step key Down; done
  # Database > Clear all Data, OK, Yes.
  step mousemove --window "$main" 254 8 click 1
  for _ in 1 2 3; do step key Down; done
  step key Return
  # OK on the first question (Cancel is its default), Yes on the second.
  step mousemove --window "$main" 556 388 click 1
  pause=4 step key --clearmodifiers alt+y
  step mousemove --window "$main" 26 592 click 1
}
