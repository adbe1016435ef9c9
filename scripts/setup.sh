#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
packages=(cmake g++ make libsuperlu-dev libopenblas0-pthread libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  # Installing an OpenBLAS points the machine's libblas.so.3 (and its LAPACK and libopenblas.so.0)
  # at it when those follow the highest priority. The build links its own BLAS through a run path,
  # so the machine keeps the choice it had: each group is put back where it pointed before.
  arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
  groups=(libblas.so.3-$arch liblapack.so.3-$arch libopenblas.so.0-$arch)
  declare -A before=()
  for g in "${groups[@]}"; do
    # A group the machine does not have yet answers nonzero: it then had no choice to put back.
    before[$g]=$(update-alternatives --query "$g" 2>/dev/null | sed -n 's/^Value: //p' || true)
  done
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  for g in "${groups[@]}"; do
    now=$(update-alternatives --query "$g" 2>/dev/null | sed -n 's/^Value: //p' || true)
    if [ -n "${before[$g]}" ] && [ "$now" != "${before[$g]}" ]; then
      update-alternatives --set "$g" "${before[$g]}"
    fi
  done
fi
