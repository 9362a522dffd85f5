# The symbol lister, the address-to-line mapper, the demangling filter, the
# archiver and index builder, strings and size of the MIPS family.
tesk_library(object_tools SOURCES object-tools.cpp archiver.cpp archive-script.cpp LIBS morvane)

set(object_tool_programs mips-quilp mips-wendle mips-dravik mips-kasten mips-tolby mips-strings mips-size)
foreach(tool quilp wendle dravik strings size)
  tesk_program(mips-${tool} SOURCES ${tool}.cpp LIBS object_tools morvane mips_tool_targets)
endforeach()
# One archiver body; the index builder's mode is fixed when it is built.
tesk_program(mips-kasten SOURCES kasten.cpp LIBS object_tools morvane mips_tool_targets)
tesk_program(mips-tolby SOURCES kasten.cpp LIBS object_tools morvane mips_tool_targets)
target_compile_definitions(mips-tolby PRIVATE TESK_INDEX_BUILDER=1)

foreach(program ${object_tool_programs})
  target_compile_definitions(${program} PRIVATE TESK_LOCALE_DIR="${TESK_LOCALE_DIR}")
endforeach()

# The end-to-end tests run the programs they are named after; the in-process
# ones call the archiver's routines too.
if(TESK_TESTS)
  foreach(test quilp size strings wendle dravik kasten kasten-scripts object-tools-fuzz)
    if(TARGET morvane_${test}_test)
      add_dependencies(morvane_${test}_test ${object_tool_programs})
      target_link_libraries(morvane_${test}_test PRIVATE object_tools)
    endif()
  endforeach()
endif()
