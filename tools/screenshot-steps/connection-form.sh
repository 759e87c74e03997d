# shellcheck shell=bash disable=SC2154  # $main comes from tools/screenshot
# tools/screenshot --steps tools/screenshot-steps/connection-form.sh --grab Config docs/screenshots/connection-form.png
# The configuration dialog filled for the demo: the source a MariaDB, the target the T-SQL engine.

steps() {
  open_config
  sleep 1
}
