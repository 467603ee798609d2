# One library per source folder, so that what a folder may use is stated by what it links. Every
# .cpp directly in the folder is compiled; a folder without sources yet is an INTERFACE library,
# so that its users can already name it. Users name it `rts::<alias>`.
#
#   rts_folder_library(<target> <alias> [QT] [DEPENDS <targets>...] [PRIVATE_DEPENDS <targets>...])
function(rts_folder_library target alias)
  cmake_parse_arguments(ARG "QT" "" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS} PRIVATE rts_warnings ${ARG_PRIVATE_DEPENDS})
    if(ARG_QT)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
  add_library(rts::${alias} ALIAS ${target})
endfunction()
