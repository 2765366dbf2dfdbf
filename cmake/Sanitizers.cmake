# Sanitizers apply to everything we build, so that the library, the tool, the
# stand-ins and the tests share one runtime.
if(QV_SANITIZE STREQUAL "address")
  # GCC leaves float-cast-overflow out of `undefined`; a driver figure too large
  # for the integer it is converted to is exactly the odd text we must survive.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
elseif(QV_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(QV_SANITIZE STREQUAL "fuzzer")
  # clang's libFuzzer: every object carries the coverage hooks; only the fuzz
  # targets (tests/fuzz/) link the fuzzer's own main.
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QV_SANITIZE=fuzzer needs clang (the `fuzz` preset sets it)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined
                      -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/fuzz-ignorelist.txt)
  add_link_options(-fsanitize=address,undefined)
elseif(NOT QV_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QV_SANITIZE must be empty, 'address', 'thread' or 'fuzzer'")
endif()
