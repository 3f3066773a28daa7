#!/usr/bin/env bash
# Installs everything the build, the tests and the local stack need. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

PKGS=(
  build-essential g++ cmake ninja-build ccache lld pkg-config git curl ca-certificates
  clang-format
  libboost-dev libboost-context-dev libpq-dev libhiredis-dev nlohmann-json3-dev libyaml-cpp-dev
  libfmt-dev libssl-dev libcurl4-openssl-dev libre2-dev libutf8proc-dev
  libzip-dev zlib1g-dev uuid-dev libcrypt-dev libpugixml-dev libsimdjson-dev libpg-query-dev
  libpoppler-cpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql-15 postgresql-client-15 redis-server wrk procps iproute2 chromium
  ffmpeg
  libreoffice-calc
  python3-botocore
  qt6-base-dev xvfb openbox xdotool fonts-noto-cjk g++-mingw-w64-x86-64
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PKGS[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# Node.js may come from elsewhere with npm bundled; Debian's npm package conflicts with that one.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "deps: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The test tools, pinned, inside the repository's tool folder: the S3 test server, and the xAPI
# statement validator the tests' fake learning record store checks every statement with.
S3RVER_VERSION=3.7.1
XAPI_VALIDATION_VERSION=2.1.4
mkdir -p tools
(cd tools && [ -f package.json ] || echo '{"name":"orvella-tools","private":true}' > package.json)
if [ ! -x tools/node_modules/.bin/s3rver ]; then
  (cd tools && npm install --no-audit --no-fund --silent "s3rver@${S3RVER_VERSION}")
fi
installed_xapi="$(node -p "require('./tools/node_modules/xapi-validation/package.json').version" 2>/dev/null || true)"
if [ "$installed_xapi" != "$XAPI_VALIDATION_VERSION" ]; then
  (cd tools && npm install --no-audit --no-fund --silent --save-exact \
    "xapi-validation@${XAPI_VALIDATION_VERSION}")
fi
echo "deps: ok"
