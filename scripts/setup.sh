#!/usr/bin/env bash
# Installs the Debian packages the build needs. Safe to run again: it installs
# only what is missing and says what that is.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake ninja-build pkg-config git lld
    clang-format clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libglm-dev nlohmann-json3-dev libsqlite3-dev libcurl4-openssl-dev libpng-dev
    libsdl2-dev libcairo2-dev libpixman-1-dev libasound2-dev libcli11-dev
    fonts-dejavu-core
    dpkg-dev desktop-file-utils appstream
    python3 iso-codes time
    # The web build (the web preset): emscripten with its prebuilt system
    # libraries, node to run the result, and the Chromium the page test
    # drives.
    emscripten nodejs chromium
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

# The page test's browser driver (playwright-core, which downloads no
# browser), at the version tests/web/package-lock.json pins.
npm_setup() {
    if [ ! -d tests/web/node_modules/playwright-core ]; then
        echo "setup: installing the page test's node packages (npm ci in tests/web)"
        npm ci --prefix tests/web --no-audit --no-fund
    fi
}

# Some node packages bring npm with them; Debian's nodejs does not.
if ! command -v npm >/dev/null 2>&1; then
    missing+=(npm)
fi

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all build packages are installed"
    npm_setup
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "setup: these packages are missing and there is no sudo to install them: ${missing[*]}" >&2
    exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
npm_setup
