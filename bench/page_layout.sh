#!/usr/bin/env bash
# The layout time of the worst page in headless Chromium (bench/page_layout.mjs):
# the largest reader page without a break opportunity, served by the player
# from the paramiko reader, beside the same page without the player's <wbr>.
#
#   bench/page_layout.sh [BUILD_DIR]     (default: build/default)
#   RUNS=9 bench/page_layout.sh
#
# Goal: the page lays out and shows its first frame within about a second.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
browser_tests=$build/tests/browser
for needed in "$build/app/player_test_endpoint" "$build/demo-reader-host-key" "$browser_tests/processes.mjs"; do
  [ -e "$needed" ] || { echo "page_layout: $needed is missing; build $build first" >&2; exit 1; }
done
command -v chromium >/dev/null || { echo "page_layout: chromium is missing (scripts/setup installs it)" >&2; exit 1; }
# The node packages the browser tests use, installed as their fixture does.
cmake -DNPM="$(command -v npm)" -DDIR="$browser_tests" -P tests/browser/install_node_modules.cmake >/dev/null
PLAYER_TEST_ENDPOINT_BINARY=$build/app/player_test_endpoint PYTHON=/usr/bin/python3 \
  HOSTILE_READER_SCRIPT=tests/support/hostile_reader.py READER_HOST_KEY_FILE=$build/demo-reader-host-key \
  node bench/page_layout.mjs "$build"
