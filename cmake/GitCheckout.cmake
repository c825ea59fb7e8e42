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

# metronova_default_source_date_epoch(SOURCE_DIR): when SOURCE_DATE_EPOCH is not set, sets it
# (for this CMake run and the programs it starts) to the time of SOURCE_DIR's commit, so that
# what is made from one commit carries one date. Leaves it unset without git metadata.
function(metronova_default_source_date_epoch source_dir)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    return()
  endif()
  metronova_git(${source_dir} commit_time log -1 --format=%ct)
  if(commit_time)
    set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
  endif()
endfunction()
