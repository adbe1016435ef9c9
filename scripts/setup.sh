#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail
packages=(cmake g++ make libsuperlu-dev libopenblas0-serial libgtest-dev libgmock-dev libbenchmark-dev
          libtinyobjloader-dev nlohmann-json3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# SuperLU calls BLAS through libblas.so.3, which Debian switches by update-alternatives: with
# OpenBLAS (serial) its solves run much faster than with the reference BLAS (bench/flatten).
# Selected by name, so that the choice holds whatever else is installed.
multiarch=$(gcc -print-multiarch)
openblas=/usr/lib/$multiarch/openblas-serial/libblas.so.3
if [ -e "$openblas" ] &&
   [ "$(update-alternatives --query "libblas.so.3-$multiarch" | sed -n 's/^Value: //p')" != "$openblas" ]; then
  update-alternatives --set "libblas.so.3-$multiarch" "$openblas"
fi
