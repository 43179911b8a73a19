#!/usr/bin/env bash
# Cross-builds qtbase for x86_64-w64-mingw32 from Debian's own qt6-base source package, once,
# into a cache folder outside the checkout, and prints that folder (the Qt prefix).
#
# The folder's name is a key over everything that changes the result: the source package
# version, the configure options, the cross compiler's version and the toolchain file. A
# finished prefix is reused; a half-built one is never used (it is installed into a temporary
# folder and renamed at the end).
#
#   CORVANE_WINDOWS_CACHE  where prefixes are kept (default ~/.cache/corvane-windows)
#   CORVANE_WINDOWS_JOBS   parallel compile jobs (default 6)
# Needs the packages of scripts/install-deps.sh. Output of the build goes to stderr.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
toolchain="$root/cmake/windows/mingw64.cmake"
cache="${CORVANE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane-windows}"
jobs="${CORVANE_WINDOWS_JOBS:-6}"

qt_version=6.4.2
source_package=qt6-base
source_version=6.4.2+dfsg-10

configure_options=(
    -release -nomake tests -nomake examples
    -no-opengl -no-dbus
    -qt-zlib -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz
    -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
    # Debian's repacked source has no wintab headers, and mingw-w64 does not ship them.
    -no-feature-tabletevent
)

compiler_version="$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
key="$({
    echo "$source_package $source_version"
    echo "${configure_options[*]}"
    echo "$compiler_version"
    cat "$toolchain"
} | sha256sum | cut -c1-16)"
prefix="$cache/qt-$qt_version-mingw64-$key"

if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache"
exec 9> "$prefix.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi
work="$(mktemp -d "$cache/build.XXXXXX")"
trap 'rm -rf "$work"' EXIT
log() { echo "build-qt: $*" >&2; }

# The source comes through a private apt directory of type deb-src, so the machine's own
# sources and lists stay as they are. The archive's address is the one the machine uses.
uri="$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
if [ -z "$uri" ]; then
    uri="$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) { print $i; exit } }' \
        /etc/apt/sources.list 2>/dev/null || true)"
fi
[ -n "$uri" ] || { log "no Debian archive address found in the apt sources"; exit 1; }
mkdir -p "$work/apt/sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri bookworm main" \
    > "$work/apt/sources/src.list"
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/sources"
    -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
    -o APT::Sandbox::User=root)
log "fetching $source_package $source_version"
apt-get "${apt_opts[@]}" -qq update >&2
(cd "$work/src" && apt-get "${apt_opts[@]}" -qq source --download-only "$source_package=$source_version" >&2)
tar -C "$work/src" -xf "$work/src/${source_package}_${qt_version}+dfsg.orig.tar.xz"

log "configuring"
mkdir -p "$work/build"
rm -rf "$prefix"
mkdir -p "$prefix"
# Qt's qt.toolchain.cmake chain-loads the toolchain file by its path, so that file lives in
# the prefix rather than in whichever checkout built it.
cp "$toolchain" "$prefix/mingw64.cmake"
(cd "$work/build" && nice -n 19 "$work/src/qtbase-everywhere-src-$qt_version/configure" \
    -prefix "$prefix" -qt-host-path /usr "${configure_options[@]}" \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$prefix/mingw64.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake) > "$work/configure.log" 2>&1 \
    || { tail -40 "$work/configure.log" >&2; exit 1; }

log "building with $jobs jobs"
nice -n 19 ninja -C "$work/build" -j "$jobs" > "$work/build.log" 2>&1 \
    || { grep -m20 -B2 -A8 'error' "$work/build.log" >&2 || tail -40 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" > /dev/null
touch "$prefix/.complete"
log "Qt for Windows in $prefix"
echo "$prefix"
