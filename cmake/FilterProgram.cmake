# One recipe per program. In a folder NAME/ holding NAME.cpp (the batch
# logic), NAME.hpp and main.cpp, `filter_program(NAME [SOURCES file...]
# [X86_64 file...] [ARM64 file...])` makes the library NAME_batch of NAME.cpp
# and SOURCES, the program NAME, and installs it with its manual page
# man/NAME.1 and its bash completion completions/NAME. The files after an
# architecture's name are its kernels (filter_kernels()).
#
# The programs so made are listed in the global property FILTER_PROGRAMS,
# in order; tests/ and fuzz/ give each its tests from that list:
# tests/NAME_test.cpp and fuzz/NAME_fuzz.cpp where present, and the shell
# suites with the inputs in tests/programs/NAME.sh.
set(kernel_architectures X86_64 ARM64)

# filter_kernels(TARGET [X86_64 file...] [ARM64 file...]): TARGET's kernel
# sources, a list per architecture, of which only kernel_arch's are built.
# Kernels for another architecture are one more keyword here and one more
# case where the top CMakeLists.txt sets kernel_arch.
function(filter_kernels target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "${kernel_architectures}")
  if(kernel_arch AND arg_${kernel_arch})
    target_sources(${target} PRIVATE ${arg_${kernel_arch}})
  endif()
endfunction()

function(filter_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;${kernel_architectures}")
  add_library(${name}_batch STATIC ${name}.cpp ${arg_SOURCES})
  target_include_directories(${name}_batch PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_batch PUBLIC common)
  if(kernel_arch AND arg_${kernel_arch})
    target_sources(${name}_batch PRIVATE ${arg_${kernel_arch}})
  endif()

  add_executable(${name} main.cpp)
  target_link_libraries(${name} PRIVATE ${name}_batch program_runtime)
  install(TARGETS ${name})
  install(FILES ${PROJECT_SOURCE_DIR}/man/${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/completions/${name}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  set_property(GLOBAL APPEND PROPERTY FILTER_PROGRAMS ${name})
endfunction()
