# The release version is written once, in the effect's identity constants (kVersionMajor,
# kVersionMinor, kVersionFix in src/effect/host/identity.h), which also give the module its
# version word and about text. The project, the package names and `metronova --version` read it
# from there. Sets METRONOVA_VERSION ("1.0.0"); included before project().
set(metronova_identity_header ${CMAKE_CURRENT_LIST_DIR}/../src/effect/host/identity.h)
file(STRINGS ${metronova_identity_header} metronova_version_lines
     REGEX "constexpr int32_t kVersion(Major|Minor|Fix) = [0-9]+;")
set(METRONOVA_VERSION "")
foreach(part Major Minor Fix)
  if(NOT metronova_version_lines MATCHES "kVersion${part} = ([0-9]+)")
    message(FATAL_ERROR "${metronova_identity_header}: no line "
                        "\"inline constexpr int32_t kVersion${part} = N;\" to read the version from")
  endif()
  string(APPEND METRONOVA_VERSION "${CMAKE_MATCH_1}.")
endforeach()
string(REGEX REPLACE "\\.$" "" METRONOVA_VERSION "${METRONOVA_VERSION}")
# A changed version configures the project again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${metronova_identity_header})
