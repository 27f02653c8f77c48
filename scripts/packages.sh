# Installs the Debian packages named in "$@" that are not installed yet.
# Sourced by the other scripts.
ensure_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev libgl-dev libxxhash-dev)
# `file` is what CPack's Debian generator looks at the installed files with.
TEST_PACKAGES=(libgtest-dev googletest clang-tidy clang-format xvfb xauth xdotool x11-utils desktop-file-utils dpkg-dev
               file man-db lintian appstream python3 g++-mingw-w64-x86-64-posix wine64 fonts-wine nsis exfatprogs exfat-fuse
               dosfstools fusefat ntfs-3g sshfs openssh-server)
