# Sourced by the scripts (from the checkout's top): their build trees are the configure presets of
# CMakePresets.json, so a flavour's flags and its directory are written down once.

# Prints the build directory CMakePresets.json gives configure preset $1.
preset_dir() {
  cmake -DPRESET="$1" -P cmake/preset_dir.cmake
}

# Configures preset $1 with the remaining arguments added (say -DZELVO_WERROR=ON), in BUILD_DIR when
# it is set and in the preset's own directory otherwise; sets `build` to that directory.
# ZELVO_CMAKE_ARGS, CMake arguments separated by spaces, go into every configure before those.
configure_preset() {
  local preset=$1 extra
  shift
  read -r -a extra <<<"${ZELVO_CMAKE_ARGS:-}"
  build=${BUILD_DIR:-$(preset_dir "$preset")}
  cmake --preset "$preset" -B "$build" "${extra[@]}" "$@"
}
