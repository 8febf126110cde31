# One recipe per program. In a folder NAME/ holding NAME.cpp (the batch
# logic), NAME.hpp and main.cpp, `filter_program(NAME [X86_SOURCES file...])`
# makes the library NAME_batch, the program NAME, and installs it with its
# manual page man/NAME.1. X86_SOURCES are built only with the x86 kernels.
#
# The programs so made are listed in the global property FILTER_PROGRAMS,
# in order; tests/ and fuzz/ give each its tests from that list:
# tests/NAME_test.cpp and fuzz/NAME_fuzz.cpp where present, and the shell
# suites with the inputs in tests/programs/NAME.sh.
function(filter_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "X86_SOURCES")
  add_library(${name}_batch STATIC ${name}.cpp)
  target_include_directories(${name}_batch PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_batch PUBLIC filter)
  if(x86_kernels AND arg_X86_SOURCES)
    target_sources(${name}_batch PRIVATE ${arg_X86_SOURCES})
  endif()

  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_batch program_runtime)
  install(TARGETS ${name})
  install(FILES ${PROJECT_SOURCE_DIR}/man/${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set_property(GLOBAL APPEND PROPERTY FILTER_PROGRAMS ${name})
endfunction()
