# Renders the manual page with every groff warning turned on; any warning,
# or a failure, fails the test.
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
                RESULT_VARIABLE result ERROR_VARIABLE warnings OUTPUT_QUIET)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff: ${result}\n${warnings}")
endif()

# The page as man shows it: every message of keldra's stands at the start
# of its line, as a paragraph's tag, not run into the paragraph before it
# (a missing .TP renders without a warning).
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "groff -Tascii: ${result}")
endif()
string(REGEX MATCHALL "[^\n]*Can not " messages "${text}")
foreach(message IN LISTS messages)
  if(NOT message STREQUAL "       Can not ")
    message(FATAL_ERROR "a message runs into the text before it: ${message}")
  endif()
endforeach()

# Every option --help lists (its lines "      --name=VALUE  what it does")
# has a paragraph of its own in OPTIONS, tagged with its name; "--" is told
# in the text.
execute_process(COMMAND ${KELDRA} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "keldra --help: ${result}")
endif()
string(REGEX MATCH "\nOPTIONS\n.*\nFILES\n" options "${text}")
string(REGEX MATCHALL "\n      (-[a-zA-Z], )?--[a-z-]*" listed "${help}")
set(missing "")
foreach(entry IN LISTS listed)
  string(REGEX REPLACE ".*(--[a-z-]*)$" "\\1" name "${entry}")
  if(name STREQUAL "--")
    string(REGEX MATCH "[ (]--[ ,.)]" at "${options}")
  else()
    string(REGEX MATCH "\n       ([^\n]*, )?${name}[=, \n]" at "${options}")
  endif()
  if(at STREQUAL "" OR at STREQUAL "-1")
    string(APPEND missing " ${name}")
  endif()
endforeach()
list(LENGTH listed count)
if(count LESS 10 OR NOT missing STREQUAL "")
  message(FATAL_ERROR "the manual's OPTIONS tell no paragraph of (${count} options listed):${missing}")
endif()
