# velmora_test(NAME SOURCES... [LIBS ...] [RESOURCE_LOCK NAME] [WEB_ENGINE]): one GoogleTest binary
# of an area's tests/ folder; tests that hold the same resource lock never run at the same time.
# WEB_ENGINE: its processes (or the programs it starts) host Qt WebEngine.
# Every binary runs on the shared sandbox main (temporary system drive, registry, runtime folders).
function(velmora_test name)
  cmake_parse_arguments(T "WEB_ENGINE" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_testing velmora_warnings ${T_LIBS})
  set(properties)
  if(VELMORA_SANITIZER_ENVIRONMENT)
    set(properties ENVIRONMENT "${VELMORA_SANITIZER_ENVIRONMENT}")
  endif()
  if(T_WEB_ENGINE AND VELMORA_SANITIZE STREQUAL "thread")
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/testing/sanitizers/web-engine-test.map)
  endif()
  if(T_WEB_ENGINE AND VELMORA_WEB_ENGINE_SANITIZER_OPTIONS)
    # a second variable, since the test properties pass through discovery as a flat list
    list(APPEND properties ENVIRONMENT_MODIFICATION "${VELMORA_WEB_ENGINE_SANITIZER_OPTIONS}")
  endif()
  if(T_WEB_ENGINE)
    target_link_libraries(${name} PRIVATE velmora_testing_web_engine)
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${properties})
endfunction()

# velmora_fuzz_target(NAME SOURCES... [LIBS ...]): one fuzz program over a parser of outside input,
# with its corpus in the folder NAME beside the sources (and optionally a dictionary NAME.dict).
# With VELMORA_FUZZ it is a libFuzzer program; otherwise the replay main runs it over the corpus.
# Either way ctest runs the corpus once (label "fuzz"), and scripts/fuzz finds the program and its
# corpus in fuzz-targets.txt.
add_custom_target(fuzz_targets)
function(velmora_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${name})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE velmora_fuzz velmora_warnings ${F_LIBS})
  add_dependencies(fuzz_targets ${name})
  if(VELMORA_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_test(NAME ${name}.corpus COMMAND ${name} -runs=0 ${corpus})
  else()
    target_link_libraries(${name} PRIVATE velmora_fuzz_replay)
    add_test(NAME ${name}.corpus COMMAND ${name} ${corpus})
  endif()
  set(properties LABELS fuzz TIMEOUT 120)
  if(VELMORA_SANITIZER_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${VELMORA_SANITIZER_ENVIRONMENT}")
  endif()
  set_tests_properties(${name}.corpus PROPERTIES ${properties})
  set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZ_LIST "$<TARGET_FILE:${name}> ${corpus}\n")
endfunction()

# Writes fuzz-targets.txt: one "program corpus-folder" line per fuzz program.
function(velmora_write_fuzz_list)
  get_property(lines GLOBAL PROPERTY VELMORA_FUZZ_LIST)
  string(JOIN "" content ${lines})
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${content}")
endfunction()

# velmora_build_program(NAME): a program the build runs that links outside libraries only (the
# painters on Qt). Built without the sanitizers: their run-time library cannot see the locking
# inside libraries that are not instrumented, and its reports there would fail the build step.
# Build steps that run code of ours stay instrumented, so a report there is a fault to fix.
function(velmora_build_program name)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${name} ${property})
    if(options)
      list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize")
      set_target_properties(${name} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()
