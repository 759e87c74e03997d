# shellcheck shell=bash disable=SC2154  # $main and $work come from tools/screenshot
# tools/screenshot --steps tools/screenshot-steps/connect-failure.sh --grab screen docs/screenshots/connect-failure.png
# Connect with a target login the server refuses: one box gives each side's result and the
# driver's own reason, and the Log tab comes forward.

prepare() {
  # The target's saved login made one the server does not know; the source's kept.
  awk '/^\[/ { section = $0 } section == "[TargetDB]" && /^UserID *=/ { print "UserID = no_such_login"; next } { print }' \
    "$work/migrator.MySQL.MSSQL.cfg" >"$work/cfg.new" && mv "$work/cfg.new" "$work/migrator.MySQL.MSSQL.cfg"
}

steps() {
  connect_window
  sleep 2
}
