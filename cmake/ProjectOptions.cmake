# Warnings (as errors) and sanitizers for the project's own targets.

set(LEADER_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough -Wno-missing-field-initializers -Werror)
# GCC 12 reports false overlaps inside std::string at -O3 (its bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND LEADER_WARNINGS -Wno-restrict)
endif()

if(LEADER_SANITIZE)
  set(LEADER_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${LEADER_SANITIZER_FLAGS})
  add_link_options(${LEADER_SANITIZER_FLAGS})
endif()

function(leader_warnings target)
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${LEADER_WARNINGS}>")
endfunction()
