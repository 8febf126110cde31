# Read by cpack before it makes a package. Each file and archive member
# bears the time SOURCE_DATE_EPOCH names, or else the time of the run, so
# that two runs would differ: unless it is set, the date of the latest entry
# of debian/changelog stands in, as it does in dpkg-buildpackage.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND dpkg-parsechangelog -l "${CPACK_LISTMIN_CHANGELOG}" -STimestamp
                  OUTPUT_VARIABLE timestamp OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed OR NOT timestamp MATCHES "^[0-9]+$")
    message(FATAL_ERROR "dpkg-parsechangelog found no date in ${CPACK_LISTMIN_CHANGELOG}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${timestamp}")
endif()
