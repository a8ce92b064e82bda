#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (not part of ctest): tests/fuzz/build.sh [out-dir]
# Run one with e.g.: build-fuzz/url_fuzz -max_total_time=60
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="${1:-$root/build-fuzz}"
mkdir -p "$out"
# clang 14 reports an older concepts level than libstdc++ 12 wants for <expected>.
flags=(-std=c++2b -Wno-builtin-macro-redefined -D__cpp_concepts=202002L -O1 -g -fsanitize=fuzzer,address,undefined -I"$root/libs/vusk-core/include")
libs=($(pkg-config --cflags --libs icu-uc icu-i18n gumbo libcurl))
core="$root/libs/vusk-core/src"
clang++ "${flags[@]}" "$root/tests/fuzz/url_fuzz.cpp" "$core/url/url.cpp" "${libs[@]}" -o "$out/url_fuzz"
clang++ "${flags[@]}" "$root/tests/fuzz/page_metadata_fuzz.cpp" "$core/url/url.cpp" "$core/text_encoding.cpp" \
  "$core/bookmark/page_metadata.cpp" "$core/bookmark/known_sites.cpp" \
  "${libs[@]}" -o "$out/page_metadata_fuzz"
