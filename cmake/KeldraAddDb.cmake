# keldra_add_db(<target> (LISTING <file> | ELF <file or target>) [OUTPUT <file>]
#               [MAP <file>] [SOURCE_DIR <dir>] [UNDERLINE] [END <name>...]
#               [FATAL_WARNINGS] [OPTIONS <option>...] [DEPENDS <file or target>...]
#               [ALL])
#
# Adds a custom command that converts a listing, or with ELF a linked
# program, into a DB file, and the target <target> that builds it (with ALL,
# in every build). ELF takes a file, a generator expression such as
# $<TARGET_FILE:fw>, or the name of an executable target (add_executable()
# of a cross build, made before or after this call, here or in another
# directory: a plain name is the target when one of that name is defined by
# the end of the configuration, else a file), whose file it converts and on
# which it depends. The DB
# file is OUTPUT, by default the input's name with its last extension
# replaced by .DB in the current binary directory (with a generator of
# several configurations, in its folder of each: build/Debug/fw.DB), as
# keldra names it
# (fw.v1.2.lst gives fw.v1.2.DB; a target fw gives fw.DB; a generator
# expression needs OUTPUT, and the file it names is a dependency, as is the
# target of a $<TARGET_FILE:t>); a relative input is an output of the build
# in the current binary directory (one a custom command there makes, or one
# that the sources do not hold), else taken from the current source
# directory, a relative OUTPUT from the current binary directory, as
# add_custom_command takes them, and the OUTPUT's folder is made. UNDERLINE
# is keldra's /U; END names the segments whose next flag says that no
# segment follows (--end=, ELF only); FATAL_WARNINGS fails a conversion
# that warns (--fatal-warnings). MAP writes the segment map (--map=, a
# relative one in the current binary directory), one more output of the
# command; SOURCE_DIR is where a program's relative source paths are taken
# from (--source-dir=, ELF only, a relative one in the current source
# directory); OPTIONS are more of keldra's options, as they stand. DEPENDS adds files or targets the
# conversion waits for: an ELF made in another directory must be named
# there by its target, which make needs. The target's property
# KELDRA_DB_OUTPUT holds the DB file's full path; other targets should
# depend on <target> (add_dependencies()), which both generators build once.
#
# A listing is first copied into the binary directory (keldra opens its
# listing for update and makes its intermediate file beside it), so that a
# read-only source tree converts and nothing is written beside the sources;
# the warnings name the user's listing, not the copy (--input-name=). The
# command runs keldra::keldra, the keldra of this package or of the project
# that builds it.
include_guard(GLOBAL)

# At the end of the configuration: the plain name `name` of ELF is the
# target of that name when one is defined by then (the conversion then
# waits for it), else the file `file`, which must exist or be made by the
# build; `dir` is the source directory of the call.
function(_keldra_add_db_input target name file dir)
  if(TARGET "${name}")
    get_target_property(type "${name}" TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      message(FATAL_ERROR "keldra_add_db(${target}): ELF ${name} is a ${type} target, not an executable")
    endif()
    add_dependencies(${target} "${name}")
    return()
  endif()
  get_source_file_property(generated "${file}" DIRECTORY "${dir}" GENERATED)
  if(NOT generated AND NOT EXISTS "${file}")
    message(FATAL_ERROR "keldra_add_db(${target}): ELF ${name} names no target and no file: "
                        "no add_executable(${name}) by the end of the configuration, and no "
                        "${file}")
  endif()
endfunction()

function(keldra_add_db target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNDERLINE;ALL;FATAL_WARNINGS"
                        "LISTING;ELF;OUTPUT;MAP;SOURCE_DIR" "END;DEPENDS;OPTIONS")
  set(where "keldra_add_db(${target})")
  if(target STREQUAL ""
     OR target MATCHES
        "^(LISTING|ELF|OUTPUT|MAP|SOURCE_DIR|OPTIONS|UNDERLINE|END|ALL|FATAL_WARNINGS|DEPENDS)$")
    message(FATAL_ERROR "keldra_add_db: the first argument is the target's name, not ${target}")
  endif()
  if(arg_UNPARSED_ARGUMENTS)
    list(GET arg_UNPARSED_ARGUMENTS 0 unknown)
    message(FATAL_ERROR "${where}: unknown argument ${unknown}")
  endif()
  foreach(keyword IN LISTS arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${where}: ${keyword} needs a value")
  endforeach()
  if(TARGET ${target})
    message(FATAL_ERROR "${where}: a target named ${target} exists already")
  endif()
  if(DEFINED arg_LISTING AND DEFINED arg_ELF)
    message(FATAL_ERROR "${where}: give LISTING or ELF, not both")
  endif()
  if(NOT DEFINED arg_LISTING AND NOT DEFINED arg_ELF)
    message(FATAL_ERROR "${where}: LISTING <file> or ELF <file> is needed")
  endif()
  if(arg_END AND NOT DEFINED arg_ELF)
    message(FATAL_ERROR "${where}: END names segments of a linked program: it needs ELF")
  endif()
  if(DEFINED arg_SOURCE_DIR AND NOT DEFINED arg_ELF)
    message(FATAL_ERROR "${where}: SOURCE_DIR is where a linked program's sources are: it needs ELF")
  endif()
  if(NOT TARGET keldra::keldra)
    message(FATAL_ERROR "${where}: there is no keldra::keldra (find_package(keldra) first)")
  endif()

  # The input: a file, a generator expression, or an executable target.
  set(depends "")
  set(made_by "")
  set(byproducts "")
  if(DEFINED arg_LISTING)
    set(input "${arg_LISTING}")
  else()
    set(input "${arg_ELF}")
  endif()
  # A plain name (no folder, no extension) may be a target defined later,
  # or in another directory: a target of that name by the end of the
  # configuration wins, else it is the file.
  set(later_target "")
  if(DEFINED arg_ELF AND NOT TARGET "${arg_ELF}" AND NOT arg_ELF MATCHES "[/.$<>]")
    set(later_target "${arg_ELF}")
  endif()
  if(DEFINED arg_ELF AND TARGET "${arg_ELF}")
    get_target_property(type "${arg_ELF}" TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      message(FATAL_ERROR "${where}: ELF ${arg_ELF} is a ${type} target, not an executable")
    endif()
    set(stem "${arg_ELF}")
    set(input "$<TARGET_FILE:${arg_ELF}>")
    list(APPEND depends "${arg_ELF}")
  elseif(later_target)
    set(stem "${arg_ELF}")
    set(file "${CMAKE_CURRENT_SOURCE_DIR}/${arg_ELF}")
    get_source_file_property(generated "${CMAKE_CURRENT_BINARY_DIR}/${arg_ELF}" GENERATED)
    if(generated OR NOT EXISTS "${file}")
      set(file "${CMAKE_CURRENT_BINARY_DIR}/${arg_ELF}")
    endif()
    # $<IF> of CMake 3.25 evaluates both its branches: the target's file is
    # asked for only inside a condition that holds.
    set(exists "$<TARGET_EXISTS:${arg_ELF}>")
    set(input "$<IF:${exists},$<${exists}:$<TARGET_FILE:${arg_ELF}>>,${file}>")
    list(APPEND depends "$<IF:${exists},${arg_ELF},${file}>")
    # A deferred call reads its variables when it runs: the values go in as
    # they are now, bracketed.
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL \
      _keldra_add_db_input [[${target}]] [[${arg_ELF}]] [[${file}]] \
      [[${CMAKE_CURRENT_SOURCE_DIR}]])")
  elseif(input MATCHES "\\$<")
    if(NOT DEFINED arg_OUTPUT)
      message(FATAL_ERROR "${where}: ${input} is known only at build time: name the OUTPUT")
    endif()
    # A generator expression names a file that the build makes: the file
    # is a dependency of the command, and the target that $<TARGET_FILE:t>
    # (or another of its kind) names is one of this target, so that a
    # relink converts again without a DEPENDS of the user's.
    list(APPEND depends "${input}")
    string(REGEX MATCHALL "\\$<TARGET_[A-Z_]*FILE[A-Z_]*:[^>]+>" references "${input}")
    set(made_by "")
    foreach(reference IN LISTS references)
      string(REGEX REPLACE "^\\$<TARGET_[A-Z_]*FILE[A-Z_]*:([^>]+)>$" "\\1" made "${reference}")
      list(APPEND made_by "${made}")
    endforeach()
    list(REMOVE_DUPLICATES made_by)
  else()
    # A relative input is looked for where add_custom_command looks: an
    # output of the build (of a custom command in this directory, or one
    # that is in no source folder and so is to be made), then the sources.
    set(base "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT IS_ABSOLUTE "${input}")
      set(built "${CMAKE_CURRENT_BINARY_DIR}/${input}")
      get_source_file_property(generated "${built}" GENERATED)
      if(generated OR NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${input}")
        set(base "${CMAKE_CURRENT_BINARY_DIR}")
      endif()
    endif()
    get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${base}")
    # keldra drops the last extension only: fw.v1.2.lst gives fw.v1.2.DB.
    get_filename_component(stem "${input}" NAME_WLE)
    list(APPEND depends "${input}")
  endif()
  # A generator of several configurations builds each into a folder of its
  # own, as it does the programs: so does the DB file of each.
  get_property(multi GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(config "")
  if(multi)
    set(config "/$<CONFIG>")
  endif()
  if(DEFINED arg_OUTPUT)
    get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    set(output "${CMAKE_CURRENT_BINARY_DIR}${config}/${stem}.DB")
  endif()
  # One DB file, one command: CMake's own message for a second rule says
  # nothing of where the first came from.
  get_property(made GLOBAL PROPERTY KELDRA_ADD_DB_OUTPUTS)
  list(FIND made "${output}" at)
  if(at GREATER -1)
    get_property(by GLOBAL PROPERTY "KELDRA_ADD_DB_BY:${output}")
    message(FATAL_ERROR "${where}: ${output} is the output of keldra_add_db(${by}) already")
  endif()
  set_property(GLOBAL APPEND PROPERTY KELDRA_ADD_DB_OUTPUTS "${output}")
  set_property(GLOBAL PROPERTY "KELDRA_ADD_DB_BY:${output}" "${target}")

  set(options -q)
  if(arg_FATAL_WARNINGS)
    list(APPEND options --fatal-warnings)
  endif()
  # MAP: the segment map beside the DB file, one more output of the command.
  set(map_output "")
  if(DEFINED arg_MAP)
    get_filename_component(map_output "${arg_MAP}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
    list(APPEND options "--map=${map_output}")
  endif()
  if(DEFINED arg_SOURCE_DIR)
    get_filename_component(source_dir "${arg_SOURCE_DIR}" ABSOLUTE
                           BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND options "--source-dir=${source_dir}")
  endif()
  list(APPEND options ${arg_OPTIONS})
  set(after "")
  if(arg_UNDERLINE)
    set(after /U)
  endif()
  # The Makefile generator makes no folder for a custom command's output.
  get_filename_component(outdir "${output}" DIRECTORY)
  set(commands COMMAND "${CMAKE_COMMAND}" -E make_directory "${outdir}")
  if(map_output)
    get_filename_component(mapdir "${map_output}" DIRECTORY)
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E make_directory "${mapdir}")
  endif()
  if(DEFINED arg_LISTING)
    # The copy, its intermediate file with it, in a folder of this target's.
    get_filename_component(name "${input}" NAME)
    set(copy "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/keldra_add_db/${target}${config}/${name}")
    # A clean removes the copy too.
    set(byproducts BYPRODUCTS "${copy}")
    list(APPEND commands
         COMMAND "${CMAKE_COMMAND}" "-DIN=${input}" "-DOUT=${copy}"
                 -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KeldraCopy.cmake"
         COMMAND keldra::keldra ${options} "--input-name=${input}" -- "${copy}" "${output}"
                 ${after})
    set(what "listing")
    get_filename_component(shown "${input}" NAME)
  else()
    list(JOIN arg_END "," ends)
    if(ends)
      list(APPEND options "--end=${ends}")
    endif()
    list(APPEND commands COMMAND keldra::keldra ${options} --elf -- "${input}" "${output}" ${after})
    set(what "program")
    if(DEFINED stem)
      set(shown "${stem}")
    elseif(made_by)
      # CMake 3.25 shows a generator expression in a COMMENT as it stands.
      list(JOIN made_by ", " shown)
    else()
      set(shown "that the build makes")
    endif()
  endif()
  add_custom_command(OUTPUT "${output}" ${map_output} ${byproducts} ${commands}
                     DEPENDS ${depends} ${arg_DEPENDS} keldra::keldra
                     COMMENT "Converting the ${what} ${shown} into DB statements"
                     VERBATIM)
  if(arg_ALL)
    add_custom_target(${target} ALL DEPENDS "${output}")
  else()
    add_custom_target(${target} DEPENDS "${output}")
  endif()
  # Targets named in DEPENDS are built first by either generator, wherever
  # they are defined.
  # A name without a folder or an extension is a target, wherever and
  # whenever it is defined; anything else is a file.
  foreach(dependency IN LISTS arg_DEPENDS)
    if(TARGET "${dependency}" OR NOT dependency MATCHES "[/.$]")
      add_dependencies(${target} "${dependency}")
    endif()
  endforeach()
  if(DEFINED arg_ELF AND TARGET "${arg_ELF}")
    add_dependencies(${target} "${arg_ELF}")
  endif()
  foreach(made IN LISTS made_by)
    add_dependencies(${target} "${made}")
  endforeach()
  # In a cross project keldra is built for the host first.
  if(TARGET keldra_host)
    add_dependencies(${target} keldra_host)
  endif()
  set_target_properties(${target} PROPERTIES KELDRA_DB_OUTPUT "${output}")
endfunction()
