# Checks that keldra (KELDRA) needs no C++ runtime library: it uses the
# standard library's headers only, and the shared library alone would add a
# megabyte and a half to every run's resident memory (its buffers take three).
# OBJDUMP is binutils' objdump.
execute_process(COMMAND ${OBJDUMP} -p ${KELDRA} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${KELDRA} failed")
endif()
if(headers MATCHES "NEEDED +libstdc\\+\\+")
  message(FATAL_ERROR "keldra needs libstdc++: something brought in the C++ runtime "
                      "(operator new, an exception, a stream)")
endif()
message(STATUS "keldra needs no C++ runtime library")
