# SPDX-License-Identifier: GPL-3.0-or-later
# dravemot_add_test(NAME SOURCES src... LIBS lib... [WIDGETS] [E2E] [SYSTEM_TMPDIR] [SHARDS n]
#                   [ENV var=value...] [TIMEOUT seconds] [FUNCTION_TIMEOUT seconds])
# One Qt Test executable holding one test class, registered with CTest as one entry. Every test
# runs offscreen (WIDGETS marks the window tests) and fails fast: a crash prints no stack dump,
# a row of a test function (or a function without rows) that runs past FUNCTION_TIMEOUT
# (default 20 s) fails naming itself (tests/TestWatchdog.cpp), one row of an end-to-end test past
# ROW_TIME_LIMIT (30 s, see RowTimeLimit.h) likewise, and the whole executable fails after
# TIMEOUT (default 60 s). Sanitized builds get three times as long. Qt's own function time-out
# is only a backstop at TIMEOUT: on Qt 6.4 it can count several functions as one on a busy
# machine.
# Each test carries the label "e2e" (it runs the programs, the virtual phone or the tool, as
# processes: every test below tests/e2e/, and those marked E2E) or "unit" (`ctest -L unit`).
# Temporary files go below the build tree (TMPDIR, XDG_RUNTIME_DIR), so that nothing a test
# leaves, even one that was killed, lands in the system's temporary folder; SYSTEM_TMPDIR keeps
# the system's for a test whose rows run as another user, who cannot reach the build tree: that
# test cleans up after itself. SHARDS n runs the rows of a slow program as n ctest entries
# (NAME_shard1 ...), side by side: every n-th row each (tests/shard.sh).
set(DRAVEMOT_TEST_TMPDIR ${PROJECT_BINARY_DIR}/test-tmp)
set(DRAVEMOT_TEST_RUNTIME_DIR ${PROJECT_BINARY_DIR}/test-runtime)
# Made at every build, so that a removed folder is back before the tests run; Qt wants the
# runtime folder to be the user's own alone.
add_custom_target(dravemot_test_folders ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DRAVEMOT_TEST_TMPDIR}
  COMMAND install -d -m 0700 ${DRAVEMOT_TEST_RUNTIME_DIR}
  VERBATIM)

# The label and the temporary folders of a test that dravemot_add_test did not make.
function(dravemot_test_properties label)
  foreach(test ${ARGN})
    set_property(TEST ${test} APPEND PROPERTY LABELS ${label})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "TMPDIR=${DRAVEMOT_TEST_TMPDIR}"
                                                          "XDG_RUNTIME_DIR=${DRAVEMOT_TEST_RUNTIME_DIR}")
  endforeach()
endfunction()

function(dravemot_add_test name)
  cmake_parse_arguments(T "WIDGETS;E2E;SYSTEM_TMPDIR" "TIMEOUT;FUNCTION_TIMEOUT;SHARDS"
                        "SOURCES;LIBS;ENV" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dravemot_add_test(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  set(timeout 60)
  set(function_timeout 20)
  set(row_time_limit 30)
  if(T_TIMEOUT)
    set(timeout ${T_TIMEOUT})
  endif()
  if(T_FUNCTION_TIMEOUT)
    set(function_timeout ${T_FUNCTION_TIMEOUT})
  endif()
  if(DRAVEMOT_SANITIZE)
    math(EXPR timeout "${timeout} * 3")
    math(EXPR function_timeout "${function_timeout} * 3")
    math(EXPR row_time_limit "${row_time_limit} * 3")
  endif()
  math(EXPR backstop_ms "${timeout} * 1000")

  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:dravemot_test_watchdog>)
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  set(env "QT_QPA_PLATFORM=offscreen" "QTEST_DISABLE_STACK_DUMP=1"
          "DRAVEMOT_TEST_ROW_LIMIT=${function_timeout}" "QTEST_FUNCTION_TIMEOUT=${backstop_ms}"
          "DRAVEMOT_ROW_TIME_LIMIT=${row_time_limit}" ${T_ENV})
  # Backups and other data the programs keep go below the build tree, never the real home; an
  # installed package's data (its eeprom.dsc) is not seen, nor are settings of the real home.
  list(APPEND env "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-data-home"
                  "XDG_DATA_DIRS=${PROJECT_BINARY_DIR}/test-data-dirs"
                  "XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-config-home")
  if(DRAVEMOT_SANITIZE)
    list(APPEND env "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")
  endif()
  list(APPEND env "XDG_RUNTIME_DIR=${DRAVEMOT_TEST_RUNTIME_DIR}")
  if(NOT T_SYSTEM_TMPDIR)
    list(APPEND env "TMPDIR=${DRAVEMOT_TEST_TMPDIR}")
  endif()
  set(label unit)
  set(e2e_folder ${PROJECT_SOURCE_DIR}/tests/e2e)
  cmake_path(IS_PREFIX e2e_folder ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE below_e2e)
  if(T_E2E OR below_e2e)
    set(label e2e)
  endif()

  set(tests ${name})
  if(T_SHARDS GREATER 1)
    set(tests)
    foreach(shard RANGE 1 ${T_SHARDS})
      add_test(NAME ${name}_shard${shard}
               COMMAND bash ${PROJECT_SOURCE_DIR}/tests/shard.sh $<TARGET_FILE:${name}> ${shard}
                       ${T_SHARDS})
      list(APPEND tests ${name}_shard${shard})
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${tests} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${timeout} LABELS ${label})
endfunction()
