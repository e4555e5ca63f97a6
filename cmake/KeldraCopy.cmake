# Copies the listing IN to OUT for keldra_add_db, with the permissions a new
# file gets: a listing from a read-only tree must be writable to keldra.
#
# Make runs one custom command once for each target whose DEPENDS name its
# output, so two copies of the same listing may run at once. Each writes a
# file of its own, under a lock of its own, and renames it to OUT: a copy in
# progress is never seen under OUT, and a keldra that has OUT open keeps
# reading the file it opened. The part file of a copy that was interrupted
# has a lock that nobody holds any more: the next copy removes both. (The
# locks are held by the process: CMake 3.25 crashes on a lock of the file
# scope in a script.)
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(GLOB stale "${OUT}.*.part.lock")
foreach(lock IN LISTS stale)
  file(LOCK "${lock}" GUARD PROCESS TIMEOUT 0 RESULT_VARIABLE held)
  if(held EQUAL 0)
    string(REGEX REPLACE "\\.lock$" "" part "${lock}")
    file(REMOVE "${part}")
    file(LOCK "${lock}" RELEASE)
    file(REMOVE "${lock}")
  endif()
endforeach()
# A part file without its lock is one of a keldra_add_db before locks.
file(GLOB parts "${OUT}.*.part")
foreach(part IN LISTS parts)
  if(NOT EXISTS "${part}.lock")
    file(REMOVE "${part}")
  endif()
endforeach()
string(RANDOM LENGTH 12 tag)
set(part "${OUT}.${tag}.part")
file(LOCK "${part}.lock" GUARD PROCESS)
configure_file("${IN}" "${part}" COPYONLY NO_SOURCE_PERMISSIONS)
file(RENAME "${part}" "${OUT}" RESULT renamed)
if(NOT renamed EQUAL 0)
  # Windows renames nothing over a file another run has open; that run's copy
  # is as good as this one when it holds the same bytes.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${part}" "${OUT}"
                  RESULT_VARIABLE differs)
  file(REMOVE "${part}")
  if(NOT differs EQUAL 0)
    file(LOCK "${part}.lock" RELEASE)
    file(REMOVE "${part}.lock")
    message(FATAL_ERROR "could not copy ${IN} to ${OUT}: ${renamed}")
  endif()
endif()
file(LOCK "${part}.lock" RELEASE)
file(REMOVE "${part}.lock")
