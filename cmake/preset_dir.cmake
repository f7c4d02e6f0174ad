# Prints the binary directory that CMakePresets.json gives a configure preset, relative to the
# checkout when it lies inside it, so that the scripts take their build trees from the one file that
# names them. Every configure preset a script uses names its own binaryDir.
#
#   cmake -DPRESET=<name> -P cmake/preset_dir.cmake
if(NOT DEFINED PRESET)
  message(FATAL_ERROR "preset_dir.cmake needs -DPRESET=<name>")
endif()
get_filename_component(_source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(READ ${_source}/CMakePresets.json _json)
string(JSON _count LENGTH "${_json}" configurePresets)
math(EXPR _last "${_count} - 1")
foreach(_i RANGE ${_last})
  string(JSON _name GET "${_json}" configurePresets ${_i} name)
  if(_name STREQUAL PRESET)
    string(JSON _dir ERROR_VARIABLE _error GET "${_json}" configurePresets ${_i} binaryDir)
    if(_error)
      message(FATAL_ERROR "configure preset \"${PRESET}\" names no binaryDir of its own")
    endif()
    string(REPLACE "\${sourceDir}/" "" _dir "${_dir}")
    string(REPLACE "\${sourceDir}" "${_source}" _dir "${_dir}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${_dir}")
    return()
  endif()
endforeach()
message(FATAL_ERROR "CMakePresets.json has no configure preset \"${PRESET}\"")
