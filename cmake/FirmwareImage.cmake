# add_firmware_image(NAME SOURCES ... [LIBRARIES ...])
#
# Builds firmware sources for the host as a loadable image (NAME.so in bin/firmware):
# C++17 without exceptions or RTTI, every symbol hidden but the few the simulator looks
# up (main, the configuration words, the interrupt map, the bus binding), so the
# firmware's own puts and printf take precedence over the C library's inside the image.
# Every image carries the bus binding and the console (pic32_console: the UART character
# output and the C library's standard output on it, the same code as on the chip).
# Once linked, each image is sealed (tools/image-seal): the simulator refuses a file
# whose seal does not match it, such as a truncated or damaged one.
set(LEADER_FIRMWARE_DIR ${CMAKE_BINARY_DIR}/bin/firmware)
set(LEADER_IMAGE_PLATFORM_SOURCES ${PROJECT_SOURCE_DIR}/platform/host/bus_binding.cpp)

function(add_firmware_image name)
  cmake_parse_arguments(FW "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} MODULE ${FW_SOURCES} ${LEADER_IMAGE_PLATFORM_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_STANDARD 17
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${LEADER_FIRMWARE_DIR})
  # __NO_INLINE__ keeps the host C library's headers from inlining their own putchar and
  # vprintf (onto the host's stdout) into optimised firmware code.
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti -D__NO_INLINE__
    -include ${PROJECT_SOURCE_DIR}/platform/host/include/pic32/host_entry.h)
  target_link_libraries(${name} PRIVATE pic32_host_port pic32_console ${FW_LIBRARIES})
  leader_warnings(${name})
  add_dependencies(${name} image-seal)
  add_custom_command(TARGET ${name} POST_BUILD COMMAND image-seal $<TARGET_FILE:${name}> VERBATIM)
endfunction()
