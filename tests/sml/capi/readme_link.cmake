# Builds and runs a C99 program against libqvsml.a with the very link commands
# README.md gives an outside C program (each `gcc prog.o libqvsml.a ...` and
# `g++ prog.o libqvsml.a ...` in backticks), so the README's line stays true.
# Run as a test: cmake -DREADME=... -DCC=... -DCXX=... -DSOURCE=... -DINCLUDE=...
#   -DARCHIVE=... -DWORK=... "-DSANITIZE=flag ..." -P readme_link.cmake
# SANITIZE holds the build's sanitizer link flags, which an instrumented archive
# needs and an outside program linking the released one does not; nothing else
# is added to the README's words.

foreach(var README CC CXX SOURCE INCLUDE ARCHIVE WORK)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "readme_link.cmake: ${var} is not set")
  endif()
endforeach()

separate_arguments(SANITIZE UNIX_COMMAND "${SANITIZE}")

file(READ "${README}" text)
string(REGEX MATCHALL "`(gcc|g\\+\\+) prog\\.o libqvsml\\.a[^`]*`" commands "${text}")
set(gccForm FALSE)
foreach(command ${commands})
  if(command MATCHES "^`gcc ")
    set(gccForm TRUE)
  endif()
endforeach()
if(NOT gccForm)
  message(FATAL_ERROR "README.md gives no link line `gcc prog.o libqvsml.a ...` for an outside C program")
endif()

file(MAKE_DIRECTORY "${WORK}")
set(object "${WORK}/prog.o")
execute_process(COMMAND "${CC}" -std=c99 -pedantic -Werror -I "${INCLUDE}" -c "${SOURCE}" -o "${object}"
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "compiling ${SOURCE} as C99 failed:\n${errors}")
endif()

set(index 0)
foreach(command ${commands})
  string(REGEX REPLACE "^`(.*)`$" "\\1" command "${command}")
  separate_arguments(words UNIX_COMMAND "${command}")
  list(POP_FRONT words driver)
  if(driver STREQUAL "gcc")
    set(driver "${CC}")
  else()
    set(driver "${CXX}")
  endif()
  list(TRANSFORM words REPLACE "^prog\\.o$" "${object}")
  list(TRANSFORM words REPLACE "^libqvsml\\.a$" "${ARCHIVE}")
  math(EXPR index "${index} + 1")
  set(program "${WORK}/prog${index}")
  execute_process(COMMAND "${driver}" ${words} ${SANITIZE} -o "${program}"
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    string(SUBSTRING "${errors}" 0 4000 errors)
    message(FATAL_ERROR "README's link line `${command}` failed:\n${errors}")
  endif()
  execute_process(COMMAND "${program}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the program linked by `${command}` ended with ${result}:\n${output}${errors}")
  endif()
  message(STATUS "linked and ran: ${command}")
endforeach()
