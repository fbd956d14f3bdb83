# add_target_image(NAME SOURCES ... [VECTORS vector:level:handler ...] [LIBRARIES ...])
#
# Links firmware sources with the target run-time (start-up, vectors, console C library,
# soft-float runtime) into bin/NAME.elf, with bin/NAME.hex (Intel HEX, physical
# addresses, what a programmer takes) and bin/NAME.map, and prints the image's flash
# and RAM use. It also adds the image checks to CTest: VECTORS lists the vectors the
# image binds (vector number, level, handler name); every other vector must reset.
set(LEADER_IMAGE_DIR ${CMAKE_BINARY_DIR}/bin)
set(LEADER_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/platform/target/pic32mx170f256b.ld)
set(LEADER_TARGET_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(LEADER_TARGET_WARNINGS -Wall -Wextra -Wpedantic -Wconversion -Wno-sign-conversion -Wold-style-cast)

function(add_target_image name)
  cmake_parse_arguments(IMG "" "" "SOURCES;VECTORS;LIBRARIES" ${ARGN})
  set(elf ${LEADER_IMAGE_DIR}/${name}.elf)
  set(hex ${LEADER_IMAGE_DIR}/${name}.hex)
  set(map ${LEADER_IMAGE_DIR}/${name}.map)

  add_executable(${name} ${IMG_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX .elf RUNTIME_OUTPUT_DIRECTORY ${LEADER_IMAGE_DIR}
                                           LINK_DEPENDS ${LEADER_LINKER_SCRIPT})
  target_link_libraries(${name} PRIVATE leader_target_runtime pic32_console leader_softfp ${IMG_LIBRARIES})
  target_link_options(${name} PRIVATE -T ${LEADER_LINKER_SCRIPT} -Map=${map})
  # The warnings of the target compile check (platform/target/CMakeLists.txt), which
  # every firmware source already passes; clang's -Wshadow is stricter than GCC's.
  target_compile_options(${name} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${LEADER_TARGET_WARNINGS}>")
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
  add_test(NAME image.${name}.layout
           COMMAND ${LEADER_HOST_TOOLS_DIR}/image_check --elf ${elf} --hex ${hex}
                   --devcfg 0xCFFFFFFF,0xFFF9FFD9,0xFF74DF59,0x7FFFFFFB ${vector_args})
  add_test(NAME image.${name}.no_fpu_instruction
           COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${LEADER_LLVM_OBJDUMP} -DELF=${elf}
                   -P ${LEADER_TARGET_CMAKE_DIR}/FpuScan.cmake)
endfunction()
