#!/usr/bin/env bash
# Installs what is missing, builds the page and starts the application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
npm run build
echo
echo "The page is built: open $(pwd)/dist/index.html in a web browser."
