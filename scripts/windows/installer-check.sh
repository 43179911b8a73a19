#!/usr/bin/env bash
# Builds the Windows installer (CPack's NSIS generator) from the windows preset's build and
# gives it a smoke test under Wine, inside a network namespace of its own: a silent
# install into Program Files, every file, the Start-menu entry and the uninstall key in
# place, both installed programs answer --version with nothing but the installed DLLs,
# and the silent uninstall takes it all away again.
#   installer-check.sh        (after scripts/windows/run-tests.sh, or any build of the preset)
# Needs root and the packages of scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$PWD/build/windows
version=$(sed -n 's/^project(CorvaneApUtility VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
fail() {
    echo "installer-check: FAIL: $*" >&2
    exit 1
}
say() { echo "installer-check: $*"; }

[ -f "$build/CMakeCache.txt" ] || fail "no build in $build (run scripts/windows/run-tests.sh first)"
rm -f "$build"/corvane-ap-utility-*-win64.exe
(cd "$build" && cpack -G NSIS > "$build/cpack.log" 2>&1) || { tail -30 "$build/cpack.log" >&2; fail "cpack"; }
installer=$(ls "$build"/corvane-ap-utility-"$version"-win64.exe) || fail "no installer made"
file -b "$installer" | grep -q 'PE32+' || fail "the installer is not a 64-bit program: $(file -b "$installer")"
say "built $(basename "$installer") ($(du -h "$installer" | cut -f1))"

ns="cvins$$"
export WINEPREFIX=$build/wineprefix-installer WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2> /dev/null || true
    ip netns del "$ns" 2> /dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM
ip netns add "$ns"
ip -n "$ns" link set lo up
in_ns() { ip netns exec "$ns" "$@"; }
in_ns bash scripts/windows/wine-prefix.sh "$WINEPREFIX"
# Nothing of the build machine's: no DLL search path into the build or the Qt prefix.
unset WINEPATH

in_ns timeout 300 wine "$installer" /S < /dev/null > /dev/null 2>&1 || fail "the silent install failed"
in_ns timeout 120 wineserver -w
folder="$WINEPREFIX/drive_c/Program Files/Corvane Wireless AP Utility"
for f in corvane-ap-utility.exe corvane-apctl.exe Uninstall.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
    libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll platforms/qwindows.dll \
    styles/qwindowsvistastyle.dll copyright.txt; do
    [ -f "$folder/$f" ] || fail "not installed: $f"
done
link=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Corvane Wireless AP Utility.lnk' | head -1)
[ -n "$link" ] || fail "no Start-menu entry"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Corvane Wireless AP Utility'
in_ns wine reg query "$key" /v UninstallString < /dev/null 2> /dev/null | grep -qi 'Uninstall.exe' ||
    fail "no uninstall key"
say "installed into C:\\Program Files\\Corvane Wireless AP Utility, Start-menu entry and uninstall key present"

run_installed() {
    in_ns timeout 60 env WINEQT_QPA_PLATFORM=offscreen wine "C:\\Program Files\\Corvane Wireless AP Utility\\$1" "$2" \
        < /dev/null 2> /dev/null | tr -d '\r'
}
gui_version=$(run_installed corvane-ap-utility.exe --version) || fail "corvane-ap-utility.exe --version failed"
[ "$gui_version" = "Corvane Wireless AP Utility  Ver $version" ] ||
    fail "corvane-ap-utility.exe --version says '$gui_version'"
cli_version=$(run_installed corvane-apctl.exe --version) || fail "corvane-apctl.exe --version failed"
grep -q "${version//./\\.}" <<< "$cli_version" || fail "corvane-apctl.exe --version says '$cli_version'"
say "installed programs: '$gui_version', '$cli_version'"

in_ns timeout 120 wine "C:\\Program Files\\Corvane Wireless AP Utility\\Uninstall.exe" /S < /dev/null > /dev/null 2>&1 ||
    fail "the silent uninstall failed"
# The uninstaller runs on from a copy of itself in the temporary folder.
in_ns timeout 120 wineserver -w
[ ! -e "$folder" ] || fail "the uninstall left $(find "$folder" | head -5 | tr '\n' ' ')"
if in_ns wine reg query "$key" < /dev/null > /dev/null 2>&1; then
    fail "the uninstall left its registry key"
fi
[ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Corvane Wireless AP Utility.lnk')" ] ||
    fail "the uninstall left the Start-menu entry"
say "uninstalled: folder, Start-menu entry and key removed"
say "PASS"
