#!/usr/bin/env bash
# Installs what is missing, builds the page and the host, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
npm run build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
# Browser tests render in software: a third of the cores keeps each one responsive.
ctest --test-dir build --output-on-failure -j"$(( ($(nproc) + 1) / 3 ))"
# The host's unit tests once more under ThreadSanitizer: a race is a failure.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_TSAN=ON
cmake --build build-tsan -j"$(nproc)" --target tarnwell_host_unit
ctest --test-dir build-tsan -R '^host_unit\.' --output-on-failure -j"$(( ($(nproc) + 1) / 2 ))"
