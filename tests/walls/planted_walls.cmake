# The walls test must fail on the planted tree (see planted/README), and
# name every planted fault.
#   cmake -DCXX=<compiler> -DWORK_DIR=<scratch> -P planted_walls.cmake
cmake_minimum_required(VERSION 3.22)
set(planted "${CMAKE_CURRENT_LIST_DIR}/planted")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The compilations a build of the planted tree would run, as CMake lists them.
file(GLOB_RECURSE sources RELATIVE "${planted}" "${planted}/*.cpp")
set(database "[]")
set(i 0)
foreach(source IN LISTS sources)
  set(entry "{}")
  string(JSON entry SET "${entry}" directory "\"${WORK_DIR}\"")
  string(JSON entry SET "${entry}" command
         "\"${CXX} -I${planted} -std=c++20 -o ${source}.o -c ${planted}/${source}\"")
  string(JSON entry SET "${entry}" file "\"${planted}/${source}\"")
  string(JSON database SET "${database}" ${i} "${entry}")
  math(EXPR i "${i} + 1")
endforeach()
file(WRITE "${WORK_DIR}/compile_commands.json" "${database}")

execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${planted}
          -DCOMPILE_COMMANDS=${WORK_DIR}/compile_commands.json
          -P ${CMAKE_CURRENT_LIST_DIR}/check_walls.cmake
  RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
# The report wraps long lines; judge it as one line of words.
string(REGEX REPLACE "[ \n]+" " " said "${said}")
if(NOT failed)
  message(FATAL_ERROR "the walls test passed the planted tree:\n${said}")
endif()

set(expected
  "platform/screen.cpp: reaches installer/record_rules.h through platform/screen.h"
  "platform/screen.cpp: reaches field_editor/field_request.h through installer/record_rules.h"
  "platform/screen.cpp: <dirent.h> is not for platform/"
  "platform/screen.cpp: <getopt.h> is not for platform/"
  "platform/screen.h: reaches installer/record_rules.h, which platform/ may not see"
  "system/terminal.cpp: reaches installer/record_rules.h through platform/screen.h"
  "protocol/key_decoder.cpp: reaches system/terminal.h, which protocol/ may not see"
  "protocol/key_decoder.cpp: <termios.h> is not for protocol/"
  "field_editor/field_request.h: reaches protocol/key_decoder.h, which field_editor/ may not see"
  "platform/screen.cpp: reaches protocol/key_decoder.h through field_editor/field_request.h"
  "field_editor/field_request.cpp: <cerrno> is not for field_editor/"
  "field_editor/field_request.cpp: reads errno"
  "installer/main.cpp: <unistd.h> is not for wiring/"
  "installer/main.cpp: <cerrno> is not for wiring/"
  "installer/main.cpp: reads errno")
set(missed "")
foreach(fault IN LISTS expected)
  string(FIND "${said}" "${fault}" at)
  if(at EQUAL -1)
    string(APPEND missed "  ${fault}\n")
  endif()
endforeach()
# What may be included must not be reported.
foreach(allowed "installer/main.cpp: reaches" "<string>" "system/terminal.cpp: <unistd.h>"
        "system/terminal.cpp: reaches protocol/")
  string(FIND "${said}" "${allowed}" at)
  if(NOT at EQUAL -1)
    string(APPEND missed "  reported what is allowed: ${allowed}\n")
  endif()
endforeach()
if(missed)
  message(FATAL_ERROR "the walls test missed planted faults:\n${missed}It said: ${said}")
endif()
message(STATUS "the walls test names every fault planted in ${i} sources")
