# Sourced by run.sh, test.sh and package.sh: installs the Debian packages named, when any is missing.
ensure_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building the program needs.
BUILD_PACKAGES=(cmake ninja-build clang pkg-config qt6-base-dev libudev-dev libxcb1-dev nlohmann-json3-dev libssl-dev)
# What the tests need besides: clang's sanitizer runtimes, and lld, which links the test programs.
TEST_PACKAGES=(libgtest-dev libgmock-dev desktop-file-utils libglib2.0-bin libclang-rt-14-dev lld)
# What the Windows build and its tests need: the mingw-w64 cross-compiler (its POSIX thread
# model), NSIS for the installer, Wine, and an X server for the windows (Xvfb).
WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix
    nsis
    wine
    wine64
    xvfb
    xauth
)
# What making and checking the Debian package needs besides the build.
PACKAGE_PACKAGES=(dpkg-dev file lintian)
