# Cross build for the PIC32MX170F256B (MIPS32 M4K) with the machine's clang and lld:
# MIPS32 release 2, little endian, o32, soft float, no PIC or abicalls, no small-data
# section (-G0; the firmware images add theirs, cmake/TargetImage.cmake), freestanding,
# C++ without exceptions or RTTI. No vendor tool, header,
# start-up file or linker script is used. Linking calls ld.lld directly with our own
# linker script (see cmake/TargetImage.cmake), so no C library or libgcc comes in.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_CROSSCOMPILING ON)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
find_program(LEADER_CLANG NAMES clang-14 clang REQUIRED)
find_program(LEADER_CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(LEADER_LLD NAMES ld.lld-14 ld.lld REQUIRED)
find_program(LEADER_LLVM_AR NAMES llvm-ar-14 llvm-ar REQUIRED)
find_program(LEADER_LLVM_RANLIB NAMES llvm-ranlib-14 llvm-ranlib REQUIRED)
find_program(LEADER_LLVM_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy REQUIRED)
find_program(LEADER_LLVM_OBJDUMP NAMES llvm-objdump-14 llvm-objdump REQUIRED)
find_program(LEADER_LLVM_READELF NAMES llvm-readelf-14 llvm-readelf REQUIRED)
find_program(LEADER_LLVM_SIZE NAMES llvm-size-14 llvm-size REQUIRED)
find_program(LEADER_LLVM_NM NAMES llvm-nm-14 llvm-nm REQUIRED)

set(CMAKE_C_COMPILER ${LEADER_CLANG})
set(CMAKE_CXX_COMPILER ${LEADER_CLANGXX})
set(CMAKE_ASM_COMPILER ${LEADER_CLANG})
set(CMAKE_C_COMPILER_TARGET mipsel-unknown-elf)
set(CMAKE_CXX_COMPILER_TARGET mipsel-unknown-elf)
set(CMAKE_ASM_COMPILER_TARGET mipsel-unknown-elf)
set(CMAKE_AR ${LEADER_LLVM_AR})
set(CMAKE_RANLIB ${LEADER_LLVM_RANLIB})
set(CMAKE_LINKER ${LEADER_LLD})
set(CMAKE_OBJCOPY ${LEADER_LLVM_OBJCOPY})
set(CMAKE_OBJDUMP ${LEADER_LLVM_OBJDUMP})

# Compiler checks cannot link a program before the start-up and linker script exist.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND ${LEADER_CLANG} -print-resource-dir
                OUTPUT_VARIABLE LEADER_CLANG_RESOURCE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)

# Only clang's own freestanding headers (stdint.h, stddef.h, stdarg.h, ...) and the
# target's small C library headers (added by platform/target) are visible.
set(LEADER_CPU_FLAGS "-march=mips32r2 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0")
set(LEADER_CODE_FLAGS "-ffreestanding -fomit-frame-pointer -ffunction-sections -fdata-sections -fno-unwind-tables -fno-asynchronous-unwind-tables -nostdinc -isystem ${LEADER_CLANG_RESOURCE_DIR}/include")
set(CMAKE_C_FLAGS_INIT "${LEADER_CPU_FLAGS} ${LEADER_CODE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${LEADER_CPU_FLAGS} ${LEADER_CODE_FLAGS} -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit")
set(CMAKE_ASM_FLAGS_INIT "${LEADER_CPU_FLAGS}")

# ld.lld is called directly: no start files, no default libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "--gc-sections --no-undefined -static")
foreach(lang C CXX ASM)
  set(CMAKE_${lang}_LINK_EXECUTABLE "<CMAKE_LINKER> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
endforeach()
