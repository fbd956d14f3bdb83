# add_firmware_image(NAME SOURCES ... [LIBRARIES ...])
#
# Builds firmware sources for the host as a loadable image (NAME.so in bin/firmware):
# C++17 without exceptions or RTTI, every symbol hidden but the few the simulator looks
# up (main, the configuration words, the interrupt map, the bus binding), so the
# firmware's own puts and printf take precedence over the C library's inside the image.
# Every image carries the bus binding and the console (the UART character output and the
# C library's standard output on it, the same code as on the chip), compiled once.
# Once linked, each image is sealed (tools/image-seal): the simulator refuses a file
# whose seal does not match it, such as a truncated or damaged one.
set(LEADER_FIRMWARE_DIR ${CMAKE_BINARY_DIR}/bin/firmware)

# How every source of an image is compiled.
function(leader_image_options target)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD 17
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  # __NO_INLINE__ keeps the host C library's headers from inlining their own putchar and
  # vprintf (onto the host's stdout) into optimised firmware code.
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -D__NO_INLINE__
    -include ${PROJECT_SOURCE_DIR}/platform/host/include/pic32/host_entry.h)
  target_link_libraries(${target} PRIVATE pic32_host_port pic32_console_usage)
  if(LEADER_COVERAGE)
    target_compile_options(${target} PRIVATE ${LEADER_COVERAGE_FLAGS})
    target_link_options(${target} PRIVATE ${LEADER_COVERAGE_FLAGS})
  endif()
  if(LEADER_FUZZ)
    # The fuzzer sees the firmware's edges, not each comparison and indirect call: every
    # register access is an indirect call through the bus, and tracing them doubled the
    # cost of the firmware target's runs, whose script decoding already turns bytes into
    # the values the firmware compares against.
    target_compile_options(${target} PRIVATE -fno-sanitize-coverage=trace-cmp,indirect-calls)
  endif()
  leader_warnings(${target})
endfunction()

function(add_firmware_image name)
  cmake_parse_arguments(FW "" "" "SOURCES;LIBRARIES" ${ARGN})
  # The console and the bus binding, the same in every image: compiled once.
  if(NOT TARGET leader_image_runtime)
    add_library(leader_image_runtime OBJECT ${LEADER_CONSOLE_LIBRARY_SOURCES}
                ${PROJECT_SOURCE_DIR}/platform/host/bus_binding.cpp)
    leader_image_options(leader_image_runtime)
  endif()
  add_library(${name} MODULE ${FW_SOURCES} $<TARGET_OBJECTS:leader_image_runtime>)
  leader_image_options(${name})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${LEADER_FIRMWARE_DIR})
  target_link_libraries(${name} PRIVATE ${FW_LIBRARIES})
  add_dependencies(${name} image-seal)
  add_custom_command(TARGET ${name} POST_BUILD COMMAND image-seal $<TARGET_FILE:${name}> VERBATIM)
endfunction()
