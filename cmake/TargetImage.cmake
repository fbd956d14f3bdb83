# add_target_image(NAME SOURCES ... [VECTORS vector:level:handler[:leaf] ...] [LIBRARIES ...]
#                  [NO_LAYOUT_TEST])
#
# Links firmware sources with the target run-time (start-up, vectors, console C library,
# soft-float runtime) into bin/NAME.elf, with bin/NAME.hex (Intel HEX, physical
# addresses, what a programmer takes) and bin/NAME.map, and prints the image's flash
# and RAM use. It also adds the image checks to CTest: VECTORS lists the vectors the
# image binds (vector name of pic32/vectors.h, level, handler name, ":leaf" for the
# short entry); every other vector must reset. NO_LAYOUT_TEST leaves the layout check to
# the caller (an image built to fail it).
set(LEADER_IMAGE_DIR ${CMAKE_BINARY_DIR}/bin)

# The linker script, made from its template by the C preprocessor, so that its addresses
# are those of pic32/memory_map.h (the one statement of the memory map).
set(LEADER_LINKER_TEMPLATE ${PROJECT_SOURCE_DIR}/platform/target/pic32mx170f256b.ld.in)
set(LEADER_LINKER_SCRIPT ${CMAKE_BINARY_DIR}/pic32mx170f256b.ld)
add_custom_command(OUTPUT ${LEADER_LINKER_SCRIPT}
  COMMAND ${CMAKE_C_COMPILER} -E -P -x c -I${PROJECT_SOURCE_DIR}/platform/include ${LEADER_LINKER_TEMPLATE}
          -o ${LEADER_LINKER_SCRIPT}
  DEPENDS ${LEADER_LINKER_TEMPLATE} ${PROJECT_SOURCE_DIR}/platform/include/pic32/memory_map.h
  COMMENT "Linker script from its template and pic32/memory_map.h"
  VERBATIM)
add_custom_target(leader_linker_script DEPENDS ${LEADER_LINKER_SCRIPT})
set(LEADER_TARGET_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(LEADER_TARGET_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wno-sign-conversion -Wold-style-cast)

function(add_target_image name)
  cmake_parse_arguments(IMG "NO_LAYOUT_TEST" "" "SOURCES;VECTORS;LIBRARIES" ${ARGN})
  set(elf ${LEADER_IMAGE_DIR}/${name}.elf)
  set(hex ${LEADER_IMAGE_DIR}/${name}.hex)
  set(map ${LEADER_IMAGE_DIR}/${name}.map)

  add_executable(${name} ${IMG_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX .elf RUNTIME_OUTPUT_DIRECTORY ${LEADER_IMAGE_DIR}
                                           LINK_DEPENDS ${LEADER_LINKER_SCRIPT})
  add_dependencies(${name} leader_linker_script)
  target_link_libraries(${name} PRIVATE leader_target_runtime pic32_console leader_softfp ${IMG_LIBRARIES})
  target_link_options(${name} PRIVATE -T ${LEADER_LINKER_SCRIPT} -Map=${map})
  # The warnings of the target compile check (platform/target/CMakeLists.txt), which
  # every firmware source already passes; clang's -Wshadow is stricter than GCC's.
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${LEADER_TARGET_WARNINGS}>")
  # Static data of up to 8 bytes is reached from gp (set to the middle of RAM by the
  # start-up, so every RAM address is in reach) in one instruction instead of two.
  # Constants stay in flash (-membedded-data; clang 14 also fails on small string
  # literals in small data without it).
  target_compile_options(${name} PRIVATE -G8 -membedded-data)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O ihex ${elf} ${hex}
    COMMAND ${CMAKE_COMMAND} -DSIZE=${LEADER_LLVM_SIZE} -DELF=${elf}
            -P ${LEADER_TARGET_CMAKE_DIR}/ImageSize.cmake
    BYPRODUCTS ${hex} ${map}
    VERBATIM)

  # Image checks: layout, vectors, configuration words, HEX contents (image_check); no
  # FPU instruction in the disassembly (FpuScan.cmake).
  set(vector_args)
  foreach(vector IN LISTS IMG_VECTORS)
    list(APPEND vector_args --vector ${vector})
  endforeach()
  if(NOT IMG_NO_LAYOUT_TEST)
    add_test(NAME image.${name}.layout
             COMMAND ${LEADER_HOST_TOOLS_DIR}/image_check --elf ${elf} --hex ${hex}
                     --devcfg 0xCFFFFFFF,0xFFF9FFD9,0xFF74DF59,0x7FFFFFFB ${vector_args})
  endif()
  add_test(NAME image.${name}.no_fpu_instruction
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${LEADER_LLVM_OBJDUMP} -DELF=${elf}
                   -P ${LEADER_TARGET_CMAKE_DIR}/FpuScan.cmake)
endfunction()
