# Run by CPack on its staging tree, before the package is made, for what
# Debian asks of a package's files, as debhelper's dh_compress, dh_strip and
# dh_lintian do it:
# - manual pages, the changelog and the documents over 4 KiB (not the
#   examples) gzip -9n (no name or time stamp in the header, so the package
#   is reproducible);
# - no .comment section in the programs: the compiler's version strings,
#   which `strip` keeps;
# - lintian's overrides, which only the package holds.
file(GLOB compressed "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/man[1-9]/*.[1-9]"
     "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/changelog")
file(GLOB documents LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/*")
foreach(file IN LISTS documents)
  file(SIZE "${file}" size)
  if(size GREATER 4096 AND NOT file MATCHES "/copyright$")
    list(APPEND compressed "${file}")
  endif()
endforeach()
list(REMOVE_DUPLICATES compressed)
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
