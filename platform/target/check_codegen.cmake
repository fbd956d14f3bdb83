# Checks from the disassembly of target_check.cpp's object that the register layer costs
# nothing on the chip: no call anywhere in the accessors, a field write is a plain
# load / modify / store of the register, an alias write a single store.
#
#   cmake -DOBJDUMP=llvm-objdump -DOBJECT=target_check.o -P check_codegen.cmake
#
# Matches mnemonics and the relation between operands, never particular registers, so
# register allocation and scheduling may change freely.

foreach(var OBJDUMP OBJECT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_codegen.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -d -r -C --no-show-raw-insn ${OBJECT}
                OUTPUT_VARIABLE disassembly ERROR_VARIABLE objdump_error RESULT_VARIABLE objdump_result)
if(NOT objdump_result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${OBJECT}: ${objdump_error}")
endif()
string(REPLACE ";" "," disassembly "${disassembly}")
string(REPLACE "\n" ";" lines "${disassembly}")

# Problems are counted in a global property, so functions can report them too.
set_property(GLOBAL PROPERTY codegen_failures 0)
function(fail function)
  string(JOIN "" text ${ARGN})
  message(SEND_ERROR "${function}: ${text}")
  get_property(failures GLOBAL PROPERTY codegen_failures)
  math(EXPR failures "${failures} + 1")
  set_property(GLOBAL PROPERTY codegen_failures ${failures})
endfunction()

# Splits the instructions of `function` into parallel lists <prefix>_mnemonics,
# <prefix>_operands (address annotations dropped) and <prefix>_relocations (the symbol
# each instruction is relocated against, "-" when none).
function(read_function function prefix)
  set(inside FALSE)
  set(found FALSE)
  set(mnemonics)
  set(operands)
  set(relocations)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ <([^(>]+)[(>]")
      set(inside FALSE)
      if(CMAKE_MATCH_1 STREQUAL function)
        set(inside TRUE)
        set(found TRUE)
      endif()
    elseif(NOT inside)
    elseif(line MATCHES "^[ \t]+[0-9a-f]+:[ \t]+(R_MIPS_[A-Z0-9_]+)[ \t]+(.*)$")
      # The relocation of the instruction just read.
      list(POP_BACK relocations)
      list(APPEND relocations "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    elseif(line MATCHES "^[ \t]*[0-9a-f]+:[ \t]+([a-z0-9.]+)[ \t]*(.*)$")
      set(mnemonic ${CMAKE_MATCH_1})
      string(REGEX REPLACE "[ \t]*<[^>]*>" "" args "${CMAKE_MATCH_2}")
      string(REPLACE " " "" args "${args}")
      if(args STREQUAL "")
        set(args "-")  # an empty element would vanish from the list
      endif()
      list(APPEND mnemonics ${mnemonic})
      list(APPEND operands "${args}")
      list(APPEND relocations "-")
    endif()
  endforeach()
  if(NOT found)
    fail(${function} "not in ${OBJECT}")
  endif()
  set(${prefix}_mnemonics ${mnemonics} PARENT_SCOPE)
  set(${prefix}_operands ${operands} PARENT_SCOPE)
  set(${prefix}_relocations ${relocations} PARENT_SCOPE)
endfunction()

# A memory operand "offset(base)" not on the stack or frame pointer: a register access.
function(register_operand args out)
  set(${out} "" PARENT_SCOPE)
  if(args MATCHES "^[^,]+,(-?[0-9]+\\((\\$[a-z0-9]+)\\))$")
    set(operand "${CMAKE_MATCH_1}")
    if(NOT CMAKE_MATCH_2 MATCHES "^\\$(sp|fp|29|30)$")
      set(${out} "${operand}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# No call of any kind: no jump-and-link or branch-and-link, no jump through a register
# other than the return, and no jump relocated against another symbol (a tail call);
# local jumps are relocated against the section.
function(check_no_call function prefix)
  list(LENGTH ${prefix}_mnemonics count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET ${prefix}_mnemonics ${i} mnemonic)
    list(GET ${prefix}_operands ${i} args)
    list(GET ${prefix}_relocations ${i} relocation)
    if(mnemonic MATCHES "^(jal|jial)" OR mnemonic MATCHES "^b[a-z]*al[lc]?$")
      fail(${function} "call instruction '${mnemonic} ${args}'")
    elseif(mnemonic MATCHES "^jr" AND NOT args STREQUAL "$ra")
      fail(${function} "jump through a register '${mnemonic} ${args}'")
    elseif(relocation MATCHES "^R_MIPS_(26|PC16|PC21_S2|PC26_S2) (.*)$")
      set(target "${CMAKE_MATCH_2}")
      if(NOT target MATCHES "^\\.")
        fail(${function} "jump to another symbol '${mnemonic}' (${relocation})")
      endif()
    endif()
  endforeach()
endfunction()

# Counts the register loads and stores and the read-modify-write sequences: a load of a
# register, then a modify, then a store to the same register with no other access of it
# in between.
function(count_accesses prefix)
  set(loads 0)
  set(stores 0)
  set(rmw 0)
  set(open_operand "")
  set(open_modified FALSE)
  set(${prefix}_loads 0 PARENT_SCOPE)
  set(${prefix}_stores 0 PARENT_SCOPE)
  set(${prefix}_rmw 0 PARENT_SCOPE)
  list(LENGTH ${prefix}_mnemonics count)
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET ${prefix}_mnemonics ${i} mnemonic)
    list(GET ${prefix}_operands ${i} args)
    register_operand("${args}" operand)
    if(mnemonic MATCHES "^l[bhw]u?$" AND NOT operand STREQUAL "")
      math(EXPR loads "${loads} + 1")
      set(open_operand "${operand}")
      set(open_modified FALSE)
    elseif(mnemonic MATCHES "^s[bhw]$" AND NOT operand STREQUAL "")
      math(EXPR stores "${stores} + 1")
      if(operand STREQUAL open_operand AND open_modified)
        math(EXPR rmw "${rmw} + 1")
      endif()
      set(open_operand "")
    elseif(mnemonic MATCHES "^(ins|ori|or|andi|and|xori|xor|nor)$" AND NOT open_operand STREQUAL "")
      set(open_modified TRUE)
    endif()
  endforeach()
  set(${prefix}_loads ${loads} PARENT_SCOPE)
  set(${prefix}_stores ${stores} PARENT_SCOPE)
  set(${prefix}_rmw ${rmw} PARENT_SCOPE)
endfunction()

# The whole accessor sample: three field writes among plain writes, CP0 moves and reads.
read_function(TargetCheckRegisterLayer layer)
check_no_call(TargetCheckRegisterLayer layer)
count_accesses(layer)
if(layer_rmw LESS 1)
  fail(TargetCheckRegisterLayer "no load/modify/store sequence for its field writes")
endif()

# T3CONbits.TCKPS = prescale: exactly one load, one insert or mask-and-merge, one store.
read_function(TargetCheckFieldWrite field)
check_no_call(TargetCheckFieldWrite field)
count_accesses(field)
if(NOT field_loads EQUAL 1 OR NOT field_stores EQUAL 1 OR NOT field_rmw EQUAL 1)
  fail(TargetCheckFieldWrite "expected one load/modify/store of the register, found ${field_loads} loads, "
                             "${field_stores} stores, ${field_rmw} read-modify-writes")
endif()

# IFS0CLR = mask: a single store and no load, which is what makes it atomic.
read_function(TargetCheckAliasWrite alias)
check_no_call(TargetCheckAliasWrite alias)
count_accesses(alias)
if(NOT alias_loads EQUAL 0 OR NOT alias_stores EQUAL 1)
  fail(TargetCheckAliasWrite "expected one store and no load, found ${alias_loads} loads, ${alias_stores} stores")
endif()

get_property(failures GLOBAL PROPERTY codegen_failures)
if(failures GREATER 0)
  message(FATAL_ERROR "register layer code generation: ${failures} problem(s) in ${OBJECT}")
endif()
message(STATUS "register layer code generation: ${layer_rmw} read-modify-writes and no calls in "
               "TargetCheckRegisterLayer; field write and alias write have the expected shape")
