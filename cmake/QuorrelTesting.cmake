# quorrel_add_test(<name> LABEL unit|integration [THREADS] SOURCES ... LIBS ...)
# One GoogleTest program; each of its cases becomes a CTest test with the given label. THREADS
# adds the label `threads`: the program runs threads of ours against real servers, and the
# sanitizer presets run it beside the unit tests.
function(quorrel_add_test name)
  cmake_parse_arguments(ARG "THREADS" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  include(GoogleTest)
  gtest_discover_tests(${name} PROPERTIES LABELS ${ARG_LABEL} DISCOVERY_TIMEOUT 60)
  if(ARG_THREADS)
    # The discovery passes its properties on as one flat list, so the second label is added by
    # a file CTest reads after the discovered cases, over the list of their names.
    set(labels_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_threads_label.cmake")
    file(WRITE "${labels_file}"
      "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${ARG_LABEL};threads\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_file}")
  endif()
endfunction()
