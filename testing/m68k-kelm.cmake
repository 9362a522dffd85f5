# The m68k test linker: the linker core with the m68k vectors, for tests
# that need m68k programs qemu-m68k runs, and for the showcase's debugger
# session, so every build has it.  It is not installed.  Tests name it by
# TESK_M68K_KELM.
add_executable(tesk_m68k_kelm ${CMAKE_CURRENT_LIST_DIR}/m68k-kelm.cpp)
target_include_directories(tesk_m68k_kelm PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(tesk_m68k_kelm PRIVATE kelm32)
set_target_properties(tesk_m68k_kelm PROPERTIES
  OUTPUT_NAME m68k-test-kelm RUNTIME_OUTPUT_DIRECTORY ${TESK_TEST_BIN_DIR})
set(TESK_M68K_KELM ${TESK_TEST_BIN_DIR}/m68k-test-kelm CACHE INTERNAL "the m68k test linker")
if(TESK_TESTS)
  foreach(test m68k-link board-session)
    target_compile_definitions(testing_${test}_test PRIVATE TESK_M68K_KELM="${TESK_M68K_KELM}")
    add_dependencies(testing_${test}_test tesk_m68k_kelm)
  endforeach()
endif()
