# One static library per top-level folder: every .cpp under it except tests.
function(corvane_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/testdata/")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  # The native desktop's toolkit code is built into the program only (CMakeLists.txt).
  list(FILTER srcs EXCLUDE REGEX "/platform/shell/native/")
  if(NOT srcs)
    set(stub ${CMAKE_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "namespace { [[maybe_unused]] int corvane_empty_unit = 0; }\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} ${ARGN})
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.hpp)
endfunction()

# One test executable per top-level folder from its *_test.cpp files.
function(corvane_tests name dir lib)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_test.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${lib} GTest::gtest GTest::gmock GTest::gtest_main)
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.hpp)
  target_compile_definitions(${name} PRIVATE CORVANE_TESTDATA_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 LABELS "${dir}"
    ENVIRONMENT "CORVANE_OFFLINE=1")
endfunction()

# The web UI is built into the binary: every file under ui/ becomes an entry of a generated table.
function(corvane_embed_ui target uidir)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${uidir}/*)
  set(out ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DUI_DIR=${uidir} -DOUT=${out} -P ${CMAKE_SOURCE_DIR}/cmake/embed_ui.cmake
    DEPENDS ${files} ${CMAKE_SOURCE_DIR}/cmake/embed_ui.cmake
    COMMENT "Embedding the web UI")
  target_sources(${target} PRIVATE ${out})
endfunction()
