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
#
# A lock file is removed only by whoever holds its lock. file(LOCK) makes
# the file before it opens and locks it, so a copy that is just taking its
# lock may find its file gone, or locked and removed by a copy clearing
# stale ones: it takes a lock under a new name then.

# Removes the lock file `lock`, whose lock this copy holds. file(LOCK
# RELEASE) makes the file again where it is gone, so where a file that is
# open can be removed, the lock goes with the process, after the file: a
# copy that was waiting for that lock finds its file gone once it has it.
# Windows removes no file that is open: the lock goes first there.
macro(drop_lock lock)
  if(CMAKE_HOST_WIN32)
    file(LOCK "${lock}" RELEASE)
  endif()
  file(REMOVE "${lock}")
endmacro()

get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
# OUT as a glob matches only itself: a listing named fw[1].lst has a
# bracket expression in its name.
string(REGEX REPLACE "([][*?])" "[\\1]" pattern "${OUT}")
file(GLOB stale "${pattern}.*.part.lock")
foreach(lock IN LISTS stale)
  file(LOCK "${lock}" GUARD PROCESS TIMEOUT 0 RESULT_VARIABLE held)
  if(held EQUAL 0)
    string(REGEX REPLACE "\\.lock$" "" part "${lock}")
    file(REMOVE "${part}")
    drop_lock("${lock}")
  endif()
endforeach()
# A part file without its lock is one of a keldra_add_db before locks.
file(GLOB parts "${pattern}.*.part")
foreach(part IN LISTS parts)
  if(NOT EXISTS "${part}.lock")
    file(REMOVE "${part}")
  endif()
endforeach()
foreach(attempt RANGE 1 20)
  string(RANDOM LENGTH 12 tag)
  set(part "${OUT}.${tag}.part")
  file(LOCK "${part}.lock" GUARD PROCESS RESULT_VARIABLE locked)
  if(locked EQUAL 0 AND EXISTS "${part}.lock")
    break()
  endif()
  # A lock of a file that is gone goes with the process: nobody else can
  # want it, and letting it go would make the file again.
  set(part "")
endforeach()
if(part STREQUAL "")
  message(FATAL_ERROR "could not copy ${IN} to ${OUT}: no lock for the copy beside it: ${locked}")
endif()
configure_file("${IN}" "${part}" COPYONLY NO_SOURCE_PERMISSIONS)
file(RENAME "${part}" "${OUT}" RESULT renamed)
if(NOT renamed EQUAL 0)
  # Windows renames nothing over a file another run has open; that run's copy
  # is as good as this one when it holds the same bytes.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${part}" "${OUT}"
                  RESULT_VARIABLE differs)
  file(REMOVE "${part}")
  if(NOT differs EQUAL 0)
    drop_lock("${part}.lock")
    message(FATAL_ERROR "could not copy ${IN} to ${OUT}: ${renamed}")
  endif()
endif()
drop_lock("${part}.lock")
