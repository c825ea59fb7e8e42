# Read by cpack before it packages (CPACK_PROJECT_CONFIG_FILE). Every time in an archive is
# SOURCE_DATE_EPOCH; when it is not set, the time of the commit being packaged, so that two
# packagings of one commit give the same bytes.
include(${CMAKE_CURRENT_LIST_DIR}/GitCheckout.cmake)
metronova_default_source_date_epoch(${CPACK_METRONOVA_SOURCE_DIR})
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  message(WARNING "SOURCE_DATE_EPOCH is not set and the sources are not a git checkout: "
                  "the archive carries the files' own times")
endif()
