# quillet_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [ENV <VAR=value...>]
#                  [LABELS <labels...>] [TIMEOUT <seconds>] [PRIVATE_SERVICES])
# One QtTest executable registered with ctest. Tests run headless unless ENV
# overrides QT_QPA_PLATFORM (e.g. xcb for the tests that need a real X server).
# PRIVATE_SERVICES runs the program under an X server, sound server and
# session bus of its own (scripts/with-services.sh), for a program that owns
# names, windows or the hot key there: such programs then run side by side.
function(quillet_add_test)
  cmake_parse_arguments(T "PRIVATE_SERVICES" "NAME;TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  target_compile_definitions(${T_NAME} PRIVATE
    QUILLET_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
    QUILLET_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLET_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(T_PRIVATE_SERVICES)
    add_test(NAME ${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-services.sh $<TARGET_FILE:${T_NAME}>)
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(QUILLET_SANITIZE OR QUILLET_TSAN)
    # The sanitizers slow everything down; see tests/support/TestTime.h.
    target_compile_definitions(${T_NAME} PRIVATE QUILLET_SANITIZED)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
  endif()
  # Each program has a cache folder of its own: an application launched by one
  # program clears the scratch files it finds there, which would otherwise be
  # another program's transfers in flight.
  set(env "QT_QPA_PLATFORM=offscreen" "LANG=en_US.UTF-8" "LC_ALL=C.UTF-8" "TZ=UTC"
    "XDG_CACHE_HOME=${PROJECT_BINARY_DIR}/test-cache/${T_NAME}")
  list(APPEND env ${T_ENV})
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
  if(DEFINED quillet_test_cost_${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES COST ${quillet_test_cost_${T_NAME}})
  endif()
endfunction()

# quillet_add_bench(NAME <name> SOURCES <files...> [LIBS <targets...>])
function(quillet_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE benchmark::benchmark ${B_LIBS})
  target_include_directories(${B_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
  target_compile_definitions(${B_NAME} PRIVATE QUILLET_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# quillet_unity(<target> [SKIP <sources...>])
# With QUILLET_UNITY on, compiles the target's sources in batches of 16, each
# batch as one file: the Qt headers are then read once per batch instead of
# once per source. SKIP names sources that cannot share a batch (file-local
# names that clash with another source's).
function(quillet_unity target)
  cmake_parse_arguments(U "" "" "SKIP" ${ARGN})
  if(NOT QUILLET_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  # A batch includes its sources as headers, so GCC would warn about every
  # file-local type a coroutine frame or template holds.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  if(U_SKIP)
    set_source_files_properties(${U_SKIP} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()
