# qv_include_root(<var> <name> <folder>...): an include directory in the build
# tree that shows only the named source folders (as symbolic links, at their
# own paths), so that "sml/core/device.h" resolves there and a folder that is
# not named does not. A target that takes such a root as its include directory
# cannot include a header of a layer above it: the build enforces the layers.
function(qv_include_root var name)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  set(${var} ${root} PARENT_SCOPE)
endfunction()
