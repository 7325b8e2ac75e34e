# The layers' walls, as the compiler sees them. Every source and header of
# platform/, protocol/, system/, field_editor/ and installer/ is preprocessed
# with the flags the build gives it (compile_commands.json), and the include
# tree the compiler prints (-H) is judged:
# - every file of the repository a source reaches, directly or through other
#   headers, lies in a folder its layer may see;
# - every header from outside the repository that a file of a pure layer
#   names itself is on that layer's allow-list;
# - errno is read in one place only, the error-number table.
# Files are judged by their folder, so a new file needs no entry here.
#   cmake -DSOURCE_DIR=<repository> -DCOMPILE_COMMANDS=<build>/compile_commands.json
#         -P check_walls.cmake
cmake_minimum_required(VERSION 3.22)

# What each layer may see of the repository. installer/main.cpp, the wiring,
# is the one file that sees system/ beside the installer: it makes the
# machine's parts and hands them down (the terminal's protocol/ comes with
# system/'s headers).
set(sees_platform platform)
set(sees_protocol platform protocol)
set(sees_system platform protocol system)
set(sees_field_editor platform field_editor)
set(sees_installer platform field_editor installer)
set(sees_wiring platform protocol system field_editor installer)
set(layers platform protocol system field_editor installer)
set(judged_layers ${layers} wiring)

# Headers from outside the repository that a pure layer may name: the C++
# library's language support, containers, texts, algorithms and time
# arithmetic, none of which reaches the terminal, a file or a signal.
set(pure_headers
  algorithm array bit cassert cctype charconv chrono compare concepts cstddef cstdint
  cstring deque exception functional initializer_list iterator limits map memory new
  numeric optional ranges set span stdexcept string string_view tuple type_traits
  utility variant vector)
# The error-number table turns the system's reasons (errno values) into the
# program's numbers.
set(allowed_platform ${pure_headers} cerrno)
set(allowed_protocol ${pure_headers})
set(allowed_field_editor ${pure_headers})
# The command line's parser (getopt_long reads argv and calls nothing of the
# system); the settings' \xNN escapes are formatted with snprintf.
set(allowed_installer ${pure_headers} getopt.h cstdio)
# The wiring names the machine only through system/'s headers.
set(allowed_wiring ${pure_headers})
# system/ is the machine: it may name any header of it.

if(NOT SOURCE_DIR OR NOT COMPILE_COMMANDS)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=... -DCOMPILE_COMMANDS=... -P check_walls.cmake")
endif()
# The repository as the build names it, and with its links resolved.
cmake_path(SET top_given NORMALIZE "${SOURCE_DIR}")
string(REGEX REPLACE "/$" "" top_given "${top_given}")
file(REAL_PATH "${SOURCE_DIR}" top)
file(READ "${COMPILE_COMMANDS}" database)

# The layer of a file by its folder: platform, protocol, system,
# field_editor, installer, wiring (installer/main.cpp), elsewhere (the rest of the
# repository: tests, the build tree) or outside (not in the repository).
function(layer_of file out)
  cmake_path(NORMAL_PATH file)
  set(relative "")
  foreach(prefix "${top}/" "${top_given}/")
    string(FIND "${file}" "${prefix}" at)
    if(at EQUAL 0)
      string(LENGTH "${prefix}" prefix_length)
      string(SUBSTRING "${file}" ${prefix_length} -1 relative)
      break()
    endif()
  endforeach()
  if(relative STREQUAL "")
    set(${out} outside PARENT_SCOPE)
    return()
  endif()
  if(relative STREQUAL "installer/main.cpp")
    set(${out} wiring PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[^/]+/" folder "${relative}")
  string(REGEX REPLACE "/$" "" folder "${folder}")
  if(folder IN_LIST layers)
    set(${out} ${folder} PARENT_SCOPE)
  else()
    set(${out} elsewhere PARENT_SCOPE)
  endif()
endfunction()

# The arguments of one compilation, rewritten to print the include tree of
# `file` instead of compiling it; the depfile flags go, so the build's own
# dependency lists stay as the build wrote them, and so does -Werror: a
# header preprocessed as the main file warns of its own #pragma once.
function(tree_command entry file out)
  string(JSON arguments ERROR_VARIABLE no_arguments GET "${entry}" arguments)
  if(no_arguments)
    string(JSON command GET "${entry}" command)
    separate_arguments(argv UNIX_COMMAND "${command}")
  else()
    string(JSON count LENGTH "${entry}" arguments)
    math(EXPR last "${count} - 1")
    set(argv "")
    foreach(i RANGE ${last})
      string(JSON argument GET "${entry}" arguments ${i})
      list(APPEND argv "${argument}")
    endforeach()
  endif()
  string(JSON source GET "${entry}" file)
  set(kept "")
  set(skip_next FALSE)
  foreach(argument IN LISTS argv)
    if(skip_next)
      set(skip_next FALSE)
    elseif(argument MATCHES "^-(o|MT|MF|MQ)$")
      set(skip_next TRUE)
    elseif(argument MATCHES "^-(c|MD|MMD|Werror)$" OR argument STREQUAL source)
    else()
      list(APPEND kept "${argument}")
    endif()
  endforeach()
  if(file MATCHES "\\.h$")
    list(APPEND kept -x c++-header)
  endif()
  list(APPEND kept -E -H -o /dev/null "${file}")
  set(${out} "${kept}" PARENT_SCOPE)
endfunction()

# The compiler's own search list for <...>, to name a header as it is written.
function(system_directories compiler out)
  execute_process(COMMAND ${compiler} -x c++ -E -v -o /dev/null /dev/null
                  ERROR_VARIABLE said OUTPUT_QUIET RESULT_VARIABLE failed)
  string(REGEX MATCH "#include <\\.\\.\\.> search starts here:\n(.*)End of search list" _ "${said}")
  string(REGEX REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
  set(directories "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" directory)
    if(directory)
      cmake_path(NORMAL_PATH directory)
      string(REGEX REPLACE "/$" "" directory "${directory}")
      list(APPEND directories "${directory}")
    endif()
  endforeach()
  set(${out} "${directories}" PARENT_SCOPE)
endfunction()

function(header_name path directories out)
  foreach(directory IN LISTS directories)
    string(FIND "${path}" "${directory}/" at)
    if(at EQUAL 0)
      string(LENGTH "${directory}/" length)
      string(SUBSTRING "${path}" ${length} -1 name)
      set(${out} "${name}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# A file as the report names it: from the repository's top when inside it.
function(shown path out)
  layer_of("${path}" where)
  if(where STREQUAL "outside")
    set(${out} "${path}" PARENT_SCOPE)
  else()
    file(RELATIVE_PATH relative "${top}" "${path}")
    if(relative MATCHES "^\\.\\./")
      file(RELATIVE_PATH relative "${top_given}" "${path}")
    endif()
    set(${out} "${relative}" PARENT_SCOPE)
  endif()
endfunction()

set(faults "")
# Judges the include tree of one file against its layer.
function(judge file layer command directories)
  execute_process(COMMAND ${command} ERROR_VARIABLE tree OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    shown("${file}" who)
    string(APPEND faults "${who}: the compiler could not preprocess it:\n${tree}\n")
    set(faults "${faults}" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "\n" ";" lines "${tree}")
  # includer_<depth>: the file that opened the headers of the next depth.
  set(includer_0 "${file}")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(\\.+) (.+)$")
      continue()
    endif()
    string(LENGTH "${CMAKE_MATCH_1}" depth)
    set(path "${CMAKE_MATCH_2}")
    cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${top}" NORMALIZE)
    math(EXPR up "${depth} - 1")
    set(includer "${includer_${up}}")
    set(includer_${depth} "${path}")
    layer_of("${path}" reached)
    layer_of("${includer}" naming)
    if(reached STREQUAL "outside")
      # Named by a file of a pure layer: it must be on that layer's list.
      if(DEFINED allowed_${naming})
        header_name("${path}" "${directories}" name)
        if(NOT name IN_LIST allowed_${naming})
          shown("${includer}" who)
          string(APPEND faults "${who}: <${name}> is not for ${naming}/\n")
        endif()
      endif()
    elseif(NOT reached IN_LIST sees_${layer})
      shown("${file}" who)
      shown("${path}" what)
      string(APPEND faults "${who}: reaches ${what}")
      if(NOT includer STREQUAL file)
        shown("${includer}" through)
        string(APPEND faults " through ${through}")
      endif()
      string(APPEND faults ", which ${layer}/ may not see\n")
    endif()
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

# Sources, from the compilations the build runs; each folder's flags serve
# its headers too.
string(JSON entries LENGTH "${database}")
math(EXPR last_entry "${entries} - 1")
set(sources 0)
set(directories "")
foreach(i RANGE ${last_entry})
  string(JSON entry GET "${database}" ${i})
  string(JSON source GET "${entry}" file)
  file(REAL_PATH "${source}" source)
  layer_of("${source}" layer)
  if(NOT layer IN_LIST judged_layers)
    continue()
  endif()
  tree_command("${entry}" "${source}" command)
  if(NOT directories)
    list(GET command 0 compiler)
    system_directories("${compiler}" directories)
  endif()
  judge("${source}" ${layer} "${command}" "${directories}")
  math(EXPR sources "${sources} + 1")
  if(NOT DEFINED entry_of_${layer})
    set(entry_of_${layer} "${entry}")
  endif()
endforeach()

# Headers on their own, so one that no source includes yet is judged too.
set(headers 0)
foreach(layer IN LISTS layers)
  if(NOT DEFINED entry_of_${layer})
    continue()
  endif()
  file(GLOB_RECURSE layer_headers "${top}/${layer}/*.h")
  foreach(header IN LISTS layer_headers)
    tree_command("${entry_of_${layer}}" "${header}" command)
    judge("${header}" ${layer} "${command}" "${directories}")
    math(EXPR headers "${headers} + 1")
  endforeach()
endforeach()

# errno's values are known in one place, the error-number table.
foreach(layer platform protocol field_editor installer)
  file(GLOB_RECURSE layer_files "${top}/${layer}/*.h" "${top}/${layer}/*.cpp")
  foreach(source IN LISTS layer_files)
    if(source MATCHES "/platform/error_numbers\\.cpp$")
      continue()
    endif()
    file(STRINGS "${source}" lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "//.*$" "" code "${line}")
      if(code MATCHES "(^|[^A-Za-z_])errno([^A-Za-z_]|$)")
        shown("${source}" who)
        string(APPEND faults "${who}: reads errno: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(sources EQUAL 0)
  message(FATAL_ERROR
          "no source of platform/, protocol/, system/, field_editor/ or installer/ in ${COMPILE_COMMANDS}")
endif()
if(faults)
  message(FATAL_ERROR "Includes past the layers' walls:\n${faults}")
endif()
message(STATUS "walls hold in ${sources} sources and ${headers} headers")
