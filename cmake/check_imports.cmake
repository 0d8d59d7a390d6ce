# Checks that Windows programs import only the system's known DLLs:
#   cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DPROGRAMS=<program>[;<program>...] -P check_imports.cmake
# The system loads a known DLL from System32 alone; any other DLL that a program imports is looked
# for in the program's folder first, so that a copy planted beside the program would run in it.
# Prints each program's imports; on a DLL that is not a known one, prints the program and the DLL,
# and fails.
cmake_minimum_required(VERSION 3.25)

# The known DLLs of Windows 10 (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs),
# with ntdll and kernelbase, which the system maps before any program's imports; and the API sets
# (api-ms-win-*), which the loader resolves by its own table, never as files.
set(known_dlls
    advapi32 clbcatq combase comdlg32 coml2 difxapi gdi32 gdiplus imagehlp imm32 kernel32
    kernelbase msctf msvcrt normaliz nsi ntdll ole32 oleaut32 psapi rpcrt4 sechost setupapi shcore
    shell32 shlwapi user32 wldap32 ws2_32)

if(NOT OBJDUMP OR NOT PROGRAMS)
  message(FATAL_ERROR "check_imports: OBJDUMP and PROGRAMS must be given")
endif()
set(faults)
foreach(program IN LISTS PROGRAMS)
  get_filename_component(name "${program}" NAME)
  execute_process(COMMAND "${OBJDUMP}" -p "${program}" OUTPUT_VARIABLE dump
                  ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND faults "${name}: ${OBJDUMP} -p failed: ${error}")
    continue()
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
  set(imports)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    list(APPEND imports "${dll}")
    string(TOLOWER "${dll}" lower)
    string(REGEX REPLACE "\\.dll$" "" stem "${lower}")
    if(NOT stem IN_LIST known_dlls AND NOT stem MATCHES "^api-ms-win-")
      list(APPEND faults
           "${name} imports ${dll}, which is not one of the system's known DLLs: load it from System32 by name (platform/win32/system_library.h)")
    endif()
  endforeach()
  list(JOIN imports " " shown)
  message("${name}: ${shown}")
endforeach()
# One line each, unwrapped.
foreach(fault IN LISTS faults)
  message("${fault}")
endforeach()
if(faults)
  message(FATAL_ERROR "check_imports: a program imports a DLL that is not a known one")
endif()
