# Writes the header that gives `metronova --version` its version and the commit it was built
# from. Runs in script mode at every build; the header is rewritten only when its text changes,
# so nothing recompiles otherwise. The commit is left out where the sources are not a git
# checkout of their own (an unpacked source archive), and marked "-dirty" when tracked files
# differ from it. Only the command includes the header: the module stays free of it, so its bytes
# do not depend on the commit.
#
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P WriteBuildInfo.cmake
include(${CMAKE_CURRENT_LIST_DIR}/GitCheckout.cmake)
metronova_git(${SOURCE_DIR} commit rev-parse --short=12 HEAD)
if(commit)
  metronova_git(${SOURCE_DIR} changes --no-optional-locks status --porcelain --untracked-files=no)
  if(changes)
    string(APPEND commit "-dirty")
  endif()
endif()
file(CONFIGURE OUTPUT ${OUTPUT} @ONLY CONTENT [[
// Written by cmake/WriteBuildInfo.cmake at build time.
#pragma once

namespace metronova_cli {

inline constexpr char kProgramVersion[] = "@VERSION@";
inline constexpr char kBuildCommit[] = "@commit@";  // empty when not built from a git checkout

}  // namespace metronova_cli
]])
