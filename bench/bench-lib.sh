# Shared by the benchmarks: Debian tools installed on demand, and a free loopback port.
# Sourced; expects $root (the repository).

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# install_tools PACKAGE...: the project's own dependencies, then the Debian packages named.
install_tools() {
  "$root/scripts/install-deps.sh"
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  # A freshly installed nginx would start on port 80 with the system's config; keep it down.
  local policy=/usr/sbin/policy-rc.d made=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
    $sudo chmod +x "$policy"
    made=1
  fi
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
  [ -z "$made" ] || $sudo rm -f "$policy"
}

free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}

