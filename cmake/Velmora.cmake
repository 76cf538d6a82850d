# velmora_test(NAME SOURCES... [LIBS ...]): one GoogleTest binary of an area's tests/ folder.
# Every binary runs on the shared sandbox main (temporary system drive, registry, runtime folders).
function(velmora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_testing velmora_warnings ${T_LIBS})
  set(environment)
  if(VELMORA_SANITIZE STREQUAL "address")
    set(environment ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${environment})
endfunction()
