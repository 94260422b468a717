# Sourced by package.sh and test.sh: the cmake options of the Linux release
# build, so that the tests run on the very programs the .deb ships. They get
# the hardening flags of a Debian build (stack protector, fortified calls,
# read-only relocations, immediate binding).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The programs are stripped in the package, so Debian's -g would only make
# the build slower (by half).
release_cxxflags=$(cd "$root" && dpkg-buildflags --get CXXFLAGS)
release_cxxflags=${release_cxxflags//-g /}
linux_release_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_CXX_FLAGS="$(cd "$root" && dpkg-buildflags --get CPPFLAGS) $release_cxxflags"
  -DCMAKE_EXE_LINKER_FLAGS="$(cd "$root" && dpkg-buildflags --get LDFLAGS)"
)
