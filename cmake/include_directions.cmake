# Fails when a source folder includes a folder that it must not, or when Qt is included outside the
# Qt layer. Run as a test:  cmake -DSOURCE_DIR=<repo>/src -P include_directions.cmake
#
# The table lists the folders from the bottom up. A folder may include itself and the folders
# named after it, and every folder it names must stand above it in the table: so the graph of
# folders can have no cycle, and a new include that would make one fails here first.

cmake_minimum_required(VERSION 3.25)

set(RTS_FOLDERS
  "config:"
  "utils: config"
  "core/model: utils config"
  "core/commands: core/model utils config"
  "core/links: core/commands core/model utils config"
  "analysis: core/model utils config"
  "core/engine: analysis core/links core/commands core/model utils config"
  "core/sfp: analysis core/links core/commands core/model utils config"
  "communication: core/sfp core/links core/commands core/model utils config"
  "simulation: communication core/sfp core/engine core/links core/commands core/model analysis utils config"
  "gui/support: utils config"
  "gui/ppi: gui/support analysis core/engine core/model utils config"
  "gui/editors: gui/ppi gui/support simulation communication core/sfp core/engine core/links core/commands core/model analysis utils config"
  "gui/analysis: gui/support simulation communication core/sfp core/engine core/links core/commands core/model analysis utils config"
  "gui/diagnostics: gui/support simulation communication core/sfp core/engine core/links core/commands core/model analysis utils config"
  "gui/main_window: gui/diagnostics gui/analysis gui/editors gui/ppi gui/support simulation communication core/sfp core/engine core/links core/commands core/model analysis utils config"
  "app: gui/main_window gui/diagnostics gui/analysis gui/editors gui/ppi gui/support simulation communication core/sfp core/engine core/links core/commands core/model analysis utils config")
# Folders that may include Qt.
set(RTS_QT_FOLDERS gui/support gui/ppi gui/editors gui/analysis gui/diagnostics gui/main_window app)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "Give the source folder: -DSOURCE_DIR=<repo>/src")
endif()

set(known "")
set(failures "")
foreach(row IN LISTS RTS_FOLDERS)
  string(REGEX MATCH "^([^:]+):(.*)$" _ "${row}")
  set(folder "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" allowed)
  separate_arguments(allowed)
  foreach(other IN LISTS allowed)
    if(NOT other IN_LIST known)
      list(APPEND failures "table: ${folder} may include ${other}, which does not stand below it")
    endif()
  endforeach()
  set(ALLOWED_${folder} ${folder} ${allowed})
  list(APPEND known "${folder}")
endforeach()

# The folder of a path relative to src/: the longest folder of the table that holds it; a file at
# the top of src/ belongs to "config".
function(folder_of path out)
  if(NOT path MATCHES "/")
    set(${out} "config" PARENT_SCOPE)
    return()
  endif()
  set(best "")
  foreach(folder IN LISTS known)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if(path MATCHES "^${folder}/" AND length GREATER best_length)
      set(best "${folder}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp")
list(LENGTH sources source_count)
if(source_count EQUAL 0)
  list(APPEND failures "no sources under ${SOURCE_DIR}")
endif()
foreach(source IN LISTS sources)
  folder_of("${source}" folder)
  if(folder STREQUAL "")
    list(APPEND failures "${source}: its folder has no row in the table")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(included "${CMAKE_MATCH_1}")
      if(NOT EXISTS "${SOURCE_DIR}/${included}")
        # Generated or outside headers are not ours to place.
        continue()
      endif()
      folder_of("${included}" target)
      if(NOT target IN_LIST ALLOWED_${folder})
        list(APPEND failures "${source}: ${folder} must not include ${target} (${included})")
      endif()
    elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*|Qt[A-Za-z]*/[^>]*)>")
      if(NOT folder IN_LIST RTS_QT_FOLDERS)
        list(APPEND failures "${source}: ${folder} is Qt-free but includes <${CMAKE_MATCH_1}>")
      endif()
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Include directions broken:\n  ${text}")
endif()
message(STATUS "Include directions hold in ${source_count} files.")
