# The debugging-information layer: the store, its write pass, the C-like
# printer, the stabs, IEEE-695 and COFF readers and the IEEE-695 writer.
target_sources(morvane PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/debug-store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug-write.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug-print.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stabs-read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stabs-cxx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/debug-read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/coff-debug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ieee-read.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ieee-write.cpp)
