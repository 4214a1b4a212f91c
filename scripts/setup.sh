# Shared set-up of scripts/test and scripts/run: installs the Debian packages
# the build needs (only those missing), then configures and builds one tree.
# Sourced, not run.

STAGORA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

STAGORA_PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libminizip-dev libssl-dev
  tar unzip python3 socat iproute2
  qtbase5-dev
  liblo-tools liblo-dev
  libxml2-utils
  libsndfile1-dev sndfile-programs sox netcat-openbsd
  redis-server libmsgpack-cxx-dev strace
  python3-mido
)

stagora_install_packages() {
  local missing=()
  local pkg
  for pkg in "${STAGORA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Installing missing packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# stagora_build <build-dir> [extra cmake args...]
stagora_build() {
  local dir="$1"; shift
  cmake -S "$STAGORA_ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}
