include(GoogleTest)

# tesk_library(name SOURCES... [LIBS ...]): one static library per folder.
function(tesk_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
endfunction()

# tesk_program(name SOURCES... LIBS ... [TEST_ONLY]): a deliverable in
# build/bin, installed into bin/ of the installation tree; a TEST_ONLY
# program is built there for the tests but not installed.
function(tesk_program name)
  cmake_parse_arguments(A "TEST_ONLY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(NOT A_TEST_ONLY)
    install(TARGETS ${name} RUNTIME DESTINATION bin)
  endif()
endfunction()

# tesk_tests(prefix LIBS ... [DEPENDS programs...]): every tests/*.cpp file of
# the calling folder becomes its own test program, so one unfinished test file
# never blocks the others.  DEPENDS names programs an end-to-end test runs.
function(tesk_tests prefix)
  if(NOT TESK_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "LIBS;DEPENDS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  foreach(src ${tests})
    get_filename_component(stem ${src} NAME_WE)
    set(t ${prefix}_${stem}_test)
    add_executable(${t} ${src})
    set_target_properties(${t} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TESK_TEST_BIN_DIR})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${t} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${t} PRIVATE
      TESK_BIN_DIR="${TESK_BIN_DIR}"
      TESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TESK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
    if(A_DEPENDS)
      add_dependencies(${t} ${A_DEPENDS})
    endif()
    # A test that skips (what the machine cannot do) is counted and listed
    # as skipped, its reason in its output, rather than passing unseen.
    gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${prefix}."
      PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
                 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endforeach()
endfunction()
