# Shared compile options and the helpers every folder uses.
add_library(velk_options INTERFACE)
target_compile_options(velk_options INTERFACE -Wall -Wextra)
if(VELK_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A batch includes its files, and GCC warns about their anonymous-namespace types as if they were in headers.
  target_compile_options(velk_options INTERFACE -Wno-subobject-linkage)
endif()
target_include_directories(velk_options INTERFACE ${PROJECT_SOURCE_DIR})
if(VELK_FUZZ)
  # Coverage for the fuzzer everywhere; each harness program links the fuzzer's main itself.
  target_compile_options(velk_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(velk_options INTERFACE -fsanitize=address,undefined)
elseif(VELK_SANITIZE)
  target_compile_options(velk_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
  target_link_options(velk_options INTERFACE -fsanitize=address,undefined)
elseif(VELK_THREAD_SANITIZE)
  target_compile_options(velk_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(velk_options INTERFACE -fsanitize=thread)
endif()

# Some 250 programs link the static libraries with full debug info: mold (scripts/bootstrap installs it) or lld
# do that in a fraction of the default linker's time, gold in most of the rest.
include(CheckLinkerFlag)
foreach(linker mold lld gold)
  string(TOUPPER ${linker} linker_id)
  check_linker_flag(CXX -fuse-ld=${linker} VELK_LINKER_${linker_id})
  if(VELK_LINKER_${linker_id})
    add_link_options(-fuse-ld=${linker})
    if(linker STREQUAL "mold")
      # mold 1.10 can start the read-only-after-relocation range (led by a thread-local block) in the page before
      # the writable segment when that segment starts on a page boundary; the loader then fails the program with
      # "cannot apply additional memory protection after relocation". Segments on pages of their own avoid it.
      add_link_options(LINKER:-z,separate-loadable-segments)
    endif()
    break()
  endif()
endforeach()
# Each of those programs carries the libraries' debug info; compressed, a build takes less than half the disk.
check_linker_flag(CXX LINKER:--compress-debug-sections=zlib VELK_LINKER_COMPRESS_DEBUG)
if(VELK_LINKER_COMPRESS_DEBUG)
  add_link_options(LINKER:--compress-debug-sections=zlib)
endif()
# The test programs' debug sections in zstd: it links them in about 70 % of zlib's time and takes less disk. gdb and
# binutils here read it; perf's libdw (elfutils 0.188) and GCC 12's sanitizer symboliser do not, so the program,
# the benchmarks and the sanitised builds keep zlib.
set(velk_test_debug_compression)
if(VELK_LINKER_COMPRESS_DEBUG AND NOT (VELK_SANITIZE OR VELK_THREAD_SANITIZE OR VELK_FUZZ))
  check_linker_flag(CXX LINKER:--compress-debug-sections=zstd VELK_LINKER_COMPRESS_DEBUG_ZSTD)
  if(VELK_LINKER_COMPRESS_DEBUG_ZSTD)
    set(velk_test_debug_compression LINKER:--compress-debug-sections=zstd)
  endif()
endif()

# velk_library(<name> SOURCES ... [DEPS ...]): a static library; DEPS are the libraries of the folders it includes.
function(velk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC velk_options ${ARG_DEPS})
endfunction()

# The shared CPU test vectors sit beside the checkout; a linked worktree finds them beside its main one.
set(velk_testdata ${PROJECT_SOURCE_DIR}/../shared/testdata)
if(NOT EXISTS ${velk_testdata})
  execute_process(COMMAND git rev-parse --path-format=absolute --git-common-dir
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE velk_git_common OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(velk_git_common)
    get_filename_component(velk_main_root ${velk_git_common} DIRECTORY)
    set(velk_testdata ${velk_main_root}/../shared/testdata)
  endif()
endif()
set(VELK_TESTDATA_DIR ${velk_testdata} CACHE PATH "Public CPU test vectors (tests skip when absent)")

# Every CTest test has a TIMEOUT, so that one that hangs fails instead of holding CI: this one unless it gives its
# own (velk_test PROPERTIES TIMEOUT n, or set_tests_properties after add_test). The end-to-end kit's waits end well
# inside it. The sanitised builds run several times slower (the kit's waits stretch four times there): every bound,
# a test's own too, is four times as long in them.
if(VELK_SANITIZE OR VELK_THREAD_SANITIZE OR VELK_FUZZ)
  set(velk_test_timeout_scale 4)
else()
  set(velk_test_timeout_scale 1)
endif()
math(EXPR velk_test_timeout "600 * ${velk_test_timeout_scale}")

# A test's own TIMEOUT as this build gives it.
function(velk_scaled_timeout seconds out)
  math(EXPR scaled "${seconds} * ${velk_test_timeout_scale}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# The TIMEOUT of each test add_test made in the current folder: the default for one that has none, its own scaled
# for the build for one that has. velk_test calls it at the end of every folder that registers a test;
# tests/CMakeLists.txt names a folder it missed. A test is bounded once, however often it is called.
function(velk_bound_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  get_property(bounded DIRECTORY PROPERTY velk_tests_timed)
  foreach(test IN LISTS tests)
    if(test IN_LIST bounded)
      continue()
    endif()
    get_test_property(${test} TIMEOUT timeout)
    if(timeout)
      velk_scaled_timeout(${timeout} timeout)
    else()
      set(timeout ${velk_test_timeout})
    endif()
    set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
    list(APPEND bounded ${test})
  endforeach()
  set_property(DIRECTORY PROPERTY velk_tests_timed "${bounded}")
  set_property(DIRECTORY PROPERTY velk_tests_bounded TRUE)
endfunction()

# What every test program and the precompiled header they share are compiled with (the header is taken only by a
# compile with the same flags).
function(velk_test_flags name)
  target_link_libraries(${name} PRIVATE velk_options GTest::gmock GTest::gtest)
  target_compile_definitions(${name} PRIVATE
    VELK_TESTDATA_DIR="${VELK_TESTDATA_DIR}")
  # The test code itself at -Og: it compiles in three quarters of the time of -O2 and steps better in gdb.
  # The libraries under test, the kits and the benchmarks keep the build type's optimisation.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-Og>)
  # Most of them get -pthread from a library they use, and the header is taken only with the same macros.
  target_compile_options(${name} PRIVATE -pthread)
endfunction()

# velk_test(<name> SOURCES ... [DEPS ...] [LABELS ...] [PROPERTIES <prop> <value> ...]):
# a GoogleTest program registered with CTest, each test with the default TIMEOUT unless PROPERTIES gives one (scaled
# for the build as the default is).
# Tests labelled "window" each take an X server of their own from
# the ones scripts/test starts (a "display" resource), or take turns on $DISPLAY when run without them.
function(velk_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  velk_test_flags(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main)
  # After the directory's zlib option, so the linker takes this one.
  target_link_options(${name} PRIVATE ${velk_test_debug_compression})
  # GoogleTest's and GoogleMock's headers and the standard headers the tests and the code under test include,
  # parsed once for every test program: the standard ones added a tenth to a fifth of a batch's compile.
  if(VELK_TEST_PCH)
    if(NOT TARGET velk_test_pch)
      add_library(velk_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/support/test_pch.cpp)
      velk_test_flags(velk_test_pch)
      # Compiled as the programs' own code is (-fPIE, not a library's -fPIC), or GCC will not take the header.
      set_target_properties(velk_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(velk_test_pch PRIVATE -fPIE)
      target_precompile_headers(velk_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <atomic>
        <chrono> <cmath> <condition_variable> <cstdio> <cstdlib> <cstring> <deque> <filesystem> <fstream> <functional>
        <mutex> <optional> <random> <span> <thread>)
    endif()
    target_precompile_headers(${name} REUSE_FROM velk_test_pch)
  endif()
  set(props ${ARG_PROPERTIES})
  list(FIND props TIMEOUT timeout_at)
  if(timeout_at EQUAL -1)
    list(APPEND props TIMEOUT ${velk_test_timeout})
  else()
    math(EXPR value_at "${timeout_at} + 1")
    list(GET props ${value_at} timeout)
    velk_scaled_timeout(${timeout} timeout)
    list(REMOVE_AT props ${value_at})
    list(INSERT props ${value_at} ${timeout})
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
    if("window" IN_LIST ARG_LABELS)
      list(APPEND props RESOURCE_GROUPS display:1)
      set_target_properties(${name} PROPERTIES
        CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/support/on_x_display)
    endif()
  endif()
  velk_scaled_timeout(60 discovery_timeout)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT ${discovery_timeout} PROPERTIES ${props})
  # The folder's add_test tests, once it is read to its end.
  get_property(deferred DIRECTORY PROPERTY velk_tests_bound_deferred)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY velk_tests_bound_deferred TRUE)
    cmake_language(DEFER CALL velk_bound_tests)
  endif()
endfunction()

# What every benchmark program and the precompiled header they share are compiled with.
function(velk_bench_flags name)
  target_link_libraries(${name} PRIVATE velk_options benchmark::benchmark)
  # As for the tests: the header is taken only with the same macros, and some get -pthread from a library.
  target_compile_options(${name} PRIVATE -pthread)
endfunction()

# velk_bench(<name> SOURCES ... [DEPS ...]): a Google Benchmark program (not run by CTest).
function(velk_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  velk_bench_flags(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark_main)
  # Google Benchmark's header and the standard headers most of them include, parsed once for all of them: they
  # were two thirds of a benchmark's compile.
  if(VELK_BENCH_PCH)
    if(NOT TARGET velk_bench_pch)
      add_library(velk_bench_pch OBJECT ${PROJECT_SOURCE_DIR}/bench/bench_pch.cpp)
      velk_bench_flags(velk_bench_pch)
      # Compiled as the programs' own code is (-fPIE, not a library's -fPIC), or GCC will not take the header.
      set_target_properties(velk_bench_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(velk_bench_pch PRIVATE -fPIE)
      target_precompile_headers(velk_bench_pch PRIVATE <benchmark/benchmark.h> <algorithm> <array> <atomic>
        <chrono> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <functional> <map> <memory> <mutex>
        <optional> <set> <sstream> <string> <thread> <utility> <vector>)
    endif()
    target_precompile_headers(${name} REUSE_FROM velk_bench_pch)
  endif()
endfunction()
