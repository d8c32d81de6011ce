# Installs BUILD into a new folder, and fails unless that holds just what a host needs.
set(prefix "${BUILD}/scratch/install")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
  COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
if(NOT installed STREQUAL "bin/vqj2534c.dll;include/iso11898.h")
  message(FATAL_ERROR "Installed: ${installed}")
endif()
