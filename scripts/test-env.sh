# The environment the suite's tests run with (CMakeLists.txt gives ctest the
# same, PELLAM_TEST_HOME_ENV), for the scripts that start test binaries
# themselves; sourced, never run by itself:
#
#   source scripts/test-env.sh; pellam_test_env BUILD
#
# The tests get BUILD's own home folder (BUILD/test-home) with their XDG
# cache, settings and data folders in it and Mesa's shader cache there, so
# that nothing they start writes the user's home; they see only the fonts of
# testdata/fonts/ (a script that adds fonts sets FONTCONFIG_FILE afterwards);
# Python keeps its compiled modules in BUILD/pycache.
pellam_test_env() {
  local build top home
  build=$(cd "${1:?usage: pellam_test_env BUILD}" && pwd)
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  home="$build/test-home"
  mkdir -p "$home/.cache" "$home/.config" "$home/.local/share"
  export HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" MESA_SHADER_CACHE_DIR="$home/.cache"
  export FONTCONFIG_FILE="$top/testdata/fonts/fonts.conf" PELLAM_TEST=1 QT_QPA_PLATFORM=offscreen
  export PYTHONPYCACHEPREFIX="$build/pycache"
}
