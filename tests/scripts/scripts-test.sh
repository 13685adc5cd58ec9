#!/usr/bin/env bash
# What the two commands and their siblings install and how wide they build: scripts/run installs
# only what building and running the app needs, the test, fuzz and benchmark tools come with their
# own commands (and CI's two cover what its suite and fuzzers use), every build's jobs are bounded
# by free memory as well as cores, and the app's build, configured as scripts/run configures it, has
# no test, benchmark or fuzz target and needs no test library.
#   scripts-test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
cd "$source_dir"
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

packages() { scripts/bootstrap --list "$1"; }
has() { packages "$1" | grep -qx "$2"; }

# Never on a user's machine by scripts/run: an SSH server (Debian starts it on install), the
# fuzzers' clang, the benchmark and test libraries, a virtual X server.
for package in openssh-server openssh-client clang-14 libclang-rt-14-dev llvm-14 libbenchmark-dev libgtest-dev \
    libgmock-dev googletest qml6-module-qttest xvfb xauth ccache python3-cbor2 avahi-utils zbar-tools; do
    if has run "$package"; then
        fail "scripts/bootstrap run installs $package"
    fi
done
# Each purpose adds to what running needs, and brings its own tools.
for purpose in test fuzz bench; do
    missing=$(comm -23 <(packages run) <(packages "$purpose"))
    [ -z "$missing" ] || fail "scripts/bootstrap $purpose lacks what running needs: $missing"
done
for pair in "run avahi-daemon" "run desktop-file-utils" "run qt6-declarative-dev" \
    "test libgtest-dev" "test libgmock-dev" "test qml6-module-qttest" "test python3-cbor2" "test iproute2" \
    "test libglib2.0-bin" "test libbenchmark-dev" "fuzz clang-14" "fuzz libclang-rt-14-dev" "fuzz libgtest-dev" \
    "bench libbenchmark-dev" "bench openssh-server" "bench python3"; do
    read -r purpose package <<<"$pair"
    has "$purpose" "$package" || fail "scripts/bootstrap $purpose does not install $package"
done
if scripts/bootstrap --list nothing >/dev/null 2>&1; then
    fail "scripts/bootstrap takes an unknown purpose"
fi
for pair in "run run" "test test" "fuzz fuzz" "bench bench"; do
    read -r script purpose <<<"$pair"
    grep -qx "scripts/bootstrap $purpose" "scripts/$script" || fail "scripts/$script does not bootstrap $purpose"
done
# CI runs on a fresh machine through these two, which must bootstrap what it uses.
grep -q 'scripts/test' .ci/run || fail ".ci/run does not call scripts/test"
grep -q 'scripts/fuzz' .ci/run || fail ".ci/run does not call scripts/fuzz"

# Jobs: cores, free memory at 1 GiB a job, at least one, or as TANDREL_JOBS says.
while read -r cores available expected; do
    got=$(env -u TANDREL_JOBS TANDREL_JOB_MIB=1024 scripts/jobs "$cores" "$available")
    [ "$got" = "$expected" ] || fail "scripts/jobs $cores $available gave $got, not $expected"
done <<'TABLE'
32 67108864 32
32 4194304 4
32 3145727 2
8 1000 1
1 67108864 1
TABLE
[ "$(TANDREL_JOBS=3 scripts/jobs 32 67108864)" = 3 ] || fail "TANDREL_JOBS is not the answer"
if unbounded=$(grep -nE -- '(cmake --build|ninja).*(-j|--parallel)[ =]*("?\$\(nproc|[0-9])' scripts/run scripts/test \
    scripts/fuzz scripts/bench scripts/screenshots); then
    fail "a build is bounded by cores alone: $unbounded"
fi

# The app's build, configured by scripts/run's own line, has no tests, benchmarks or fuzzers and
# needs no test library.
configure=$(grep -E '^cmake -S \. -B "\$build" ' scripts/run || true)
for option in -DTANDREL_TESTS=OFF -DTANDREL_BENCH=OFF; do
    case "$configure" in
    *" $option"*) ;;
    *) fail "scripts/run does not configure with $option: ${configure:-no cmake line}" ;;
    esac
done
build=$(mktemp -d)
trap 'rm -rf "$build"' EXIT
if [ -z "$configure" ] || ! eval "${configure%%>*}" >"$build/configure.log" 2>&1; then
    fail "the app's build does not configure: $(tail -n 5 "$build/configure.log")"
else
    if grep -qiE 'gtest|gmock|benchmark_DIR' "$build/CMakeCache.txt"; then
        fail "the app's build looks for a test library"
    fi
    if extra=$(ninja -C "$build" -t targets all | grep -E '^(tandrel_test_|tandrel_qmltest_|bench_|fuzz_)'); then
        fail "the app's build has test, benchmark or fuzz targets: $(head -n 3 <<<"$extra")"
    fi
fi

if [ "$failures" -ne 0 ]; then
    echo "0 passed, $failures failed"
    exit 1
fi
echo "scripts: all checks passed"
