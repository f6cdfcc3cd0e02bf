#!/usr/bin/env bash
# Installs what is missing, builds the page and the host, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
npm run build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(( $(nproc) > 2 ? $(nproc) / 2 : 1 ))"
