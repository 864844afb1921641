# Fuzz targets: one small program per reader of outside input (tests/fuzz/README.md).
#
# Each is built from its harness, the reader's own sources and corvane_core, so the fuzzing build
# (scripts/fuzz.sh, afl-g++ with the sanitizers) compiles a few dozen files rather than the tree.
# In the ordinary and sanitizer builds each replays its saved corpus and every input that once
# broke it, as a test labelled "fuzz"; nothing is fuzzed there.
set(CORVANE_FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)

add_library(corvane_fuzz_driver STATIC ${CORVANE_FUZZ_DIR}/driver.cpp)
target_include_directories(corvane_fuzz_driver PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(corvane_fuzz_driver PUBLIC corvane_core)

add_custom_target(fuzz_targets)

# corvane_fuzz_target(NAME SOURCES <reader sources...>): the program fuzz_NAME from
# tests/fuzz/NAME.cpp, and its replay test over corpus/NAME and regressions/NAME.
function(corvane_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES" ${ARGN})
  add_executable(fuzz_${name} ${CORVANE_FUZZ_DIR}/${name}.cpp ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE corvane_fuzz_driver)
  add_dependencies(fuzz_targets fuzz_${name})
  set(inputs)
  foreach(kind corpus regressions)
    if(EXISTS ${CORVANE_FUZZ_DIR}/${kind}/${name})
      list(APPEND inputs ${CORVANE_FUZZ_DIR}/${kind}/${name})
    endif()
  endforeach()
  add_test(NAME fuzz_replay_${name} COMMAND fuzz_${name} ${inputs})
  set_tests_properties(fuzz_replay_${name} PROPERTIES TIMEOUT 300 LABELS "fuzz" ENVIRONMENT "CORVANE_OFFLINE=1")
endfunction()

function(corvane_reader_sources out)
  set(all)
  foreach(pattern ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${pattern})
    list(APPEND all ${found})
  endforeach()
  list(FILTER all EXCLUDE REGEX "_test\\.cpp$")
  set(${out} ${all} PARENT_SCOPE)
endfunction()

corvane_fuzz_target(json)

corvane_reader_sources(_wire engine/wire/*.cpp)
corvane_fuzz_target(reply SOURCES ${_wire})

corvane_fuzz_target(settings)

corvane_fuzz_target(ipc SOURCES ${CMAKE_SOURCE_DIR}/app/dispatch/args.cpp)

corvane_reader_sources(_statement agents/statement/*.cpp agents/statement/*/*.cpp)
corvane_fuzz_target(statement SOURCES ${_statement} ${CMAKE_SOURCE_DIR}/tools/statement_fuzz/fuzz_one.cpp)

corvane_fuzz_target(settings_salvage SOURCES ${CMAKE_SOURCE_DIR}/app/settings/settings_file.cpp
  ${CMAKE_SOURCE_DIR}/platform/sync/recovering_mutex.cpp)

corvane_fuzz_target(link_frame SOURCES ${CMAKE_SOURCE_DIR}/engine/bridge/link_proofs.cpp)
target_link_libraries(fuzz_link_frame PRIVATE OpenSSL::Crypto)

corvane_fuzz_target(model_answer SOURCES ${CMAKE_SOURCE_DIR}/agents/llm/errors.cpp)

corvane_fuzz_target(trade_filter SOURCES ${CMAKE_SOURCE_DIR}/agents/trade_filter/filter.cpp)

corvane_fuzz_target(feed SOURCES ${CMAKE_SOURCE_DIR}/agents/news/feed_parse.cpp)
target_link_libraries(fuzz_feed PRIVATE pugixml::pugixml)

corvane_fuzz_target(price_csv SOURCES ${CMAKE_SOURCE_DIR}/app/tools/history_csv.cpp
  ${CMAKE_SOURCE_DIR}/agents/market/price_fields.cpp ${CMAKE_SOURCE_DIR}/agents/market/bars.cpp
  ${CMAKE_SOURCE_DIR}/agents/records/record_helpers.cpp)

corvane_fuzz_target(bridge_router SOURCES ${CMAKE_SOURCE_DIR}/engine/bridge/bridge_router.cpp
  ${CMAKE_SOURCE_DIR}/engine/bridge/key_check.cpp ${CMAKE_SOURCE_DIR}/engine/bridge/link_proofs.cpp
  ${CMAKE_SOURCE_DIR}/platform/asio/asio_impl.cpp)
target_link_libraries(fuzz_bridge_router PRIVATE OpenSSL::Crypto Boost::headers)

# The output readers share their file with the runs: the run's process handling links in too.
corvane_reader_sources(_ai_cli agents/llm/cli.cpp agents/llm/cli_tool.cpp agents/llm/errors.cpp agents/llm/request.cpp
  agents/llm/anthropic.cpp agents/llm/ollama.cpp platform/process/process.cpp)
corvane_fuzz_target(ai_cli SOURCES ${_ai_cli})

corvane_fuzz_target(bridge_session SOURCES ${CMAKE_SOURCE_DIR}/engine/bridge/bridge_router.cpp
  ${CMAKE_SOURCE_DIR}/engine/bridge/key_check.cpp ${CMAKE_SOURCE_DIR}/engine/bridge/link_proofs.cpp)
target_link_libraries(fuzz_bridge_session PRIVATE OpenSSL::Crypto)
