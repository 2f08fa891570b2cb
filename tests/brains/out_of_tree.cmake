# cmake -DBUILD_DIR=<our build> -DWORK_DIR=<scratch> -DGENERATOR=<g> -DC_COMPILER=<cc> -P out_of_tree.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component brain_sdk --prefix ${prefix})
# Nothing of our source tree: the installed template, header and package.
run(${CMAKE_COMMAND} -S ${prefix}/share/skitterun/brain-template -B ${WORK_DIR}/build
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
if(NOT EXISTS ${WORK_DIR}/build/MyBrain.so OR EXISTS ${WORK_DIR}/build/libMyBrain.so)
  file(GLOB built ${WORK_DIR}/build/*.so)
  message(FATAL_ERROR "expected build/MyBrain.so, found: ${built}")
endif()
