# vantrel_layer(<target> FOLDERS <folder>... SOURCES <file>... [DEPENDS <target>...]
#               [PRIVATE <target>...])
#
# A layer of src/: a static library of SOURCES whose headers are reached as "<folder>/name.h".
# Its include directory holds links to its own FOLDERS only, so that a file includes nothing of
# another layer unless its library depends on that layer (DEPENDS), directly or through others.
function(vantrel_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "FOLDERS;SOURCES;DEPENDS;PRIVATE")
  add_library(${target} STATIC ${LAYER_SOURCES})
  set(view ${PROJECT_BINARY_DIR}/layers/${target})
  foreach(folder IN LISTS LAYER_FOLDERS)
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
  target_link_libraries(${target} PUBLIC ${LAYER_DEPENDS} PRIVATE ${LAYER_PRIVATE})
endfunction()
