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
configure_file("${DATA}/worked-example/in/prog.lst" "${src}/listings/fw.v1.2.lst" COPYONLY)
configure_file("${DATA}/warnings/in/w.lst" "${src}/listings/warn.lst" COPYONLY)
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
# A name that reads as a glob (fw[1].lst): the copy removes the parts that
# an interrupted copy of its own left, and nothing of another listing's.
file(MAKE_DIRECTORY "${WORK}/copies")
file(WRITE "${WORK}/copies/fw[1].lst.abc.part" "")
file(WRITE "${WORK}/copies/fw[1].lst.abc.part.lock" "")
file(WRITE "${WORK}/copies/fw1.lst.xyz.part" "")
file(WRITE "${WORK}/copies/fw1.lst.xyz.part.lock" "")
run(${CMAKE_COMMAND} "-DIN=${src}/demo.lst" "-DOUT=${WORK}/copies/fw[1].lst"
    -P "${prefix}/lib/cmake/keldra/KeldraCopy.cmake")
file(GLOB left RELATIVE "${WORK}/copies" "${WORK}/copies/*")
list(SORT left)
if(NOT left STREQUAL "fw1.lst.xyz.part;fw1.lst.xyz.part.lock;fw[1].lst")
  message(FATAL_ERROR "a copy of fw[1].lst left or took: ${left}")
endif()
file(REMOVE_RECURSE "${WORK}/copies")

# What each conversion gives alone.
set(alone "${WORK}/alone")
file(MAKE_DIRECTORY "${alone}")
configure_file("${SOURCE}/examples/demo.lst" "${alone}/demo.lst" COPYONLY)
configure_file("${DATA}/worked-example/in/prog.lst" "${alone}/prog.lst" COPYONLY)
configure_file("${DATA}/elf-monitor/in/monitor.elf" "${alone}/monitor.elf" COPYONLY)
configure_file("${DATA}/worked-example/in/prog.lst" "${alone}/fw.v1.2.lst" COPYONLY)
configure_file("${DATA}/warnings/in/w.lst" "${alone}/warn.lst" COPYONLY)
configure_file("${SOURCE}/examples/demo.lst" "${alone}/early.lst" COPYONLY)
configure_file("${SOURCE}/examples/demo.lst" "${alone}/late.lst" COPYONLY)
file(MAKE_DIRECTORY "${alone}/out")
foreach(args "demo.lst" "prog.lst;demo_u.db;/U" "--elf;monitor.elf;monitor.DB;--end=_VECTORS,BUSERR"
             "--elf;monitor.elf;monitor_u.DB;/U;--end=_VECTORS" "fw.v1.2.lst" "demo.lst;out/demo.DB"
             "warn.lst" "early.lst" "late.lst"
             "--elf;monitor.elf;mapped.DB;--map=mapped.map;--end=_VECTORS,BUSERR")
  run(${keldra} -q ${args} WORKING_DIRECTORY "${alone}")
endforeach()
set(outputs demo.DB demo_u.db monitor.DB monitor_u.DB fw.v1.2.DB out/demo.DB warn.DB early.DB
            late.DB mapped.DB)

function(check_outputs build)
  foreach(output ${outputs})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${build}/${output}"
                            "${alone}/${output}" RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      message(FATAL_ERROR "${build}/${output} differs from a lone run's")
    endif()
  endforeach()
  # The map names the files as the build does: all but its first line are
  # a lone run's.
  file(READ "${build}/maps/mapped.map" built_map)
  file(READ "${alone}/mapped.map" alone_map)
  string(REGEX REPLACE "^[^\n]*\n" "" built_map "${built_map}")
  string(REGEX REPLACE "^[^\n]*\n" "" alone_map "${alone_map}")
  if(NOT built_map STREQUAL alone_map)
    message(FATAL_ERROR "${build}/maps/mapped.map is not a lone run's map")
  endif()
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
  # The warnings name the listing of the sources, which an editor opens.
  if(NOT out MATCHES "${src}/listings/warn.lst:3: warning: ")
    message(FATAL_ERROR "the warnings do not name ${src}/listings/warn.lst:\n${out}")
  endif()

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

  # A touched listing is converted again, and only its output; the part
  # file of a copy that was interrupted goes at that copy.
  set(stale "${build}/CMakeFiles/keldra_add_db/demo_db/demo.lst.0123456789ab.part")
  file(WRITE "${stale}" "a copy cut short")
  file(WRITE "${stale}2.part.lock" "")
  read_only(ON)
  file(TOUCH "${src}/demo.lst")
  read_only(OFF)
  run(${CMAKE_COMMAND} --build "${build}" -j 8)
  file(GLOB left "${build}/CMakeFiles/keldra_add_db/demo_db/*.part*")
  if(left)
    message(FATAL_ERROR "the stale part files are still there: ${left}")
  endif()
  file(TIMESTAMP "${build}/demo.DB" after "%Y%m%d%H%M%S")
  file(TIMESTAMP "${build}/demo_u.db" after_u "%Y%m%d%H%M%S")
  if(after STREQUAL before_demo.DB OR NOT after_u STREQUAL before_demo_u.db)
    message(FATAL_ERROR "the touched listing's output alone must be converted again")
  endif()
  check_outputs("${build}")
  message(STATUS "${generator}: every output whole, nothing left, nothing to do the second time")
endforeach()

# A generator of several configurations: each gets its own DB files,
# converted once for it; a clean removes the listings' copies too.
set(build "${WORK}/build-multi")
run(${CMAKE_COMMAND} -S "${src}" -B "${build}" -G "Ninja Multi-Config" "-DCMAKE_PREFIX_PATH=${prefix}")
foreach(config Debug Release)
  run(${CMAKE_COMMAND} --build "${build}" --config ${config})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${build}/${config}/demo.DB"
                          "${alone}/demo.DB" RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0 OR NOT EXISTS "${build}/${config}/image.txt")
    message(FATAL_ERROR "Ninja Multi-Config: ${config}/demo.DB is not a lone run's")
  endif()
endforeach()
file(GLOB_RECURSE copies "${build}/*/keldra_add_db/*.lst")
if(NOT copies)
  message(FATAL_ERROR "Ninja Multi-Config: no copy of a listing to clean")
endif()
run(${CMAKE_COMMAND} --build "${build}" --config Debug --target clean)
file(GLOB_RECURSE copies "${build}/*/keldra_add_db/demo_db/Debug/*.lst")
if(copies OR EXISTS "${build}/Debug/demo.DB" OR NOT EXISTS "${build}/Release/demo.DB")
  message(FATAL_ERROR "a clean of Debug left its copies or took Release's DB file: ${copies}")
endif()
file(REMOVE_RECURSE "${build}")
message(STATUS "Ninja Multi-Config: a DB file for each configuration, its copies cleaned")

# keldra built by the project itself: optimised though the project names
# no build type, and not installed by the project's install.
set(build "${WORK}/build-subdirectory")
run(${CMAKE_COMMAND} -S "${src}" -B "${build}" -G Ninja "-DKELDRA_SOURCE=${SOURCE}")
run(${CMAKE_COMMAND} --build "${build}" -j 8 -v)
if(NOT out MATCHES "-O2[^\n]*keldra\\.cc")
  message(FATAL_ERROR "keldra is not built optimised by add_subdirectory():\n${out}")
endif()
check_outputs("${build}")
# CTest's dashboard targets and BUILD_TESTING stay keldra's own.
run(${CMAKE_COMMAND} --build "${build}" --target help)
file(STRINGS "${build}/CMakeCache.txt" testing REGEX "^BUILD_TESTING:")
if(out MATCHES "Continuous|Nightly|Experimental" OR testing)
  message(FATAL_ERROR "add_subdirectory(keldra) gave the project CTest's dashboard: ${testing}\n${out}")
endif()
run(${CMAKE_COMMAND} --install "${build}" --prefix "${WORK}/parent-prefix")
file(GLOB_RECURSE installed "${WORK}/parent-prefix/*")
if(installed)
  message(FATAL_ERROR "the parent's install installs keldra's files: ${installed}")
endif()

# FATAL_WARNINGS fails the conversion of a listing that warns.
set(build "${WORK}/build-fatal")
run(${CMAKE_COMMAND} -S "${src}" -B "${build}" -G Ninja "-DCMAKE_PREFIX_PATH=${prefix}" -DFATAL=ON)
execute_process(COMMAND ${CMAKE_COMMAND} --build "${build}" --target fatal_db
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0 OR NOT out MATCHES "which --fatal-warnings makes fatal" OR EXISTS "${build}/fatal.DB")
  message(FATAL_ERROR "FATAL_WARNINGS did not fail the conversion:\n${out}")
endif()
file(REMOVE_RECURSE "${build}")

# The C example, cross-built with its toolchain file and converted on its
# program's target, where gcc for m68k is installed.
# Fails unless `db`, which a build wrote, holds what a lone run of the
# installed keldra writes of the program `elf`; `what` names the case.
function(expect_lone_run elf db what)
  get_filename_component(dir "${db}" DIRECTORY)
  run(${keldra} -q --elf "${elf}" "${dir}/alone.DB")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${db}" "${dir}/alone.DB"
                  RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    message(FATAL_ERROR "${what}: ${db} differs from a lone run's")
  endif()
endfunction()

find_program(m68k_gcc m68k-linux-gnu-gcc)
if(m68k_gcc)
  foreach(generator Ninja "Unix Makefiles")
    string(REPLACE " " "" tag "${generator}")
    set(build "${WORK}/build-c-${tag}")
    run(${CMAKE_COMMAND} -S "${SOURCE}/examples/c" -B "${build}" -G "${generator}"
        "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_TOOLCHAIN_FILE=${SOURCE}/examples/c/m68k.cmake")
    run(${CMAKE_COMMAND} --build "${build}" -j 8)
    expect_lone_run("${build}/fw" "${build}/fw.DB" "the C example")
    file(TIMESTAMP "${build}/fw.DB" before "%Y%m%d%H%M%S")
    run(${CMAKE_COMMAND} -E sleep 1.1)
    run(${CMAKE_COMMAND} --build "${build}" -j 8)
    file(TIMESTAMP "${build}/fw.DB" after "%Y%m%d%H%M%S")
    if(NOT after STREQUAL before)
      message(FATAL_ERROR "the C example's fw.DB was written again by a build with nothing to do")
    endif()
    file(REMOVE_RECURSE "${build}")
  endforeach()
  message(STATUS "the C example: cross-built, converted on its target by both generators")

  # ELF $<TARGET_FILE:fw> without DEPENDS: a relink converts again, and the
  # build log names the program, not the expression.
  foreach(generator Ninja "Unix Makefiles")
    string(REPLACE " " "" tag "${generator}")
    set(sources "${WORK}/relink-sources-${tag}")
    set(build "${WORK}/build-relink-${tag}")
    file(COPY "${SOURCE}/examples/c/" DESTINATION "${sources}")
    run(${CMAKE_COMMAND} -S "${SOURCE}/tests/build/relink" -B "${build}" -G "${generator}"
        "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_TOOLCHAIN_FILE=${SOURCE}/examples/c/m68k.cmake"
        "-DSOURCES=${sources}")
    run(${CMAKE_COMMAND} --build "${build}")
    if(out MATCHES "\\$<")
      message(FATAL_ERROR "the build log shows a generator expression:\n${out}")
    endif()
    file(TIMESTAMP "${build}/by_expression.DB" before "%Y%m%d%H%M%S")
    file(TIMESTAMP "${build}/later.DB" later_before "%Y%m%d%H%M%S")
    run(${CMAKE_COMMAND} -E sleep 1.1)
    file(APPEND "${sources}/main.c" "int relinked(void) { return 2; }\n")
    run(${CMAKE_COMMAND} --build "${build}")
    file(TIMESTAMP "${build}/by_expression.DB" after "%Y%m%d%H%M%S")
    file(TIMESTAMP "${build}/later.DB" later_after "%Y%m%d%H%M%S")
    if(after STREQUAL before OR later_after STREQUAL later_before)
      message(FATAL_ERROR "${generator}: a relink of fw or later did not convert it again")
    endif()
    expect_lone_run("${build}/later" "${build}/later.DB" "${generator}")
    expect_lone_run("${build}/fw" "${build}/by_expression.DB" "${generator}")
    file(REMOVE_RECURSE "${build}" "${sources}")
  endforeach()
  message(STATUS "a generator expression's program is converted again after each relink")

  # The C example in a cross project that builds keldra itself with
  # add_subdirectory(): keldra is built for the host, and converts.
  foreach(generator Ninja "Unix Makefiles")
    string(REPLACE " " "" tag "${generator}")
    set(sources "${WORK}/cross-sources-${tag}")
    set(build "${WORK}/build-cross-${tag}")
    file(COPY "${SOURCE}/examples/c/" DESTINATION "${sources}")
    file(READ "${sources}/CMakeLists.txt" project)
    string(REPLACE "find_package(keldra 1.6 REQUIRED)" "add_subdirectory(${SOURCE} keldra)"
           project "${project}")
    file(WRITE "${sources}/CMakeLists.txt" "${project}")
    run(${CMAKE_COMMAND} -S "${sources}" -B "${build}" -G "${generator}"
        "-DCMAKE_TOOLCHAIN_FILE=${sources}/m68k.cmake")
    run(${CMAKE_COMMAND} --build "${build}" -j 8)
    expect_lone_run("${build}/fw" "${build}/fw.DB" "${generator}")
    file(REMOVE_RECURSE "${build}" "${sources}")
  endforeach()
  message(STATUS "a cross project that adds keldra builds it for the host, and converts")

  # The README's commands for the C example, as they stand but for the
  # prefix, from a copy of keldra's tree; and its keldra_DIR for a
  # toolchain file that keeps the host's packages out.
  set(readme_commands "")
  file(STRINGS "${SOURCE}/README.md" readme_lines)
  foreach(line IN LISTS readme_lines)
    if(line MATCHES "^    cmake .*build-fw")
      string(STRIP "${line}" line)
      string(REPLACE "/opt/keldra" "${prefix}" line "${line}")
      list(APPEND readme_commands "${line}")
    endif()
  endforeach()
  list(LENGTH readme_commands count)
  if(NOT count EQUAL 2)
    message(FATAL_ERROR "the README's commands for the C example were not found (${count})")
  endif()
  set(tree "${WORK}/readme-tree")
  file(COPY "${SOURCE}/examples/c" DESTINATION "${tree}/examples")
  foreach(command IN LISTS readme_commands)
    separate_arguments(args UNIX_COMMAND "${command}")
    list(POP_FRONT args)
    execute_process(COMMAND ${CMAKE_COMMAND} ${args} WORKING_DIRECTORY "${tree}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "the README's command failed: ${command}\n${out}")
    endif()
  endforeach()
  if(NOT EXISTS "${tree}/build-fw/fw.DB")
    message(FATAL_ERROR "the README's commands wrote no build-fw/fw.DB")
  endif()
  file(WRITE "${tree}/only.cmake" "include(${tree}/examples/c/m68k.cmake)\n"
             "set(CMAKE_FIND_ROOT_PATH ${tree}/nothing)\n"
             "set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n")
  run(${CMAKE_COMMAND} -S "${tree}/examples/c" -B "${tree}/build-only"
      "-DCMAKE_TOOLCHAIN_FILE=${tree}/only.cmake" "-Dkeldra_DIR=${prefix}/lib/cmake/keldra")
  run(${CMAKE_COMMAND} --build "${tree}/build-only")
  file(REMOVE_RECURSE "${tree}")
  message(STATUS "the README's commands for the C example, and keldra_DIR, as they stand")
elseif(DEFINED ENV{CI})
  message(FATAL_ERROR "gcc-m68k-linux-gnu is needed in CI")
endif()

# Every CMake snippet of the README (its indented blocks that add a
# conversion), each a project of its own, with the installed keldra on the
# PATH for those that run it by name: each builds with both generators.
file(STRINGS "${SOURCE}/README.md" readme)
set(blocks "")
set(block "")
set(in_block OFF)
foreach(line IN LISTS readme)
  if(line MATCHES "^    (.*)$")
    string(APPEND block "${CMAKE_MATCH_1}\n")
    set(in_block ON)
  elseif(in_block AND line STREQUAL "")
    string(APPEND block "\n")
  else()
    if(block MATCHES "add_custom_command\\(|keldra_add_db\\(")
      string(REPLACE ";" "\\;" block "${block}")
      list(APPEND blocks "${block}")
    endif()
    set(block "")
    set(in_block OFF)
  endif()
endforeach()
list(LENGTH blocks count)
if(count LESS 3)
  message(FATAL_ERROR "the README's CMake snippets were not found (${count})")
endif()
set(index 0)
foreach(block IN LISTS blocks)
  math(EXPR index "${index} + 1")
  foreach(generator Ninja "Unix Makefiles")
    string(REPLACE " " "" tag "${generator}")
    set(snippet "${WORK}/snippet-${index}")
    set(build "${snippet}/build-${tag}")
    file(MAKE_DIRECTORY "${build}")
    set(head "cmake_minimum_required(VERSION 3.25)\nproject(snippet NONE)\n")
    if(block MATCHES "keldra_add_db" AND NOT block MATCHES "find_package")
      string(APPEND head "find_package(keldra REQUIRED)\n")
    endif()
    file(WRITE "${snippet}/CMakeLists.txt" "${head}${block}")
    foreach(dir "${snippet}" "${build}")
      configure_file("${SOURCE}/examples/demo.lst" "${dir}/prog.lst" COPYONLY)
      configure_file("${DATA}/elf-monitor/in/monitor.elf" "${dir}/monitor.elf" COPYONLY)
      configure_file("${DATA}/elf-monitor/in/monitor.elf" "${dir}/prog.elf" COPYONLY)
    endforeach()
    set(path "PATH=${prefix}/bin:$ENV{PATH}")
    run(${CMAKE_COMMAND} -E env "${path}" ${CMAKE_COMMAND} -S "${snippet}" -B "${build}"
        -G "${generator}" "-DCMAKE_PREFIX_PATH=${prefix}")
    run(${CMAKE_COMMAND} -E env "${path}" ${CMAKE_COMMAND} --build "${build}")
    file(GLOB made "${build}/*.DB")
    if(NOT made)
      message(FATAL_ERROR "the README's snippet ${index} made no DB file with ${generator}:\n${block}")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${snippet}")
endforeach()
message(STATUS "the README's ${count} CMake snippets: each builds with both generators")

# Calls that stop the configuration, each naming what is wrong.
foreach(call "bad;LISTING;demo.lst;BOGUS|unknown argument BOGUS"
             "bad;LISTING|LISTING needs a value"
             "bad|LISTING <file> or ELF <file> is needed"
             "bad;LISTING;demo.lst;ELF;monitor.elf|give LISTING or ELF, not both"
             "bad;LISTING;demo.lst;END;X|END names segments of a linked program"
             "demo_db;LISTING;demo.lst|a target named demo_db exists already"
             "again;LISTING;listings/demo.lst;OUTPUT;demo.DB|keldra_add_db.demo_db. already"
             "late;ELF;$<TARGET_FILE:x>|known only at build time"
             "typo;ELF;fww|ELF fww names no target")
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
