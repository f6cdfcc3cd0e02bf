#!/usr/bin/env bash
# Installs what is missing, builds the page and the host, and starts the
# application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target tarnwell_v1
exec build/host/tarnwell_v1
