# Project-wide compile settings and helpers for tests and benchmarks.

add_compile_options(-Wall -Wextra)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_compile_options(-Werror=return-type)
endif()

if(TAVELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(Threads REQUIRED)

# The Windows build has no GLSL compiler: every shader it runs comes as SPIR-V from the
# table that a native build of this tree generates (tools/spirv_table). Without the table
# no shader would load, so the build stops here.
if(WIN32)
  set(TAVELO_SPIRV_TABLE "" CACHE FILEPATH "SPIR-V table of the shaders, from a native build")
  if(NOT EXISTS "${TAVELO_SPIRV_TABLE}")
    message(FATAL_ERROR "TAVELO_SPIRV_TABLE must name the SPIR-V table of the shaders"
      " (now: \"${TAVELO_SPIRV_TABLE}\"), or the Windows build would have none."
      " A native build of this tree generates it:\n"
      "  cmake -S . -B build -G Ninja && cmake --build build --target tavelo_spirv_table_file\n"
      "then pass it to this build:\n"
      "  -DTAVELO_SPIRV_TABLE=build/spirv/spirv_table.cpp")
  endif()
endif()

# tavelo_add_gtest(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# One test executable; each of its tests becomes a ctest test.
function(tavelo_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  include(GoogleTest)
  set(_props TIMEOUT 600)
  if(ARG_LABELS)
    list(APPEND _props LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${_props})
endfunction()

# tavelo_add_bench(<name> SOURCES <files...> LIBS <libs...>)
function(tavelo_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# Adds every immediate subdirectory of the current source dir that has a CMakeLists.txt.
macro(tavelo_add_child_dirs)
  file(GLOB _children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _children)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()
