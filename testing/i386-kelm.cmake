# The test-only linker of the i386 COFF and ELF back ends, and the tests that
# run it and the M32R and Xstormy16 linkers.
if(TESK_TESTS AND EXISTS ${PROJECT_SOURCE_DIR}/kelm/CMakeLists.txt)
  add_executable(i386-kelm ${CMAKE_CURRENT_LIST_DIR}/i386-kelm.cpp)
  target_include_directories(i386-kelm PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(i386-kelm PRIVATE kelm32)
  target_compile_definitions(i386-kelm PRIVATE TESK_INSTALL_PREFIX="${CMAKE_INSTALL_PREFIX}"
    TESK_LOCALE_DIR="${CMAKE_INSTALL_PREFIX}/share/locale")
  set_target_properties(i386-kelm PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TESK_TEST_BIN_DIR})
endif()
if(TARGET testing_i386-link_test AND TARGET i386-kelm)
  add_dependencies(testing_i386-link_test i386-kelm)
  target_compile_definitions(testing_i386-link_test PRIVATE I386_KELM="$<TARGET_FILE:i386-kelm>")
endif()

# The M32R and Xstormy16 linkers' end-to-end tests write their objects and
# read the outputs through the 32-bit library.
foreach(t m32r xstormy16)
  if(TARGET testing_${t}-link_test)
    target_link_libraries(testing_${t}-link_test PRIVATE jorb32)
    add_dependencies(testing_${t}-link_test ${t}-kelm)
  endif()
endforeach()
if(TARGET testing_link-fuzz_test AND TARGET i386-kelm)
  target_link_libraries(testing_link-fuzz_test PRIVATE jorb32)
  add_dependencies(testing_link-fuzz_test m32r-kelm xstormy16-kelm i386-kelm)
  target_compile_definitions(testing_link-fuzz_test PRIVATE I386_KELM="$<TARGET_FILE:i386-kelm>")
endif()
