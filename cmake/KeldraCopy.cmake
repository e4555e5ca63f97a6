# Copies the listing IN to OUT for keldra_add_db, with the permissions a new
# file gets: a listing from a read-only tree must be writable to keldra.
#
# Make runs one custom command once for each target whose DEPENDS name its
# output, so two copies of the same listing may run at once. Each writes a
# file of its own and renames it to OUT: a copy in progress is never seen
# under OUT, and a keldra that has OUT open keeps reading the file it opened.
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
string(RANDOM LENGTH 12 tag)
set(part "${OUT}.${tag}.part")
configure_file("${IN}" "${part}" COPYONLY NO_SOURCE_PERMISSIONS)
file(RENAME "${part}" "${OUT}" RESULT renamed)
if(NOT renamed EQUAL 0)
  # Windows renames nothing over a file another run has open; that run's copy
  # is as good as this one when it holds the same bytes.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${part}" "${OUT}"
                  RESULT_VARIABLE differs)
  file(REMOVE "${part}")
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "could not copy ${IN} to ${OUT}: ${renamed}")
  endif()
endif()
