# Warnings and sanitizers for the project's own targets. Whether warnings are errors is
# the caller's choice (CMAKE_COMPILE_WARNING_AS_ERROR: the presets and CI set it, and
# `cmake --compile-no-warning-as-error` overrides it), never this file's, so a newer
# compiler's new warnings cannot stop a consumer's build.

set(LEADER_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough -Wno-missing-field-initializers)
# GCC 12 reports false overlaps inside std::string at -O3 (its bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND LEADER_WARNINGS -Wno-restrict)
endif()

if(LEADER_SANITIZE)
  set(LEADER_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${LEADER_SANITIZER_FLAGS})
  add_link_options(${LEADER_SANITIZER_FLAGS})
endif()

# The fuzz build: every target gets the sanitizers and libFuzzer's coverage
# instrumentation (firmware images included, so the fuzzer sees the firmware's branches);
# only the fuzz targets link libFuzzer itself (leader_fuzz_target in tests/fuzz).
if(LEADER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LEADER_FUZZ needs clang (cmake --preset fuzz uses clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()

# The coverage build: only the firmware images are instrumented (FirmwareImage.cmake);
# scripts/coverage.sh runs them and reports on firmware/.
if(LEADER_COVERAGE)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LEADER_COVERAGE needs clang (cmake --preset coverage uses clang++-14)")
  endif()
  set(LEADER_COVERAGE_FLAGS -fprofile-instr-generate -fcoverage-mapping)
endif()

function(leader_warnings target)
  target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${LEADER_WARNINGS}>")
endfunction()
