#!/usr/bin/env bash
# Installs the Debian packages the build needs. Safe to run again: it installs
# only what is missing and says what that is.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    clang-format clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libglm-dev nlohmann-json3-dev libsqlite3-dev libcurl4-openssl-dev libpng-dev
    libsdl2-dev libcairo2-dev libasound2-dev libcli11-dev
    fonts-dejavu-core
    dpkg-dev desktop-file-utils appstream
    python3 iso-codes time
    # The web build (the web preset): emscripten with its prebuilt system
    # libraries, and node to run the result.
    emscripten nodejs
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: all build packages are installed"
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
