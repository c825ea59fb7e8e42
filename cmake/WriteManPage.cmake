# Writes the command's manual page from its own help, run as
#   cmake -DPROGRAM=.../metronova -DOUTPUT=metronova.1 -DVERSION=1.0.0 -DSOURCE_DIR=... -P WriteManPage.cmake
# help2man turns `metronova --help` into the page; each subcommand's `--help` follows in a
# SUBCOMMANDS section. The program is run by its bare name (its folder first on PATH), so the
# page says "metronova", not the build folder. The page's date is SOURCE_DATE_EPOCH, by default
# the commit's time, so that one commit gives one page.
cmake_minimum_required(VERSION 3.25)
get_filename_component(bin_dir ${PROGRAM} DIRECTORY)
get_filename_component(name ${PROGRAM} NAME)
set(ENV{PATH} "${bin_dir}:$ENV{PATH}")
include(${CMAKE_CURRENT_LIST_DIR}/GitCheckout.cmake)
metronova_default_source_date_epoch(${SOURCE_DIR})

execute_process(COMMAND ${name} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${name} --help failed (${status})")
endif()
# The subcommands are the indented names under "Subcommands:".
string(FIND "${help}" "\nSubcommands:\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${name} --help lists no subcommands")
endif()
string(SUBSTRING "${help}" ${at} -1 listing)
string(REGEX MATCHALL "\n  [a-z][a-z-]*" subcommands "${listing}")

set(include "[SUBCOMMANDS]\n")
foreach(entry IN LISTS subcommands)
  string(STRIP "${entry}" sub)
  execute_process(COMMAND ${name} ${sub} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${name} ${sub} --help failed (${status})")
  endif()
  # roff: a backslash is written \e, and a line may not start with a control character.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  string(APPEND include ".SS ${sub}\n.nf\n${text}.fi\n")
endforeach()
file(WRITE ${OUTPUT}.include "${include}")

execute_process(
  COMMAND help2man --no-info --version-string=${VERSION} --section=1
          "--name=render the ZT Metronova tempo dial through a reference host"
          --include=${OUTPUT}.include --output=${OUTPUT}.new ${name}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed (${status})")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
