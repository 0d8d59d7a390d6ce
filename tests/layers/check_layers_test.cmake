# Runs the include check on small trees written here, one per case, and fails unless it passes
# the tree that follows the layers and names each planted wrong include by file:line.
#   cmake -DCHECK=<check_layers.cmake> -DWORK_DIR=<scratch folder> -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# Writes the tree of one case under WORK_DIR/<name>/src: pairs of path and content, where "|"
# stands for a line break. Runs the check on it and asserts its exit and each expected text.
function(check_case name expect_success)
  cmake_parse_arguments(PARSE_ARGV 2 CASE "" "" "FILES;EXPECT")
  set(tree ${WORK_DIR}/${name}/src)
  file(REMOVE_RECURSE ${WORK_DIR}/${name})
  list(LENGTH CASE_FILES count)
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET CASE_FILES ${i} path)
    list(GET CASE_FILES ${j} content)
    string(REPLACE "|" "\n" content "${content}")
    file(WRITE ${tree}/${path} "${content}\n")
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_success AND NOT result EQUAL 0)
    message(FATAL_ERROR "${name}: the check failed on a tree that follows the layers:\n${out}")
  elseif(NOT expect_success AND result EQUAL 0)
    message(FATAL_ERROR "${name}: the check passed a wrong include:\n${out}")
  endif()
  foreach(text IN LISTS CASE_EXPECT)
    string(FIND "${out}" "${text}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the output lacks \"${text}\":\n${out}")
    endif()
  endforeach()
  message("${name}: as expected")
endfunction()

# Each layer including only itself and what lies below it, system headers in platform/.
check_case(follows_the_layers TRUE
  FILES job/load_job.h "#include <vector>|#include \"job/load_outcome.h\""
        job/load_outcome.h "#include <string>"
        link/serial_port.cpp "#include \"link/serial_port.h\"|#include \"job/load_job.h\"|#include \"platform/clock.h\""
        link/serial_port.h "#include \"loader_commands.h\""
        platform/posix/clock.cpp "#include <unistd.h>|#include <sys/ioctl.h>|#include <QTimer>"
        ui/window.cpp "#include <csignal>|#include \"dialog/framework.h\"|#include \"link/serial_port.h\""
  EXPECT "link: 4 includes in 2 files reach job, link, platform"
         "job: 1 includes in 2 files reach job"
         "Every include follows the layers.")

# A lower layer including a higher one, found past lines that a CMake list would mangle.
check_case(lower_layer_includes_higher FALSE
  FILES job/load_job.h "int a[2]; // ;|char b = '\\\\';|  [[maybe_unused]] int c;|#include \"link/serial_port.h\""
        link/serial_port.h "#include \"job/load_job.h\""
  EXPECT "src/job/load_job.h:4: job may not include link: #include \"link/serial_port.h\""
         "1 includes run against the layers")

# Two folders that include each other: only the one below may be included.
check_case(dialog_and_resources_in_a_cycle FALSE
  FILES dialog/framework.cpp "#include \"dialog/framework.h\"|#include \"res/resources.h\""
        res/resources.h "#include \"dialog/resource_types.h\""
  EXPECT "src/dialog/framework.cpp:2: dialog may not include res")

# Toolkit and operating system headers outside platform/.
check_case(system_headers_outside_platform FALSE
  FILES ui/window.cpp "#include <vector>|#include <QWidget>"
        link/serial_port.cpp "#include <termios.h>|  #  include <sys/ioctl.h>"
        app/main.cpp "#include <windows.h>"
  EXPECT "src/ui/window.cpp:2: ui may not include the system header <QWidget>"
         "src/link/serial_port.cpp:1: link may not include the system header <termios.h>"
         "src/link/serial_port.cpp:2: link may not include the system header <sys/ioctl.h>"
         "src/app/main.cpp:1: app may not include the system header <windows.h>"
         "4 includes run against the layers")

# A folder that the table does not know, as includer and as included.
check_case(folder_in_no_layer FALSE
  FILES extras/helper.h "#include <string>"
        link/serial_port.cpp "#include \"extras/helper.h\""
  EXPECT "src/extras/helper.h: the folder extras is in no layer"
         "src/link/serial_port.cpp:1: \"extras/helper.h\" is in no layer")

# The Qt backend lies above the dialog framework, the rest of platform/ below it.
check_case(qt_backend_above_the_dialog_framework FALSE
  FILES platform/qt/qt_backend.h "#include <QWidget>|#include \"dialog/dialog_backend.h\""
        platform/qt/station_window.h "#include \"platform/clock.h\"|#include \"station/station_window.h\""
        station/station_app.cpp "#include \"platform/qt/station_window.h\""
        platform/posix/serial_ports.cpp "#include \"dialog/framework.h\""
        link/serial_port.cpp "#include \"platform/qt/qt_backend.h\""
  EXPECT "platform/qt: 3 includes in 2 files reach dialog, platform, station"
         "src/platform/qt/station_window.h:2: platform/qt may not include station"
         "src/platform/posix/serial_ports.cpp:1: platform may not include dialog"
         "src/link/serial_port.cpp:1: link may not include platform/qt"
         "3 includes run against the layers")
