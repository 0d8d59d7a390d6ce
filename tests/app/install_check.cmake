# Installs the build into a fresh prefix and checks that the program, its menu entry, its
# icons, the simulator, the manual pages and the package's documents land in their standard
# places, and that the entry is valid.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DWITH_PROGRAM=ON|OFF -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  share/applications/vantrel-bootloader.desktop
  share/icons/hicolor/16x16/apps/vantrel-bootloader.png
  share/icons/hicolor/32x32/apps/vantrel-bootloader.png
  share/man/man1/vantrel-bootloader.1.gz
  bin/vantrel-sim
  share/man/man1/vantrel-sim.1.gz
  share/doc/vantrel-bootloader/copyright
  share/doc/vantrel-bootloader/changelog.gz)
if(WITH_PROGRAM)
  list(APPEND expected bin/vantrel-bootloader)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# The PNG signature, then the picture's width and height (32 bits each) in the IHDR chunk.
foreach(size_hex 16:00000010 32:00000020)
  string(REPLACE ":" ";" pair ${size_hex})
  list(GET pair 0 size)
  list(GET pair 1 hex)
  file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/vantrel-bootloader.png header
       LIMIT 24 HEX)
  if(NOT header STREQUAL "89504e470d0a1a0a0000000d49484452${hex}${hex}")
    message(FATAL_ERROR "icon ${size}x${size}: not a ${size}x${size} PNG (${header})")
  endif()
endforeach()

execute_process(COMMAND desktop-file-validate
                        ${PREFIX}/share/applications/vantrel-bootloader.desktop
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate: ${out}")
endif()
file(REMOVE_RECURSE ${PREFIX})
