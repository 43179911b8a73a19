#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Idempotent; run as root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    clang libclang-rt-dev clang-format
    iproute2 iputils-ping procps psmisc python3
    tftpd-hpa tftp-hpa curl nftables
    xvfb xdotool x11-apps x11-utils imagemagick openbox fonts-dejavu-core adwaita-qt6
    lintian desktop-file-utils appstream dpkg-dev fakeroot file binutils
    valgrind strace linux-perf
    at-spi2-core python3-pyatspi dbus
    atftp busybox vde2
    ansible ansible-lint openssh-server openssh-client
    bash-completion python3-venv
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64 nsis xz-utils
)

# The tests and the demo run tftp-hpa's server by its path; another package's program at
# that path (atftpd's, say) takes other options and fails in ways that look like ours.
check_tftpd() {
    local says
    says=$(/usr/sbin/in.tftpd -V 2>&1 | head -n 1) || true
    if [[ $says != tftp-hpa* ]]; then
        echo "install-deps: /usr/sbin/in.tftpd is not tftp-hpa's (it says: ${says:-nothing});" \
             "run: apt-get install --reinstall tftpd-hpa" >&2
        exit 1
    fi
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    check_tftpd
    echo "install-deps: all packages present"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: missing ${missing[*]}; run as root" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# The packaged TFTP and SSH services must not start: the tests run their own in.tftpd
# and sshd inside their namespaces.
printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d && chmod +x /usr/sbin/policy-rc.d
trap 'rm -f /usr/sbin/policy-rc.d' EXIT
apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
check_tftpd
