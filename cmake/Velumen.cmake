# velumen_compile_alone(SOURCES ...)
# Leaves sources out of the unity batches. gcc takes a source included in a batch for a header,
# and warns (-Wsubobject-linkage) when a class there holds a member of a type without linkage.
# The frame of a member coroutine is such a class whenever it keeps a lambda, a qScopeGuard or
# the anonymous-namespace holder that Qt's qC* logging macros declare across a suspension: the
# frame is the compiler's own type, with nothing in our code to give linkage, so the sources
# that define such coroutines compile on their own, where the same frame draws no warning.
function(velumen_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# velumen_add_test(NAME SOURCES ... LIBS ...)
# One QtTest executable per class or workflow, registered with CTest. Every test runs
# with a private HOME and XDG folders so that it never touches the user's files.
function(velumen_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test velumen_testsupport ${ARG_LIBS})
  # A batch of one saves nothing, and gcc would take the test's only source for a header in it
  # (see velumen_compile_alone).
  list(LENGTH ARG_SOURCES source_count)
  if(source_count EQUAL 1)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/support/isolated.sh $<TARGET_FILE:${name}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # "sanitize" marks a test that runs clean under ASan/UBSan (./test.sh --sanitize runs them
  # all); the library and studio ones also run under the sanitizers in every ./test.sh.
  if("sanitize" IN_LIST ARG_LABELS AND CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests/(library|studio)$")
    list(APPEND ARG_LABELS sanitize-core)
    add_dependencies(velumen_sanitize_tests ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()
