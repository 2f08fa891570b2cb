# find_package(Skitterun) for brain authors: the Skitterun::brain_api target (the header) and
# skitterun_add_brain().
include("${CMAKE_CURRENT_LIST_DIR}/SkitterunTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/SkitterunBrain.cmake")
