# SPDX-License-Identifier: GPL-3.0-or-later
# dravemot_add_test(NAME SOURCES src... LIBS lib... [WIDGETS] [ENV var=value...]
#                   [TIMEOUT seconds] [FUNCTION_TIMEOUT seconds])
# One Qt Test executable holding one test class, registered with CTest as one entry. Every test
# runs offscreen (WIDGETS marks the window tests) and fails fast: a crash prints no stack dump,
# a row of a test function (or a function without rows) that runs past FUNCTION_TIMEOUT
# (default 20 s) fails naming itself (tests/TestWatchdog.cpp), one row of an end-to-end test past
# ROW_TIME_LIMIT (30 s, see RowTimeLimit.h) likewise, and the whole executable fails after
# TIMEOUT (default 60 s). Sanitized builds get three times as long. Qt's own function time-out
# is only a backstop at TIMEOUT: on Qt 6.4 it can count several functions as one on a busy
# machine.
function(dravemot_add_test name)
  cmake_parse_arguments(T "WIDGETS" "TIMEOUT;FUNCTION_TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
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
  add_test(NAME ${name} COMMAND ${name})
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
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${timeout})
endfunction()
