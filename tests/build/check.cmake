# Builds the project in project/ with GENERATOR from a build directory of
# more than 100 characters under WORK, eight jobs at once, and checks that
# every declared output holds the bytes of a lone run of KELDRA, that nothing
# else is left beside them, and that a second build has nothing to do.
# LISTINGS names the listings the project converts: name=path, separated
# by "|" on the command line (a CMake list inside).
set(build "${WORK}/ci/workspace/firmware-pipeline_feature-parallel-listing-conversions/build/board-revisions/release/${GENERATOR}")
string(REPLACE " " "-" build "${build}")
string(LENGTH "${build}" length)
if(length LESS 100)
  message(FATAL_ERROR "the build directory must be longer than 100 characters")
endif()
file(REMOVE_RECURSE "${WORK}")
# file(MAKE_DIRECTORY) stops the script where the directory cannot be made;
# the command only says so.
execute_process(COMMAND ${CMAKE_COMMAND} -E make_directory "${build}"
                RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
if(NOT IS_DIRECTORY "${build}")
  # Where WORK cannot be made (a system directory such as /usr/local/src for
  # a user who may not write it), there is nothing to check.
  message(STATUS "SKIP: cannot make ${WORK}")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/project -B ${build} -G ${GENERATOR}
    -DKELDRA=${KELDRA} -DLISTINGS=${LISTINGS})
string(REPLACE "|" ";" listings "${LISTINGS}")
run(${CMAKE_COMMAND} --build ${build} -j 8)

# What each conversion gives alone, in a directory of its own.
set(alone "${WORK}/alone")
file(MAKE_DIRECTORY "${alone}")
foreach(entry IN LISTS listings)
  string(REGEX REPLACE "=.*" "" name "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" from "${entry}")
  configure_file(${from} ${alone}/${name}.lst COPYONLY)
  run(${KELDRA} ${name}.lst WORKING_DIRECTORY ${alone})
endforeach()
execute_process(COMMAND ${KELDRA} demo.lst demo_u.db /U WORKING_DIRECTORY ${alone}
                OUTPUT_QUIET RESULT_VARIABLE result)
execute_process(COMMAND ${KELDRA} board_rev1.lst board_rev1_named.db WORKING_DIRECTORY ${alone}
                OUTPUT_QUIET RESULT_VARIABLE result)
set(all_outputs board_rev1.DB board_rev2.DB demo.DB demo_u.db board_rev1_named.db)
foreach(output ${all_outputs})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${build}/${output} ${alone}/${output}
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${output} differs from a lone run's")
  endif()
endforeach()
file(GLOB left "${build}/*.TMP" "${build}/.*keldra-new")
if(left)
  message(FATAL_ERROR "left behind: ${left}")
endif()

# A second build has nothing to do: no output is written again.
foreach(output ${all_outputs})
  file(TIMESTAMP ${build}/${output} before_${output} "%Y%m%d%H%M%S")
endforeach()
run(${CMAKE_COMMAND} -E sleep 1.1)
run(${CMAKE_COMMAND} --build ${build} -j 8)
if(GENERATOR STREQUAL "Ninja")
  run(${CMAKE_COMMAND} --build ${build} -- -n -d explain)
  if(NOT out MATCHES "no work to do")
    message(FATAL_ERROR "a third build would still work:\n${out}")
  endif()
endif()
foreach(output ${all_outputs})
  file(TIMESTAMP ${build}/${output} after "%Y%m%d%H%M%S")
  if(NOT after STREQUAL before_${output})
    message(FATAL_ERROR "${output} was written again by a build that had nothing to do")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "${GENERATOR}: every output whole, nothing left, nothing to do the second time")
