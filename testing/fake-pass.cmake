# The stand-in compiler pass the driver tests install under each pass name.
if(TESK_TESTS)
  add_executable(tesk_fake_pass ${CMAKE_CURRENT_LIST_DIR}/fake-pass.cpp)
  set_target_properties(tesk_fake_pass PROPERTIES
    OUTPUT_NAME fake-pass RUNTIME_OUTPUT_DIRECTORY ${TESK_TEST_BIN_DIR})
endif()
