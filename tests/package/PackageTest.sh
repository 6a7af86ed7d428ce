#!/usr/bin/env bash
# The Debian package as a shop meets it: built by cpack from this tree, installed with dpkg into
# a throwaway root, started through its launcher against a fresh account under Xvfb up to the
# login window; a second start and an upgrade keep the account's data, an older package never
# replaces a newer program in the account, and removing the package leaves the data.
# Usage: PackageTest.sh <build dir>. Exits 77 (skipped) where the Debian tools are missing.
set -euo pipefail

BUILD="$1"
for tool in cpack dpkg dpkg-deb xvfb-run xdotool python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# --- the package ---
cpack --config "$BUILD/CPackConfig.cmake" -G DEB -B "$WORK/out" >"$WORK/cpack.log" 2>&1 || {
    cat "$WORK/cpack.log"
    fail "cpack could not make the package"
}
DEB=$(ls "$WORK"/out/tillwright_*_amd64.deb)
[ "$(basename "$DEB")" = "tillwright_$(dpkg-deb -f "$DEB" Version)_amd64.deb" ] || fail "unexpected file name $DEB"

depends=$(dpkg-deb -f "$DEB" Depends)
for dep in libcups2 libcurl4 libsodium23 libgsf-1-114 libpq5 libqt6widgets6 libqt6printsupport6 qt6-qpa-plugins \
    fonts-noto-cjk xdg-utils; do
    [[ ", $depends," == *", $dep"[\ ,]* ]] || fail "Depends lacks $dep: $depends"
done
recommends=$(dpkg-deb -f "$DEB" Recommends)
for rec in cups printer-driver-cups-pdf; do
    [[ "$recommends" == *"$rec"* ]] || fail "Recommends lacks $rec: $recommends"
done

contents=$(dpkg-deb -c "$DEB" | awk '{print $6}')
for path in ./opt/tillwright/Tillwright ./opt/tillwright/Renovex ./opt/tillwright/tw_ledger_server \
    ./opt/tillwright/data/Tillwright.tlwr ./opt/tillwright/data/PosRecord.posr \
    ./opt/tillwright/data/NewPosRecord.posr ./usr/bin/tillwright ./usr/share/applications/tillwright.desktop \
    ./usr/share/metainfo/tillwright.metainfo.xml ./usr/share/icons/hicolor/48x48/apps/tillwright.png \
    ./usr/share/icons/hicolor/256x256/apps/tillwright.png ./usr/share/icons/hicolor/scalable/apps/tillwright.svg \
    ./usr/share/doc/tillwright/copyright; do
    grep -qxF "$path" <<<"$contents" || fail "the package does not hold $path"
done
if [ -f "$BUILD/Tillwright/Tillwright帮助.CHM" ]; then
    grep -qxF "./opt/tillwright/Tillwright帮助.CHM" <<<"$contents" || fail "the package does not hold the help file"
fi

# --- installed into a throwaway root ---
ROOT="$WORK/root"
mkdir -p "$ROOT/var/lib/dpkg/info" "$ROOT/var/lib/dpkg/updates"
touch "$ROOT/var/lib/dpkg/status"
dpkg_root() {
    dpkg --root="$ROOT" --force-depends --force-not-root --force-script-chrootless --log=/dev/null "$@" \
        >"$WORK/dpkg.log" 2>&1 || {
        cat "$WORK/dpkg.log"
        fail "dpkg $*"
    }
}
dpkg_root -i "$DEB"
[ -x "$ROOT/usr/bin/tillwright" ] || fail "no launcher after install"
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$ROOT/usr/share/applications/tillwright.desktop" || fail "the desktop entry is not valid"
fi
python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
    "$ROOT/usr/share/metainfo/tillwright.metainfo.xml" || fail "the metainfo is not well-formed XML"

export HOME="$WORK/home"
unset XDG_DATA_HOME
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
ACCOUNT="$HOME/.local/share/Tillwright"

mark() {
    LC_ALL=C grep -a -o '@(#)Tillwright [0-9][0-9.]*' "$1" | head -n 1 | sed 's/.* //'
}
# Writes the same-length version mark into a copy of a program file.
remark() {
    python3 - "$1" "$2" "$3" <<'PY'
import sys
path, old, new = sys.argv[1:]
data = open(path, 'rb').read()
a, b = ('@(#)Tillwright ' + old).encode(), ('@(#)Tillwright ' + new).encode()
assert len(a) == len(b) and a in data
open(path, 'wb').write(data.replace(a, b))
PY
}
sql() {
    python3 - "$ACCOUNT/data/Tillwright.tlwr" "$1" <<'PY'
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
rows = con.execute(sys.argv[2]).fetchall()
con.commit()
print('\n'.join(str(r[0]) for r in rows))
PY
}

# Starts the launcher under Xvfb and waits up to 30 s for the login window, then ends the program.
start_to_login() {
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        "$1" >"$2/launcher.log" 2>&1 &
        pid=$!
        for i in $(seq 1 60); do
            if xdotool search --onlyvisible --name "登录" >/dev/null 2>&1; then
                kill "$pid"; wait "$pid" 2>/dev/null || true
                exit 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.5
        done
        kill "$pid" 2>/dev/null || true
        cat "$2/launcher.log"
        exit 1' _ "$ROOT/usr/bin/tillwright" "$WORK" || fail "$1: the login window did not open"
}

start_to_login "first start"
[ -x "$ACCOUNT/Tillwright" ] || fail "the first start made no program folder for the account"
for f in Renovex tw_ledger_server data/Tillwright.tlwr data/PosRecord.posr data/NewPosRecord.posr; do
    [ -f "$ACCOUNT/$f" ] || fail "the account's folder lacks $f"
done
[ -w "$ACCOUNT/data/Tillwright.tlwr" ] || fail "the account cannot write its settings database"
sql "insert into USER (name, code, power) values ('装箱测试', '', '普通用户')" >/dev/null

start_to_login "second start"
[ "$(sql "select count(*) from USER where name = '装箱测试'")" = 1 ] || fail "the second start lost the account's data"

# An upgrade: the same package with a newer program and version, installed over the first.
version=$(mark "$ROOT/opt/tillwright/Tillwright")
newer=$(sed 's/[0-9]$/9/' <<<"$version")
[ "$newer" != "$version" ] || newer="${version%?}8"
dpkg-deb -R "$DEB" "$WORK/unpacked"
remark "$WORK/unpacked/opt/tillwright/Tillwright" "$version" "$newer"
sed -i "s/^Version: .*/Version: $newer/" "$WORK/unpacked/DEBIAN/control"
(cd "$WORK/unpacked" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$WORK/unpacked" "$WORK/newer.deb" >/dev/null
dpkg_root -i "$WORK/newer.deb"
start_to_login "start after the upgrade"
[ "$(mark "$ACCOUNT/Tillwright")" = "$newer" ] || fail "the upgrade did not refresh the account's program"
[ "$(sql "select count(*) from USER where name = '装箱测试'")" = 1 ] || fail "the upgrade lost the account's data"

# A program newer than the installed one (as Renovex leaves it) is never replaced by an older one.
dpkg_root -i "$DEB"
remark "$ACCOUNT/Tillwright" "$newer" "$(sed 's/[0-9]$/9/;s/^[0-9]*/9/' <<<"$newer")"
ahead=$(mark "$ACCOUNT/Tillwright")
start_to_login "start with a program newer than the package"
[ "$(mark "$ACCOUNT/Tillwright")" = "$ahead" ] || fail "an older package replaced the account's newer program"

# Removing the package leaves the account's folder and data.
dpkg_root -r tillwright
[ ! -e "$ROOT/opt/tillwright/Tillwright" ] || fail "the package was not removed"
[ "$(sql "select count(*) from USER where name = '装箱测试'")" = 1 ] || fail "removing the package touched the data"
echo "PASS"
