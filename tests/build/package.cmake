# Installs keldra from the build in BUILD into a fresh prefix under WORK and
# builds the project in consumer/ against it, from a read-only source folder,
# with Ninja and with make, eight jobs at once: every DB file must hold the
# bytes of a lone run of the installed keldra, nothing may be left beside the
# outputs or in the sources, a second build must do nothing and a touched
# listing must be converted again. Then the same project with keldra built by
# add_subdirectory() from SOURCE, and calls of keldra_add_db() that must stop
# the configuration, naming what is wrong. DATA is the tests' data folder.
# A run that stopped half-way left its source folder read-only.
if(EXISTS "${WORK}/src")
  file(CHMOD_RECURSE "${WORK}/src" FILE_PERMISSIONS OWNER_READ OWNER_WRITE
       DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()
file(REMOVE_RECURSE "${WORK}")
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

set(prefix "${WORK}/prefix")
run(${CMAKE_COMMAND} --install "${BUILD}" --prefix "${prefix}")
foreach(file keldraConfig.cmake keldraConfigVersion.cmake)
  if(NOT EXISTS "${prefix}/lib/cmake/keldra/${file}")
    message(FATAL_ERROR "the install has no lib/cmake/keldra/${file}")
  endif()
endforeach()
find_program(keldra keldra PATHS "${prefix}/bin" NO_DEFAULT_PATH REQUIRED)

# The source folder: the project, two listings and a linked program.
set(src "${WORK}/src")
file(MAKE_DIRECTORY "${src}/listings")
configure_file("${CMAKE_CURRENT_LIST_DIR}/consumer/CMakeLists.txt" "${src}/CMakeLists.txt" COPYONLY)
configure_file("${SOURCE}/examples/demo.lst" "${src}/demo.lst" COPYONLY)
configure_file("${DATA}/worked-example/in/prog.lst" "${src}/listings/demo.lst" COPYONLY)
configure_file("${DATA}/elf-monitor/in/monitor.elf" "${src}/monitor.elf" COPYONLY)
function(read_only writable)
  if(writable)
    set(mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ WORLD_READ)
  else()
    set(mode OWNER_READ OWNER_EXECUTE GROUP_READ WORLD_READ)
  endif()
  file(CHMOD_RECURSE "${src}" FILE_PERMISSIONS ${mode} DIRECTORY_PERMISSIONS ${mode})
endfunction()
read_only(OFF)
file(GLOB_RECURSE sources_before LIST_DIRECTORIES true "${src}/*")

# Make runs a listing's copy once for each target that depends on its DB
# file, so copies of one listing to one place run at once: each must succeed
# and leave the whole listing there.
set(copy "${WORK}/copies/demo.lst")
foreach(round RANGE 1 100)
  file(REMOVE_RECURSE "${WORK}/copies")
  set(copies "")
  foreach(at RANGE 1 4)
    list(APPEND copies COMMAND ${CMAKE_COMMAND} "-DIN=${src}/demo.lst" "-DOUT=${copy}"
         -P "${prefix}/lib/cmake/keldra/KeldraCopy.cmake")
  endforeach()
  execute_process(${copies} RESULTS_VARIABLE results ERROR_VARIABLE out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${src}/demo.lst" "${copy}"
                  RESULT_VARIABLE differs)
  file(GLOB left "${WORK}/copies/*")
  if(NOT results STREQUAL "0;0;0;0" OR NOT differs EQUAL 0 OR NOT left STREQUAL copy)
    message(FATAL_ERROR "four copies of one listing at once: ${results}\n${out}\n${left}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}/copies")

# What each conversion gives alone.
set(alone "${WORK}/alone")
file(MAKE_DIRECTORY "${alone}")
configure_file("${SOURCE}/examples/demo.lst" "${alone}/demo.lst" COPYONLY)
configure_file("${DATA}/worked-example/in/prog.lst" "${alone}/prog.lst" COPYONLY)
configure_file("${DATA}/elf-monitor/in/monitor.elf" "${alone}/monitor.elf" COPYONLY)
foreach(args "demo.lst" "prog.lst;demo_u.db;/U" "--elf;monitor.elf;monitor.DB;--end=_VECTORS,BUSERR"
             "--elf;monitor.elf;monitor_u.DB;/U;--end=_VECTORS")
  run(${keldra} -q ${args} WORKING_DIRECTORY "${alone}")
endforeach()
set(outputs demo.DB demo_u.db monitor.DB monitor_u.DB)

function(check_outputs build)
  foreach(output ${outputs})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${build}/${output}"
                            "${alone}/${output}" RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(FATAL_ERROR "${build}/${output} differs from a lone run's")
    endif()
  endforeach()
  file(GLOB left "${build}/*.TMP" "${build}/.*keldra-new" "${build}/*.lst")
  if(left)
    message(FATAL_ERROR "left beside the outputs: ${left}")
  endif()
  file(GLOB_RECURSE sources_after LIST_DIRECTORIES true "${src}/*")
  if(NOT sources_after STREQUAL sources_before)
    message(FATAL_ERROR "the sources changed: ${sources_after}")
  endif()
endfunction()

foreach(generator Ninja "Unix Makefiles")
  string(REPLACE " " "" tag "${generator}")
  set(build "${WORK}/build-${tag}")
  run(${CMAKE_COMMAND} -S "${src}" -B "${build}" -G "${generator}"
      "-DCMAKE_PREFIX_PATH=${prefix}")
  run(${CMAKE_COMMAND} --build "${build}" -j 8)
  check_outputs("${build}")

  # A second build does nothing.
  foreach(output ${outputs})
    file(TIMESTAMP "${build}/${output}" before_${output} "%Y%m%d%H%M%S")
  endforeach()
  run(${CMAKE_COMMAND} -E sleep 1.1)
  run(${CMAKE_COMMAND} --build "${build}" -j 8)
  if(generator STREQUAL "Ninja")
    run(${CMAKE_COMMAND} --build "${build}" -- -n -d explain)
    if(NOT out MATCHES "no work to do")
      message(FATAL_ERROR "a third build would still work:\n${out}")
    endif()
  endif()
  foreach(output ${outputs})
    file(TIMESTAMP "${build}/${output}" after "%Y%m%d%H%M%S")
    if(NOT after STREQUAL before_${output})
      message(FATAL_ERROR "${output} was written again by a build that had nothing to do")
    endif()
  endforeach()

  # A touched listing is converted again, and only its output.
  read_only(ON)
  file(TOUCH "${src}/demo.lst")
  read_only(OFF)
  run(${CMAKE_COMMAND} --build "${build}" -j 8)
  file(TIMESTAMP "${build}/demo.DB" after "%Y%m%d%H%M%S")
  file(TIMESTAMP "${build}/demo_u.db" after_u "%Y%m%d%H%M%S")
  if(after STREQUAL before_demo.DB OR NOT after_u STREQUAL before_demo_u.db)
    message(FATAL_ERROR "the touched listing's output alone must be converted again")
  endif()
  check_outputs("${build}")
  message(STATUS "${generator}: every output whole, nothing left, nothing to do the second time")
endforeach()

# keldra built by the project itself.
set(build "${WORK}/build-subdirectory")
run(${CMAKE_COMMAND} -S "${src}" -B "${build}" -G Ninja "-DKELDRA_SOURCE=${SOURCE}")
run(${CMAKE_COMMAND} --build "${build}" -j 8)
check_outputs("${build}")

# Calls that stop the configuration, each naming what is wrong.
foreach(call "bad;LISTING;demo.lst;BOGUS|unknown argument BOGUS"
             "bad;LISTING|LISTING needs a value"
             "bad|LISTING <file> or ELF <file> is needed"
             "bad;LISTING;demo.lst;ELF;monitor.elf|give LISTING or ELF, not both"
             "bad;LISTING;demo.lst;END;X|END names segments of a linked program"
             "demo_db;LISTING;demo.lst|a target named demo_db exists already")
  string(REPLACE "|" ";" parts "${call}")
  list(GET parts -1 expected)
  list(REMOVE_AT parts -1)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${src}" -B "${WORK}/build-bad" -G Ninja
                          "-DCMAKE_PREFIX_PATH=${prefix}" "-DBAD_CALL=${parts}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(result EQUAL 0 OR NOT out MATCHES "${expected}")
    message(FATAL_ERROR "keldra_add_db(${parts}) did not stop with '${expected}':\n${out}")
  endif()
  file(REMOVE_RECURSE "${WORK}/build-bad")
endforeach()

read_only(ON)
file(REMOVE_RECURSE "${WORK}")
message(STATUS "the package: found, converting, and refusing wrong calls")
