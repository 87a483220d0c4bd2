# SPDX-License-Identifier: GPL-3.0-or-later
# orlaquin_layer(NAME DEPS dep...): one static library per layer folder, built from every .cpp in
# the folder (new files need no CMake change). A folder without sources yet becomes an
# interface library so that layers above it can already name it.
function(orlaquin_layer name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  file(GLOB resources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  set(target orlaquin_${name})
  if(sources)
    add_library(${target} STATIC ${sources} ${headers} ${resources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} PUBLIC ${L_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
endfunction()
