#!/usr/bin/env bash
# tabulon-cli as a nightly cron job runs it against the test servers (tools/test-servers): no
# terminal (setsid, stdin from /dev/null), cron's bare environment, the passwords in files of the
# job's own, --quiet and --summary-json. The job branches on each exit status as an administrator's
# script would; the test checks that each run took the branch its situation calls for.
#   tests/cli/cron_run.sh PATH-TO-tabulon-cli
# Exits 77 (skipped) without the servers' env, unless TABULON_REQUIRE_SERVERS=1.
set -uo pipefail

cli=${1:?usage: $0 PATH-TO-tabulon-cli}
if [ -z "${TABULON_TEST_MARIADB_SOCKET:-}" ] || [ -z "${TABULON_TEST_MSSQL_ODBC:-}" ]; then
  if [ "${TABULON_REQUIRE_SERVERS:-}" = 1 ]; then
    echo "cron_run: the servers' env is missing: . DIR/env after tools/test-servers start DIR" >&2
    exit 1
  fi
  echo "cron_run: no test servers (tools/test-servers start DIR; . DIR/env)"
  exit 77
fi
for tool in mariadb fisql setsid; do
  command -v "$tool" >/dev/null || { echo "cron_run: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
source_db="cron_src_$$"
target_db="cron_dst_$$"
failures=0

# A target client for the checks, its login from the servers' env (never the job's files).
target_sql() {  # database, statements...
  local database=$1
  shift
  local server=${TABULON_TEST_MSSQL_ODBC#*Server=} port=${TABULON_TEST_MSSQL_PORT:-}
  server=${server%%;*}
  if [ -z "$port" ] && [[ $TABULON_TEST_MSSQL_ODBC == *Port=* ]]; then
    port=${TABULON_TEST_MSSQL_ODBC#*Port=}
    port=${port%%;*}
  fi
  printf '[cron_target]\n\thost = %s\n\tport = %s\n\ttds version = 7.4\n' "${server%%,*}" \
    "${port:-1433}" >"$work/freetds.conf"
  printf '%s\nGO\n' "$@" >"$work/target.sql"
  FREETDSCONF="$work/freetds.conf" fisql -S cron_target -U "$TABULON_TEST_MSSQL_USER" \
    -P "$TABULON_TEST_MSSQL_PASSWORD" -D "$database" -i "$work/target.sql" >"$work/target.out" 2>&1
  ! grep -q '^Msg ' "$work/target.out"
}
source_sql() { mariadb --no-defaults --socket="$TABULON_TEST_MARIADB_SOCKET" -uroot "$@"; }

cleanup() {
  target_sql master "if db_id(N'$target_db') is not null drop database [$target_db]" || cat "$work/target.out" >&2
  source_sql -e "drop database if exists \`$source_db\`"
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in out err; do [ -s "$work/$f" ] && { echo "--- $f" >&2; head -c 4000 "$work/$f" >&2; }; done
  failures=$((failures + 1))
}

source_sql <<SQL || { echo "cron_run: the source database cannot be made" >&2; exit 1; }
create database \`$source_db\` character set utf8mb4;
use \`$source_db\`;
create table orders (id int primary key, item varchar(40) not null, qty int);
insert into orders select seq, concat('item-', seq), seq % 7 from seq_1_to_500;
create table notes (txt varchar(20));
insert into notes values ('a'), ('b'), (null);
create table big (id int primary key, v varchar(20));
insert into big select seq, concat('row-', seq) from seq_1_to_200000;
SQL

# The job's own password files, readable by the job alone.
(umask 077 && printf '%s\n' "$TABULON_TEST_MARIADB_PASSWORD" >"$work/source.pw" &&
  printf '%s\n' "$TABULON_TEST_MSSQL_PASSWORD" >"$work/target.pw")
mkdir -p "$work/job"

source_odbc="Driver={MariaDB Unicode};Server=127.0.0.1;Port=$TABULON_TEST_MARIADB_PORT;"
source_args=(--source-odbc "$source_odbc" --source-user "$TABULON_TEST_MARIADB_USER" --source-db "$source_db")
target_args=(--target-odbc "$TABULON_TEST_MSSQL_ODBC" --target-user "$TABULON_TEST_MSSQL_USER"
  --target-db "$target_db")
summary="$work/job/summary.json"

# One run of the job: cron's environment (no TABULON_*_PASSWORD, no terminal), the password
# files named by the environment; sets $status.
job() {
  rm -f "$summary"
  env -i PATH="$PATH" HOME="$work/job" LANG=C.UTF-8 ODBCSYSINI="${ODBCSYSINI:-}" ODBCINI="${job_odbcini:-${ODBCINI:-}}" \
    ODBCINSTINI="${ODBCINSTINI:-}" ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
    LSAN_OPTIONS="${LSAN_OPTIONS:-}" TABULON_SOURCE_PASSWORD_FILE="${source_pw_file-$work/source.pw}" \
    TABULON_TARGET_PASSWORD_FILE="$work/target.pw" \
    setsid -w "$cli" "$@" --work-dir "$work/job" --quiet --summary-json "$summary" </dev/null >"$work/out" 2>"$work/err"
  status=$?
}

# What the nightly script does with each exit status.
branch() {
  case $1 in
    0) echo all-well ;;
    1) echo alert-outage ;;        # could not connect, read or write: page someone
    2) echo fix-the-job ;;         # the job's arguments or password files are wrong
    3) echo mail-differences ;;    # the data differ: the summary names the tables and keys
    130 | 143) echo stopped ;;     # stopped on purpose: run again later
    *) echo "unknown-$1" ;;
  esac
}

expect() {  # what the step is, the branch it must take
  local step=$1 want=$2 got
  got=$(branch "$status")
  if [ "$got" = "$want" ]; then echo "ok: $step -> $got (exit $status)"; else fail "$step: $got (exit $status), not $want"; fi
}

summary_has() {  # a step, texts the JSON summary must hold
  local step=$1
  shift
  [ -s "$summary" ] || { fail "$step: no summary at $summary"; return; }
  local text
  for text in "$@"; do grep -qF -- "$text" "$summary" || fail "$step: the summary lacks $text"; done
}

# 1. The nightly migrate, into a target database that does not exist yet: made, then filled.
job migrate "${source_args[@]}" "${target_args[@]}" --tables-only
expect "migrate into a new database" all-well
grep -q "target database \[$target_db\] created" "$work/err" || fail "migrate: no line saying the database was made"
grep -q 'Migrating\.\.\.\.\.' "$work/err" && fail "migrate --quiet printed the progress lines"
summary_has migrate '"format": "tabulon-report"' '"task": "MIGRATION"' '"outcome": "SUCCESS"' '"name": "orders"'
[ -s "$work/out" ] && fail "migrate wrote on stdout without being asked to"

# 2. The nightly verify: equal, and --quiet keeps it to the summary.
job verify "${source_args[@]}" "${target_args[@]}"
expect "verify of equal tables" all-well
lines=$(wc -l <"$work/err")
[ "$lines" -le 14 ] || fail "verify --quiet printed $lines lines"
summary_has verify '"task": "VERIFY"' '"outcome": "SUCCESS"' '"equal": true'

# 3. A row changed on the target: the verify tells a difference, not an outage.
target_sql "$target_db" "update orders set qty = 99 where id = 321" || fail "the target row cannot be changed"
job verify "${source_args[@]}" "${target_args[@]}"
expect "verify after a change on the target" mail-differences
grep -q '\[orders\] 1 row(s) differ: id=321 (qty)' "$work/err" || fail "verify did not name the row that differs"
summary_has "verify of a difference" '"outcome": "FAILURE"' '"different": 1' '"key": "id=321"'

# 4. The nightly export of the target's tables.
job export "${target_args[@]}" --tables-only --dir "$work/job/backup"
expect "export" all-well
[ -n "$(find "$work/job/backup" -type f 2>/dev/null)" ] || fail "export wrote no file"
summary_has export '"task": "EXPORT"' '"outcome": "SUCCESS"'

# 5. The source unreachable: an outage, with the reason in the summary.
job verify --source-odbc "Driver={MariaDB Unicode};Server=127.0.0.1;Port=1;" \
  --source-user "$TABULON_TEST_MARIADB_USER" --source-db "$source_db" "${target_args[@]}"
expect "verify with the source unreachable" alert-outage
summary_has "unreachable source" '"outcome": "FAILURE"' "Can't connect"

# 6. A password file others can read: refused before either side is reached.
connects() { grep -c "Connect Source Database!" "$work/job/QuorvelSoft.log"; }
chmod 644 "$work/source.pw"
before=$(connects)
job verify "${source_args[@]}" "${target_args[@]}"
expect "a password file others can read" fix-the-job
grep -q "chmod 600 $work/source.pw" "$work/err" || fail "the refusal does not say how to mend the file"
[ "$(connects)" = "$before" ] || fail "a side was reached with the password file refused"
summary_has "refused password file" '"outcome": "FAILURE"' "chmod 600"
chmod 600 "$work/source.pw"

# 7. No password at all, and no terminal to ask on.
source_pw_file=''
job verify "${source_args[@]}" "${target_args[@]}"
expect "no source password without a terminal" fix-the-job
grep -q "no password for the source login" "$work/err" || fail "no clear error for the missing password"
unset source_pw_file

# 8. A value out of range: refused with the range.
job migrate "${source_args[@]}" "${target_args[@]}" --batch-rows 1001
expect "--batch-rows 1001" fix-the-job
grep -q "at most 1000" "$work/err" || fail "the refusal does not give the range"

# 9. A data source that keeps its own password in odbc.ini: no password file needed.
(
  umask 077
  {
    [ -n "${ODBCINI:-}" ] && cat "$ODBCINI"
    printf '[cron_source]\nDriver=MariaDB Unicode\nSERVER=127.0.0.1\nPORT=%s\nPASSWORD=%s\n' \
      "$TABULON_TEST_MARIADB_PORT" "$TABULON_TEST_MARIADB_PASSWORD"
  } >"$work/odbc.ini"
)
job_odbcini="$work/odbc.ini" source_pw_file=''
job verify --source-dsn cron_source --source-user "$TABULON_TEST_MARIADB_USER" --source-db "$source_db" \
  "${target_args[@]}"
expect "verify through a data source holding its password" mail-differences
unset job_odbcini source_pw_file

# 10. SIGTERM while the big table is copied: stopped, the batch under way whole.
rm -f "$summary"
env -i PATH="$PATH" HOME="$work/job" ODBCSYSINI="${ODBCSYSINI:-}" ODBCINI="${ODBCINI:-}" \
  ODBCINSTINI="${ODBCINSTINI:-}" ASAN_OPTIONS="${ASAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
  LSAN_OPTIONS="${LSAN_OPTIONS:-}" TABULON_SOURCE_PASSWORD_FILE="$work/source.pw" \
  setsid "$cli" migrate "${source_args[@]}" --table big --batch-rows 1 --target-script "$work/job/big.sql" \
  --work-dir "$work/job" --quiet --summary-json "$summary" </dev/null >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 600); do
  grep -q 'insert into \[big\]' "$work/job/big.sql" 2>/dev/null && break
  sleep 0.05
done
kill -TERM "$pid"
wait "$pid"
status=$?
expect "SIGTERM during a migrate" stopped
[ "$status" = 143 ] || fail "SIGTERM gave exit $status, not 143"
summary_has "stopped migrate" '"outcome": "STOPPED"'

if [ "$failures" -gt 0 ]; then
  echo "cron_run: $failures check(s) failed" >&2
  exit 1
fi
echo "cron_run: every run took its branch"
