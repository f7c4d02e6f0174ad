# Fails when a .ts file in this folder has an unfinished entry (a text without its translation) or
# an obsolete one (a translation whose text the code no longer has, "vanished" to lupdate), as it is
# or once lupdate has brought it up to date with the sources: lrelease leaves both kinds out of the
# program. lupdate works on copies in WORK_DIR, so the folder stays as it is.
#
#   cmake -DLUPDATE=<lupdate> -DTS_DIR=<this folder> -DSOURCES_FILE=<sources, one a line>
#         "-DOPTIONS=<lupdate's options>" -DWORK_DIR=<scratch folder> -P check_complete.cmake
foreach(_var LUPDATE TS_DIR SOURCES_FILE WORK_DIR)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "check_complete.cmake needs -D${_var}=...")
  endif()
endforeach()
separate_arguments(_options UNIX_COMMAND "${OPTIONS}")

file(GLOB _ts_files ${TS_DIR}/*.ts)
if(NOT _ts_files)
  message(FATAL_ERROR "no .ts file in ${TS_DIR}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Appends to _faults a line for each entry of `file` (shown as `label`) that lrelease would leave out.
function(find_incomplete file label)
  file(READ ${file} content)
  # A ";" of a text would split CMake's list of messages.
  string(REPLACE ";" "%3B" content "${content}")
  # One message per match: from <message> to </message>.
  string(REGEX MATCHALL "<message[^>]*>([^<]|<[^/]|</[^m])*</message>" messages "${content}")
  set(faults "${_faults}")
  foreach(message IN LISTS messages)
    if(message MATCHES "type=\"(unfinished|obsolete|vanished)\"")
      set(state ${CMAKE_MATCH_1})
      string(REGEX MATCH "<source>[^<]*</source>" source "${message}")
      string(REGEX REPLACE "</?source>" "" source "${source}")
      string(APPEND faults "${label}: ${state}: \"${source}\"\n")
    endif()
  endforeach()
  set(_faults "${faults}" PARENT_SCOPE)
endfunction()

set(_faults "")
foreach(_ts IN LISTS _ts_files)
  get_filename_component(_name ${_ts} NAME)
  find_incomplete(${_ts} "${_name}")
  set(_copy ${WORK_DIR}/${_name})
  configure_file(${_ts} ${_copy} COPYONLY)
  execute_process(COMMAND ${LUPDATE} ${_options} @${SOURCES_FILE} -ts ${_copy}
                  RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${_name} (${_result}):\n${_output}")
  endif()
  # A warning means a text lupdate could not read, which would then ship untranslated.
  if(_output MATCHES "[Ww]arning|Discarding")
    string(APPEND _faults "${_name}: lupdate warns:\n${_output}\n")
  endif()
  find_incomplete(${_copy} "${_name} after lupdate")
endforeach()

if(_faults)
  message(FATAL_ERROR "Translations are not complete. Bring the .ts files up to date "
                      "(cmake --build build --target update_translations), translate what is unfinished "
                      "and drop what is obsolete (see docs/translations.md):\n${_faults}")
endif()
list(LENGTH _ts_files _count)
message(STATUS "Translations complete: ${_count} .ts file(s) up to date with the sources")
