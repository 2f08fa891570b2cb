# cmake -DBUILD_DIR=<our build> -DWORK_DIR=<scratch> -DGENERATOR=<g> -DC_COMPILER=<cc>
#       -DCXX_COMPILER=<c++> -DRUNNER=<skitterun-race> -P out_of_tree.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component brain_sdk --prefix ${prefix})
# The guide comes with the kit, the same text as in our tree.
file(READ ${prefix}/share/doc/skitterun/BRAINS.md installed_guide)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../../docs/BRAINS.md source_guide)
if(NOT installed_guide STREQUAL source_guide)
  message(FATAL_ERROR "the kit's BRAINS.md is not docs/BRAINS.md")
endif()
# Nothing of our source tree: the installed template, header and package, and no build type given.
run(${CMAKE_COMMAND} -S ${prefix}/share/skitterun/brain-template -B ${WORK_DIR}/build
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --verbose)
set(build_log "${output}")

foreach(brain MyBrain MyCppBrain)
  if(NOT EXISTS ${WORK_DIR}/build/${brain}.so OR EXISTS ${WORK_DIR}/build/lib${brain}.so)
    file(GLOB built ${WORK_DIR}/build/*.so)
    message(FATAL_ERROR "expected build/${brain}.so, found: ${built}")
  endif()
endforeach()
# Each source compiled optimised and with warnings, as the template promises.
foreach(source my_brain.c my_brain.cpp)
  string(REGEX MATCH "[^\n]*-c [^\n]*/${source}[^\n]*" compile "${build_log}")
  if(NOT compile MATCHES " -O3 " OR NOT compile MATCHES " -Wall " OR NOT compile MATCHES " -Wextra ")
    message(FATAL_ERROR "${source} not compiled as a Release build with warnings:\n${compile}")
  endif()
endforeach()

# The C++ brain races: the runner binds it in all six slots and reads its name.
set(lineup ${WORK_DIR}/lineup)
file(MAKE_DIRECTORY ${lineup})
foreach(slot Black Maroon Red Green Blue Fuchsia)
  file(COPY_FILE ${WORK_DIR}/build/MyCppBrain.so ${lineup}/${slot}.so)
endforeach()
run(${RUNNER} --check --brains ${lineup})
string(REGEX MATCHALL " My C\\+\\+ Brain\n" names "${output}")
list(LENGTH names count)
if(NOT count EQUAL 6)
  message(FATAL_ERROR "expected the name \"My C++ Brain\" in six slots:\n${output}")
endif()
