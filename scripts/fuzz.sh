#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a fixed time (make fuzz, make test).
#   scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]
# Each target starts from its checked-in corpus under tests/fuzz/corpus/ (seeds and the
# inputs of past findings, which are run first as regression cases) and from seeds made of
# the assembled test ROMs. Everything it writes (new corpus entries, crash artefacts, the
# fuzzer's own log) stays in BUILD_DIR/fuzz/. Exits non-zero on the first finding.
set -euo pipefail

build=${1:?usage: scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: scripts/fuzz.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_cart fuzz_disasm fuzz_regcmp fuzz_bios fuzz_save fuzz_gdb fuzz_elf)

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
work=$build/fuzz
roms=$build/roms/tests

# Seeds from the test ROMs: raw images for the disassembler and the BIOS; for the cartridge
# target the image after a one-byte header (no key script, no breakpoint).
rm -rf "$work/seeds"
mkdir -p "$work/seeds/fuzz_cart" "$work/seeds/fuzz_disasm" "$work/seeds/fuzz_regcmp" "$work/seeds/fuzz_bios" \
  "$work/seeds/fuzz_save" "$work/seeds/fuzz_gdb" "$work/seeds/fuzz_elf"
for rom in "$roms"/*.bin "$roms"/bios/*.bin; do
  name=$(basename "$rom")
  { printf '\000'; cat "$rom"; } > "$work/seeds/fuzz_cart/$name"
  cp "$rom" "$work/seeds/fuzz_disasm/$name"
  cp "$rom" "$work/seeds/fuzz_bios/$name"
done
# The test ROMs' ELF files, as the toolchain links them.
for elf in "$roms"/*.elf; do
  cp "$elf" "$work/seeds/fuzz_elf/$(basename "$elf")"
done
# Save files of each type's own size (type number, then the bytes), so that the loader
# reads them whole.
for seed in "0 32768" "1 65536" "2 131072" "3 512" "4 8192" "5 8192"; do
  set -- $seed
  { printf "\\$(printf '%03o' "$1")"; head -c "$2" /dev/zero | tr '\000' '\377'; } > "$work/seeds/fuzz_save/type$1"
done

status=0
for target in "${targets[@]}"; do
  mkdir -p "$work/corpus/$target" "$work/artifacts"
  log=$work/$target.log
  printf '%-12s %ss ... ' "$target" "$seconds"
  # -timeout: one input running this long counts as a hang; -rss_limit_mb: a run growing
  # past this counts as a leak of memory.
  if "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$work/artifacts/$target-" \
      "$work/corpus/$target" "$source_dir/tests/fuzz/corpus/$target" "$work/seeds/$target" \
      > "$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    echo "ok, ${runs:-?} runs, ${rate:-?} a second"
  else
    echo "FAILED"
    tail -n 60 "$log"
    echo "(full log: $log; the input that failed is in $work/artifacts/)"
    status=1
  fi
done
exit $status
