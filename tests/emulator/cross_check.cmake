# One scenario played twice by leader-sim, on the host image and on the image for the
# chip, and the two traces compared (trace_cross_check). Called by CTest with
# -D LEADER_SIM, FIRMWARE, IMAGE, SCENARIO, COMPARE, TOLERANCE_US, OUT and EXTRA (more
# leader-sim arguments, a list).
foreach(run host image)
  if(run STREQUAL host)
    set(source --firmware ${FIRMWARE})
  else()
    set(source --image ${IMAGE})
  endif()
  execute_process(COMMAND ${LEADER_SIM} ${SCENARIO} --quiet ${source} --trace ${OUT}.${run}.jsonl ${EXTRA}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${run} run of ${SCENARIO} exited with status ${status}")
  endif()
endforeach()
execute_process(COMMAND ${COMPARE} ${OUT}.host.jsonl ${OUT}.image.jsonl --tolerance-us ${TOLERANCE_US}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the host and image runs of ${SCENARIO} differ")
endif()
