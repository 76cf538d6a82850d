# velmora_test(NAME SOURCES... [LIBS ...] [RESOURCE_LOCK NAME]): one GoogleTest binary of an area's
# tests/ folder; tests that hold the same resource lock never run at the same time.
# Every binary runs on the shared sandbox main (temporary system drive, registry, runtime folders).
function(velmora_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_testing velmora_warnings ${T_LIBS})
  set(properties)
  if(VELMORA_SANITIZE STREQUAL "address")
    set(properties ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${properties})
endfunction()
