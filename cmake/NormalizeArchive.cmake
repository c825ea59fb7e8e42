# Run by cpack once it has written an archive (CPACK_POST_BUILD_SCRIPTS). CPack takes the files in
# the order the file system lists them, with the packager's own user and group, and, for zip, in
# local time; so each archive is written again from its own contents with all of that fixed:
# entries in name order, owner and group 0 without names, modes 755 for programs and 644 for the
# rest, every time SOURCE_DATE_EPOCH (when set) in UTC, no time or name in the gzip header and no
# extra fields in zip entries. Two packagings of one commit then give the same bytes anywhere.
find_program(TAR_EXECUTABLE tar REQUIRED)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
find_program(CHMOD_EXECUTABLE chmod REQUIRED)
find_program(TOUCH_EXECUTABLE touch REQUIRED)

# Stops cpack with an error, leaving no archive behind for it to hand out.
function(fail message)
  file(REMOVE ${package} ${package}.normalized)
  message(FATAL_ERROR "NormalizeArchive: ${package}: ${message}")
endfunction()

# Runs a command in the folder the archive was unpacked into.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    fail("failed (${status}): ${ARGN}")
  endif()
endfunction()

set(work ${CPACK_TOPLEVEL_DIRECTORY}/normalize)
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${work})
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${work} ${work}/*)
  list(SORT files)
  file(GLOB top RELATIVE ${work} ${work}/*)
  if(files STREQUAL "" OR NOT top MATCHES "^[^;]+$")
    fail("expected one folder holding the files, found \"${top}\"")
  endif()
  run(${CHMOD_EXECUTABLE} -R u=rwX,go=rX ${work})
  if(NOT epoch STREQUAL "")
    run(${TOUCH_EXECUTABLE} -h -d @${epoch} ${files} ${top})
  endif()
  set(normalized ${package}.normalized)
  if(package MATCHES "\\.zip$")
    find_program(ZIP_EXECUTABLE zip REQUIRED)
    list(JOIN files "\n" list)
    file(WRITE ${work}.list "${list}\n")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0
              ${ZIP_EXECUTABLE} -X -D -9 -q ${normalized} -@
      WORKING_DIRECTORY ${work} INPUT_FILE ${work}.list RESULT_VARIABLE status)
  elseif(package MATCHES "\\.tar\\.gz$")
    set(mtime "")
    if(NOT epoch STREQUAL "")
      set(mtime --mtime=@${epoch})
    endif()
    execute_process(
      COMMAND ${TAR_EXECUTABLE} --create --file=- --format=ustar --sort=name --owner=0
              --group=0 --numeric-owner ${mtime} ${top}
      COMMAND ${GZIP_EXECUTABLE} -9 -n
      WORKING_DIRECTORY ${work} OUTPUT_FILE ${normalized} RESULTS_VARIABLE status)
    list(REMOVE_ITEM status 0)
  else()
    fail("not a .zip or .tar.gz file")
  endif()
  if(status)
    fail("could not write it again (${status})")
  endif()
  file(RENAME ${normalized} ${package})
endforeach()
file(REMOVE_RECURSE ${work} ${work}.list)
