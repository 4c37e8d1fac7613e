#!/usr/bin/env bash
# The game as a user gets it: installed into a prefix (cmake --install) or
# from its Debian package, then run from another folder with nothing of the
# source tree. The installed data must be the data it reads.
#
#   installed_game_test.sh install BUILD_DIR
#   installed_game_test.sh deb BUILD_DIR
set -euo pipefail
mode=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/casting-installed-$mode.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

case "$mode" in
install)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    root=$work/prefix
    ;;
deb)
    # Packs the already built tree; nothing is compiled here.
    (cd "$build" && cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1) ||
        fail "cpack failed: $(cat "$work/cpack.log")"
    deb=$(ls "$work"/packages/casting_*.deb)
    info=$(dpkg-deb --info "$deb")
    for dep in libsdl2 libcairo2 libsqlite3 libcurl fonts-dejavu-core; do
        grep -q "Depends:.*$dep" <<<"$info" || fail "the package does not depend on $dep: $info"
    done
    # A real dpkg -i, into a private root with its own empty dpkg database,
    # so that the test changes nothing on the machine. The libraries are
    # the machine's, hence --force-depends.
    admin=$work/root/var/lib/dpkg
    mkdir -p "$admin/info" "$admin/updates"
    touch "$admin/status" "$admin/available"
    dpkg --root="$work/root" --admindir="$admin" --force-not-root --force-depends \
        --force-script-chrootless --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 ||
        fail "dpkg -i failed: $(cat "$work/dpkg.log")"
    dpkg --root="$work/root" --admindir="$admin" -s casting | grep -q "Status: install ok installed" ||
        fail "dpkg does not list the package as installed"
    root=$work/root/usr
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac

for f in bin/casting share/casting/data/levels.json share/man/man6/casting.6 \
    share/applications/com.example.Casting.desktop \
    share/metainfo/com.example.Casting.metainfo.xml \
    share/icons/hicolor/256x256/apps/com.example.Casting.png; do
    [ -f "$root/$f" ] || fail "$f is not installed"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/share/applications/com.example.Casting.desktop"
fi
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net --explain "$root/share/metainfo/com.example.Casting.metainfo.xml" >/dev/null ||
        appstreamcli validate --no-net "$root/share/metainfo/com.example.Casting.metainfo.xml"
fi

# From a folder of its own, with a home of its own.
mkdir -p "$work/elsewhere" "$work/home"
cd "$work/elsewhere"
export HOME=$work/home XDG_DATA_HOME=$work/home/data
transcript=$("$root/bin/casting" play --headless --bot perfect --seed 7 --save "$work/save.db" \
    --transcript -) || fail "the installed game exited with $?"
grep -q '"outcome":"hired_right"' <<<"$transcript" || fail "no level was won: $transcript"

# The data it read was the installed one: a damaged installed catalogue is refused by name.
echo '{ damaged' >"$root/share/casting/data/levels.json"
status=0
errors=$("$root/bin/casting" play --headless --bot perfect --save "$work/save.db" 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "a damaged installed catalogue gave status $status: $errors"
grep -q "$root/bin/../share/casting/data/levels.json: not valid JSON\|$root/share/casting/data/levels.json: not valid JSON" <<<"$errors" ||
    fail "the game did not read the installed data: $errors"
echo "ok: $mode"
