# Warnings live on an INTERFACE target so that only our own code gets them, never third-party headers.
add_library(rts_warnings INTERFACE)
target_compile_options(rts_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                                              -Wold-style-cast -Wcast-align -Woverloaded-virtual)
if(RTS_WERROR)
  target_compile_options(rts_warnings INTERFACE -Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reports uninitialised members inside nlohmann::json's iterators after inlining at -O2;
  # the reports point into the library and are false positives.
  target_compile_options(rts_warnings INTERFACE -Wno-maybe-uninitialized)
endif()
