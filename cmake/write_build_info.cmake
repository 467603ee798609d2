# Run at every build (cmake -P): writes the source that tells the program which version, branch
# and commit it was built from. The file is rewritten only when that changes, so an unchanged
# checkout rebuilds nothing. Without git, or outside a repository, the program shows that it does
# not know.
#   -DSOURCE_DIR=<checkout> -DOUTPUT=<file.cpp> -DVERSION=<x.y.z>

set(available "false")
set(commit "")
set(branch "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE commit RESULT_VARIABLE commit_status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --abbrev-ref HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE branch RESULT_VARIABLE branch_status
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(commit_status EQUAL 0 AND branch_status EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
    set(available "true")
  else()
    set(commit "")
    set(branch "")
  endif()
endif()
# A branch name is the only text here that does not come from us; keep it a plain C++ literal.
string(REGEX REPLACE "[^A-Za-z0-9._/+-]" "_" branch "${branch}")

set(content "// Generated at build time; do not edit.
#include \"utils/build_info.hpp\"

namespace rts {

BuildInfo build_info() {
    return BuildInfo{${available}, \"${VERSION}\", \"${commit}\", \"${branch}\"};
}

}  // namespace rts
")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
else()
  set(previous "")
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
