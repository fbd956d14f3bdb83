# A fuzz smoke run: cmake -DFUZZER=EXE -DWORK=DIR -DRUNS=N -DCORPORA="SEEDS;..." -P smoke.cmake
# The fuzzer starts from the seeds (read only) and keeps what it finds in WORK, emptied
# first, so that every run tries the same inputs.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(seed_dirs)
foreach(dir ${CORPORA})
  if(IS_DIRECTORY ${dir})
    list(APPEND seed_dirs ${dir})
  endif()
endforeach()
execute_process(COMMAND ${FUZZER} -runs=${RUNS} -seed=1 -timeout=120 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=${WORK}/
                        ${WORK} ${seed_dirs}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a failing input (exit status ${status}); it is in the working directory as crash-*")
endif()
