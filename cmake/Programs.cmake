# How a shipped program is installed: the executable, stripped of the compiler's notes in a
# stripped install, and its manual page, compressed as Debian wants it.

include(GNUInstallDirs)

# zelvo_install_program(TARGET): the executable into bin. A stripped install (CPack strips) also
# drops the compiler's notes, which nothing at run time reads.
function(zelvo_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(CMAKE_OBJCOPY)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}\"
                        RESULT_VARIABLE _result)
        if(NOT _result EQUAL 0)
          message(FATAL_ERROR \"objcopy failed on ${target}: \${_result}\")
        endif()
      endif()")
  endif()
endfunction()

# zelvo_add_man_page(TARGET PAGE_IN): the page docs/man/TARGET.1.in with its version filled in,
# built with the program and installed as TARGET.1.gz; gzip -9n, so that neither a file name nor a
# time stamp makes two builds differ.
function(zelvo_add_man_page target page_in)
  find_program(ZELVO_GZIP gzip)
  if(NOT ZELVO_GZIP)
    message(FATAL_ERROR "gzip is needed to compress the manual pages and the changelog")
  endif()
  set(docs ${CMAKE_CURRENT_BINARY_DIR}/docs)
  configure_file(${page_in} ${docs}/${target}.1 @ONLY)
  add_custom_command(OUTPUT ${docs}/${target}.1.gz
    COMMAND ${ZELVO_GZIP} -9nkf ${target}.1
    DEPENDS ${docs}/${target}.1 WORKING_DIRECTORY ${docs} VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${docs}/${target}.1.gz)
  add_dependencies(${target} ${target}_man_page)
  install(FILES ${docs}/${target}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
