#!/usr/bin/env bash
# Installs what the build and the test suites need and is missing on this machine:
# Debian packages through apt-get, front-end packages through npm ci.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libboost1.81-dev libboost-system1.81-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
  libserialport-dev libsdbus-c++-dev libsystemd-dev liblzma-dev libssl-dev libbrotli-dev libsodium-dev
  libwebkit2gtk-4.1-dev libgtest-dev libgmock-dev libbenchmark-dev
  nodejs chromium xvfb xauth imagemagick minisign openssl xz-utils fonts-noto-cjk
  libmodbus-dev python3-pymodbus python3-serial python3-serial-asyncio mbpoll python3-dbusmock socat
  clang-14 libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian 12's own nodejs is 18 and comes without npm; the front end's tools need Node 20.19 or
# newer with its npm and npx (as Node's own packages bring them).
require_node() {
  local need="Zelvoft needs Node.js 20.19 or newer with npm and npx (for example Node's own Debian packages)"
  command -v node >/dev/null && command -v npm >/dev/null && command -v npx >/dev/null ||
    { echo "setup: $need; found: $(node --version 2>/dev/null || echo no node)" >&2; exit 1; }
  node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)' ||
    { echo "setup: $need; found: node $(node --version)" >&2; exit 1; }
}
require_node

# npm ci only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
