#!/usr/bin/env bash
# Configures and builds one build tree. Usage: build.sh <build-dir> [extra cmake args...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
jobs="${ORVANE_JOBS:-$(nproc)}"
# Clang: GCC 12 destroys some temporaries of co_await expressions twice.
export CC="${CC:-clang-16}" CXX="${CXX:-clang++-16}"
# ccache may reuse objects built with the precompiled header.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_BASEDIR="$root"
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
