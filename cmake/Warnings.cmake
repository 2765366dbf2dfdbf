# Warnings for our own targets: qv_warnings(target)
function(qv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QV_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12 warns of an overlapping copy inside std::string's own code when
    # an optimised build inlines an append to a short string (GCC bug 105329):
    # still shown, never fatal there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE -Wno-error=restrict)
    endif()
  endif()
endfunction()
