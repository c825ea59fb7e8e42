# metronova_git(SOURCE_DIR OUT ARGS...): runs `git ARGS...` in SOURCE_DIR and puts what it prints
# in OUT, when SOURCE_DIR is a git checkout of its own. OUT is left empty without git, for an
# unpacked source archive, for a folder inside some other repository, and when git fails.
function(metronova_git source_dir out)
  set(${out} "" PARENT_SCOPE)
  find_program(METRONOVA_GIT git)
  if(NOT METRONOVA_GIT)
    return()
  endif()
  execute_process(COMMAND ${METRONOVA_GIT} -C ${source_dir} rev-parse --show-toplevel
                  OUTPUT_VARIABLE toplevel OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR toplevel STREQUAL "")
    return()
  endif()
  file(REAL_PATH ${toplevel} toplevel)
  file(REAL_PATH ${source_dir} source)
  if(NOT toplevel STREQUAL source)
    return()
  endif()
  execute_process(COMMAND ${METRONOVA_GIT} -C ${source_dir} ${ARGN}
                  OUTPUT_VARIABLE output OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    set(${out} "${output}" PARENT_SCOPE)
  endif()
endfunction()
