# keldra_add_db(<target> (LISTING <file> | ELF <file>) [OUTPUT <file>]
#               [UNDERLINE] [END <name>...] [ALL])
#
# Adds a custom command that converts a listing, or with ELF a linked
# program, into a DB file, and the target <target> that builds it (with ALL,
# in every build). The DB file is OUTPUT, by default the input's name with
# the extension .DB in the current binary directory; a relative input is
# taken from the current source directory, a relative OUTPUT from the
# current binary directory, as add_custom_command takes them. UNDERLINE is
# keldra's /U; END names the segments whose next flag says that no segment
# follows (--end=, ELF only). The target's property KELDRA_DB_OUTPUT holds
# the DB file's full path, for other targets' DEPENDS.
#
# A listing is first copied into the binary directory (keldra opens its
# listing for update and makes its intermediate file beside it), so that a
# read-only source tree converts and nothing is written beside the sources.
# The command runs keldra::keldra, the keldra of this package or of the
# project that builds it.
include_guard(GLOBAL)

function(keldra_add_db target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "UNDERLINE;ALL" "LISTING;ELF;OUTPUT" "END")
  set(where "keldra_add_db(${target})")
  if(target STREQUAL "" OR target MATCHES "^(LISTING|ELF|OUTPUT|UNDERLINE|END|ALL)$")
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
  if(NOT TARGET keldra::keldra)
    message(FATAL_ERROR "${where}: there is no keldra::keldra (find_package(keldra) first)")
  endif()

  if(DEFINED arg_LISTING)
    set(input "${arg_LISTING}")
  else()
    set(input "${arg_ELF}")
  endif()
  get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(stem "${input}" NAME_WE)
  if(DEFINED arg_OUTPUT)
    get_filename_component(output "${arg_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${stem}.DB")
  endif()

  set(options -q)
  set(after "")
  if(arg_UNDERLINE)
    set(after /U)
  endif()
  if(DEFINED arg_LISTING)
    # The copy, its intermediate file with it, in a folder of this target's.
    get_filename_component(name "${input}" NAME)
    set(copy "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/keldra_add_db/${target}/${name}")
    set(commands
        COMMAND "${CMAKE_COMMAND}" "-DIN=${input}" "-DOUT=${copy}"
                -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KeldraCopy.cmake"
        COMMAND keldra::keldra ${options} -- "${copy}" "${output}" ${after})
    set(what "listing")
  else()
    list(JOIN arg_END "," ends)
    if(ends)
      list(APPEND options "--end=${ends}")
    endif()
    set(commands COMMAND keldra::keldra ${options} --elf -- "${input}" "${output}" ${after})
    set(what "program")
  endif()
  get_filename_component(shown "${input}" NAME)
  add_custom_command(OUTPUT "${output}" ${commands}
                     DEPENDS "${input}" keldra::keldra
                     COMMENT "Converting the ${what} ${shown} into DB statements"
                     VERBATIM)
  if(arg_ALL)
    add_custom_target(${target} ALL DEPENDS "${output}")
  else()
    add_custom_target(${target} DEPENDS "${output}")
  endif()
  set_target_properties(${target} PROPERTIES KELDRA_DB_OUTPUT "${output}")
endfunction()
