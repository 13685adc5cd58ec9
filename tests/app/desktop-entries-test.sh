#!/usr/bin/env bash
# The desktop entries and the file managers' "Tandrel ile gönder" actions, generated for a build
# path with a space and every character an Exec key must quote or escape: the two entries pass
# desktop-file-validate, the share entry claims no file type, and GLib's launcher (gio), the
# desktop's own reading of an Exec key, starts the right program with the given paths intact, also
# those named like the share command's options.
#   desktop-entries-test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

# No "%" here: the entries double it as the format asks, but GLib looks for the program under the
# path still doubled and would not load the entry at all.
build="$work/build dir \$HOME \"q\" \`id\` b\\n 'a'"
out="$work/entries"
cmake -DTANDREL_BINARY_DIR="$build" -DTANDREL_ENTRIES_DIR="$out" -P "$source_dir/app/entries/DesktopEntries.cmake"

for entry in tandrel.desktop tandrel-share.desktop; do
    if ! report=$(desktop-file-validate "$out/$entry" 2>&1) || [ -n "$report" ]; then
        fail "$entry does not validate: $report"
    fi
done
if grep -q '^MimeType=' "$out/tandrel-share.desktop"; then
    fail "the share entry claims file types: $(grep '^MimeType=' "$out/tandrel-share.desktop")"
fi
if [ "$(grep '^MimeType=' "$out/tandrel.desktop")" != "MimeType=x-scheme-handler/tandrel;" ]; then
    fail "the app entry claims more than its link scheme: $(grep '^MimeType=' "$out/tandrel.desktop")"
fi

# Stand-ins for the two programs: each records how it was called, one line a word.
record="$work/record"
mkdir -p "$build/app" "$build/TandrelShare"
for program in "$build/app/tandrel" "$build/TandrelShare/tandrel-share"; do
    printf '#!/bin/sh\nprintf "%%s\\n" "$0" "$@" > "%s.tmp" && mv "%s.tmp" "%s"\n' "$record" "$record" "$record" \
        >"$program"
    chmod +x "$program"
done

# The selection, in a folder of its own: a blank, shell syntax, and names that read as the share
# command's own options (help, a text, a file URL naming another file, the end of options).
selection="$work/seçim"
mkdir -p "$selection"
names=("iki kelime.txt" '$(touch oops)' -h --text=merhaba --url=file:%2Fetc%2Fhostname --)
for name in "${names[@]}"; do
    touch "$selection/$name"
done
absolute=()
relative=()
for name in "${names[@]}"; do
    absolute+=("$selection/$name")
    relative+=("./$name")
done

# Waits for the stand-in's record (bounded: 200 looks) and compares it with the expected lines.
expect_record() {
    local what=$1
    shift
    local expected
    expected=$(printf '%s\n' "$@")
    for _ in $(seq 200); do
        [ -f "$record" ] && break
        sleep 0.05
    done
    if [ ! -f "$record" ]; then
        fail "$what started nothing"
    elif [ "$(cat "$record")" != "$expected" ]; then
        fail "$what ran: $(cat "$record") instead of: $expected"
    fi
    rm -f "$record"
}

# An Exec line of a file manager's action, in an entry of its own that gio can launch.
as_entry() {
    local exec_line
    exec_line=$(grep -m1 '^Exec=' "$1")
    printf '[Desktop Entry]\nType=Application\nName=Tandrel ile gönder\n%s\n' "$exec_line" >"$work/action.desktop"
    echo "$work/action.desktop"
}

export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$HOME"
gio launch "$out/tandrel.desktop" 'tandrel://connect?v=2&h=127.0.0.1'
expect_record "tandrel.desktop" "$build/app/tandrel" 'tandrel://connect?v=2&h=127.0.0.1'

# Each file manager runs its entry as it would: gio, like Dolphin and Nemo, expands %F to
# absolute paths; Nautilus runs its script in the open folder with names relative to it. Every
# name must reach the share command as a path, after the end of its options.
share="$build/TandrelShare/tandrel-share"
(cd "$selection" && gio launch "$out/tandrel-share.desktop" "${relative[@]}")
expect_record "tandrel-share.desktop" "$share" -- "${absolute[@]}"
(cd "$selection" && gio launch "$(as_entry "$out/tandrel-send.servicemenu.desktop")" "${relative[@]}")
expect_record "the Dolphin service menu" "$share" -- "${absolute[@]}"
(cd "$selection" && gio launch "$(as_entry "$out/tandrel-send.nemo_action")" "${relative[@]}")
expect_record "the Nemo action" "$share" -- "${absolute[@]}"
(cd "$selection" && "$out/tandrel-send.nautilus" "${names[@]}")
expect_record "the Nautilus script with names in the open folder" "$share" -- "${names[@]}"
"$out/tandrel-send.nautilus" "${absolute[@]}"
expect_record "the Nautilus script with paths from elsewhere" "$share" -- "${absolute[@]}"
if [ -e "$work/oops" ] || [ -e "$selection/oops" ] || [ -e oops ]; then
    fail "a path was run as a command"
fi

if [ "$failures" -ne 0 ]; then
    echo "0 passed, $failures failed"
    exit 1
fi
echo "desktop entries: all checks passed"
