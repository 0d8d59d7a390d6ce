# Checks every #include of the source tree against the layers:
#   cmake -DSOURCE_DIR=<folder holding job/, link/, ...> -P check_layers.cmake
# A folder includes its own headers and those of the folders it may use (the table below), and
# only platform/ includes a toolkit or operating system header. Prints each folder with the
# folders that its includes reach; on any include against the layers, prints file:line and the
# line, and fails.
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
get_filename_component(shown "${SOURCE_DIR}" NAME)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "check_layers: SOURCE_DIR '${SOURCE_DIR}' is not a folder")
endif()

# The folders, and which of them each may include besides itself. platform/qt and
# platform/win32/dialogs, the dialog backends of Qt and of native Windows, lie above the dialog
# framework that the rest of platform/ lies below; a file or include belongs to the longest
# folder of the list that holds it.
set(layers job link load sequence record dialog res ui station app platform platform/qt
    platform/win32/dialogs)
set(uses_job)
set(uses_link job platform)
set(uses_load link job platform)
set(uses_sequence load link job platform)
set(uses_record sequence load link job platform)
set(uses_dialog platform)
set(uses_res dialog)
set(uses_ui dialog res record sequence load link job platform)
set(uses_station ${uses_ui} platform/qt platform/win32/dialogs)
set(uses_app ${layers})
set(uses_platform)
set(uses_platform/qt dialog platform)
set(uses_platform/win32/dialogs dialog platform)

# Headers of the toolkit and of the operating system, for platform/ alone. The C and C++
# standard headers (<csignal>, <cerrno>, <signal.h>, ...) stay allowed everywhere.
set(system_header "^(Q[A-Za-z]*|Qt[A-Za-z]*/.*|(sys|linux|asm|arpa|netinet|net|xcb|X11)/.*|(unistd|termios|fcntl|poll|pthread|pwd|grp|dirent|dlfcn|glob|fnmatch|libgen|elf|libudev|windows|winbase|winuser|wincon|winioctl|setupapi|devguid|shlobj|io|direct)\\.h)$")

# The folder of the list that holds PATH ("" for none) in the variable OUT.
function(layer_of path out)
  set(found "")
  foreach(layer IN LISTS layers)
    string(LENGTH "${layer}" length)
    string(LENGTH "${found}" found_length)
    if(path MATCHES "^${layer}/" AND length GREATER found_length)
      set(found "${layer}")
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp"
     "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.in")
list(SORT files)
set(faults)
foreach(file IN LISTS files)
  layer_of("${file}" folder)
  if(folder STREQUAL "")
    string(REGEX MATCH "^[^/]+" outside "${file}")
    list(APPEND faults "${shown}/${file}: the folder ${outside} is in no layer")
    continue()
  endif()
  # One list element per line: the characters that a CMake list treats specially go first.
  file(READ "${SOURCE_DIR}/${file}" text)
  string(REGEX REPLACE "[][;\\\\]" "_" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      continue()
    endif()
    set(quoted "${CMAKE_MATCH_1}")
    set(header "${CMAKE_MATCH_2}")
    if(quoted STREQUAL "<")
      if(header MATCHES "${system_header}" AND NOT folder MATCHES "^platform(/|$)")
        list(APPEND faults "${shown}/${file}:${number}: ${folder} may not include the system header <${header}>: ${line}")
      endif()
      continue()
    endif()
    # "folder/name.h" from the top of the tree; a bare name beside the including file.
    layer_of("${header}" reached)
    if(NOT header MATCHES "/")
      set(reached "${folder}")
    elseif(reached STREQUAL "")
      list(APPEND faults "${shown}/${file}:${number}: \"${header}\" is in no layer: ${line}")
      continue()
    endif()
    list(APPEND reaches_${folder} "${reached}")
    if(NOT reached STREQUAL folder AND NOT reached IN_LIST uses_${folder})
      list(APPEND faults "${shown}/${file}:${number}: ${folder} may not include ${reached}: ${line}")
    endif()
  endforeach()
  list(APPEND files_${folder} "${file}")
endforeach()

foreach(folder IN LISTS layers)
  if(NOT DEFINED files_${folder})
    continue()
  endif()
  list(LENGTH files_${folder} file_count)
  list(LENGTH reaches_${folder} include_count)
  set(reaches ${reaches_${folder}})
  list(REMOVE_DUPLICATES reaches)
  list(SORT reaches)
  list(JOIN reaches ", " reaches)
  if(reaches STREQUAL "")
    set(reaches "nothing")
  endif()
  message("${folder}: ${include_count} includes in ${file_count} files reach ${reaches}")
endforeach()

if(faults)
  list(LENGTH faults fault_count)
  foreach(fault IN LISTS faults)
    message("${fault}")
  endforeach()
  message(FATAL_ERROR "${fault_count} includes run against the layers")
endif()
message("Every include follows the layers.")
