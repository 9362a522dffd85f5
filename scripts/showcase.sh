#!/usr/bin/env bash
# The main job: show what the build produced.
set -euo pipefail
bin=$1
mkdir -p "$bin"
echo "Programs built in $bin:"
ls -1 "$bin"
