#!/usr/bin/env bash
# scripts/demo in a scratch copy of the repository whose build step and command are stand-ins:
# a build that succeeds shows nothing of its output among the replies and summaries; one that
# fails shows the end of its log and exits 1.
# usage: check_demo.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/scripts" "$scratch/examples" "$scratch/build"
cp "$source_dir/scripts/demo" "$scratch/scripts/demo"
echo '{"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"1"}]}}' > "$scratch/examples/one.jsonl"
cat > "$scratch/build/quorvel" <<'STUB'
#!/usr/bin/env bash
echo '{"Success":true,"Episodes":[]}'
echo 'Summary: 1 record in 0.0 s' >&2
STUB
chmod +x "$scratch/build/quorvel"

fail() { echo "check_demo: $*" >&2; exit 1; }

# A build that succeeds, noisily.
printf '#!/usr/bin/env bash\nfor i in $(seq 1 50); do echo "[ $i%%] Building CXX object x.o"; done; echo "warning: noise" >&2\n' \
  > "$scratch/scripts/build"
chmod +x "$scratch/scripts/build"
out=$("$scratch/scripts/demo" 2>&1) || fail "the demo failed after a good build: $out"
grep -q 'Building CXX object' <<<"$out" && fail "the build's output is among the demo's: $out"
grep -q 'warning: noise' <<<"$out" && fail "the build's errors are among the demo's: $out"
grep -q '"Success":true' <<<"$out" || fail "no reply in: $out"
grep -q 'Summary: 1 record' <<<"$out" || fail "no summary in: $out"

# A build that fails: the end of its log is shown and the demo exits 1.
printf '#!/usr/bin/env bash\necho "early line"\necho "error: the compiler said no" >&2\nexit 2\n' > "$scratch/scripts/build"
if out=$("$scratch/scripts/demo" 2>&1); then fail "the demo succeeded after a failed build: $out"; fi
grep -q 'error: the compiler said no' <<<"$out" || fail "the failed build's log is not shown: $out"
grep -q '"Success"' <<<"$out" && fail "examples were grouped after a failed build: $out"
echo "check_demo: ok"
