# The layers' walls, checked on every test run: the pure platform, the
# field editor and the installer (all but main.cpp) neither include the
# terminal library nor the operating system's headers, nor read errno.
# Only system/ talks to the machine.
#   cmake -DSOURCE_DIR=<repository> -P check_walls.cmake
set(pure_globs
  "${SOURCE_DIR}/platform/*.h" "${SOURCE_DIR}/platform/*.cpp"
  "${SOURCE_DIR}/field_editor/*.h" "${SOURCE_DIR}/field_editor/*.cpp"
  "${SOURCE_DIR}/installer/*.h" "${SOURCE_DIR}/installer/*.cpp")
file(GLOB pure_sources ${pure_globs})
list(FILTER pure_sources EXCLUDE REGEX "/installer/main\\.cpp$")

set(forbidden
  "#include <n?curses"
  "#include <term\\.h>"
  "#include <termios\\.h>"
  "#include <unistd\\.h>"
  "#include <fcntl\\.h>"
  "#include <poll\\.h>"
  "#include <pty\\.h>"
  "#include <langinfo\\.h>"
  "#include <signal\\.h>"
  "#include <csignal>"
  "#include <sys/"
  "#include \"system/")
set(faults "")
foreach(source IN LISTS pure_sources)
  file(STRINGS "${source}" lines)
  foreach(line IN LISTS lines)
    foreach(pattern IN LISTS forbidden)
      if(line MATCHES "^[ \t]*${pattern}")
        string(APPEND faults "${source}: ${line}\n")
      endif()
    endforeach()
    # errno's values are known in one place, the error-number table.
    string(REGEX REPLACE "//.*$" "" code "${line}")
    if(code MATCHES "(^|[^A-Za-z_])errno([^A-Za-z_]|$)" AND NOT source MATCHES "error_numbers\\.cpp$")
      string(APPEND faults "${source}: ${line}\n")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "Calls past the layers' walls:\n${faults}")
endif()
list(LENGTH pure_sources count)
message(STATUS "walls hold in ${count} sources")
