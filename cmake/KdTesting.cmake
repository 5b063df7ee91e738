# kd_add_gtest(<name> SOURCES ... [LIBS ...] [DISPLAY] [PORT_LOCK] [TIMEOUT s] [LABELS ...])
#
# One CTest entry per test binary. DISPLAY tests run under Xvfb (an existing
# DISPLAY is used when there is one). PORT_LOCK tests bind the application's
# fixed port and therefore never run at the same time as each other.
function(kd_add_gtest name)
  cmake_parse_arguments(T "DISPLAY;PORT_LOCK" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    KD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KD_BINARY_DIR="${PROJECT_BINARY_DIR}"
    KD_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared")
  set(cmd $<TARGET_FILE:${name}>)
  set(labels ${T_LABELS})
  if(T_DISPLAY)
    set(cmd ${PROJECT_SOURCE_DIR}/tools/with-display.sh ${cmd})
    list(APPEND labels display)
  endif()
  add_test(NAME ${name} COMMAND ${cmd})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  if(T_PORT_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK app_port_47831)
  endif()
endfunction()
