#!/usr/bin/env bash
# The main job: set up what is missing and build the module.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${TRV7_BUILD_DIR:-$root/build/release}
"$here/build.sh" "$build" -DTRV7_BUILD_TESTS=OFF
echo "built: $build/bin/TRV7AudioLevelMeter.ax"
