#!/bin/sh
# Starts Tillwright from this account's own program folder.
#
# The installed folder under /opt is read-only and shared by every account. Each account gets
# a copy of it the first time, and the program runs there: its databases, its logo and the
# updates Renovex installs all live in that copy. A newer package refreshes the programs in the
# copy (never the databases); a program that is already as new or newer, for example one that
# Renovex installed, is left alone.
set -eu

self=$(readlink -f "$0")
installed=$(cd "$(dirname "$self")/../../opt/tillwright" 2>/dev/null && pwd) || {
    echo "tillwright: the installed program folder is missing" >&2
    exit 1
}
account="${XDG_DATA_HOME:-$HOME/.local/share}/Tillwright"

# The version a Tillwright program file was built as, from the mark it carries; empty if none.
program_version() {
    [ -f "$1" ] || return 0
    LC_ALL=C grep -a -o '@(#)Tillwright [0-9][0-9.]*' "$1" 2>/dev/null | head -n 1 | sed 's/.* //'
}

# Copies one file into the account's folder under a temporary name and renames it into place,
# so an interrupted copy never leaves a half-written program.
put_file() {
    mkdir -p "$(dirname "$account/$1")"
    cp -p "$installed/$1" "$account/$1.tw-new"
    mv -f "$account/$1.tw-new" "$account/$1"
}

# Refreshes the account's folder from the installed one. Databases in data/ are copied only
# where the account has none, so a shop's data is never replaced.
refresh() {
    (cd "$installed" && find . -type f | sed 's|^\./||') | while IFS= read -r f; do
        case "$f" in
        data/*) [ -e "$account/$f" ] || put_file "$f" ;;
        *) put_file "$f" ;;
        esac
    done
}

umask 077
if [ ! -x "$account/Tillwright" ]; then
    mkdir -p "$account"
    refresh
else
    have=$(program_version "$account/Tillwright")
    new=$(program_version "$installed/Tillwright")
    if [ -n "$new" ] && { [ -z "$have" ] || dpkg --compare-versions "$new" gt "$have"; }; then
        refresh
    fi
fi

cd "$account"
exec ./Tillwright "$@"
