# Run by CPack on its staging tree, before the package is made, for what
# Debian asks of a package's files:
# - manual pages and the changelog gzip -9n (no name or time stamp in the
#   header, so the package is reproducible);
# - no .comment section in the programs: the compiler's version strings,
#   which `strip` keeps;
# - lintian's overrides, which only the package holds.
file(GLOB_RECURSE compressed "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]"
     "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/changelog")
foreach(file IN LISTS compressed)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()

file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_LISTMIN_OBJCOPY}" --remove-section=.comment "${program}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy ${program} failed")
  endif()
endforeach()

set(overrides "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_LISTMIN_LINTIAN_OVERRIDES}" "${overrides}/${CPACK_PACKAGE_NAME}")
# As installed files are, whatever the checkout's umask left on the source.
file(CHMOD "${overrides}/${CPACK_PACKAGE_NAME}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ
     WORLD_READ)
