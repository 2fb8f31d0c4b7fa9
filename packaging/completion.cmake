# Writes the completion script that the built program prints for one shell.
# Usage: cmake -DPROGRAM=<dynamicdns> -DSHELL=<bash|zsh|fish> -DOUT=<file> -P completion.cmake
#
# Every run of the program begins its standard output with the start-up line (an empty line);
# it is not part of the script, and a zsh script must begin with its #compdef line.
execute_process(
  COMMAND "${PROGRAM}" completion "${SHELL}"
  OUTPUT_VARIABLE script
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} completion ${SHELL} failed (${status}): ${errors}")
endif()
string(REGEX REPLACE "^\n" "" script "${script}")
file(WRITE "${OUT}" "${script}")
