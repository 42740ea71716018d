# Tests may reach into a form through its generated ui_X.h: they use the libraries' own
# generated headers instead of running uic themselves.
function(orvale_test_includes name)
    set_target_properties(${name} PROPERTIES AUTOUIC OFF)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    foreach(lib platform common comm console records reports holders controllers)
        target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/${lib}/orvale_${lib}_autogen/include)
        # those headers must exist before the test's own sources compile
        if(TARGET orvale_${lib})
            add_dependencies(${name} orvale_${lib})
        endif()
    endforeach()
endfunction()

# orvale_add_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [GUI] [TIMEOUT s] [LABELS l])
# One QtTest executable per area, registered with ctest. GUI tests run on the offscreen platform.
function(orvale_add_test name)
    cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
    orvale_test_includes(${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    # Each test program keeps its user settings (reader port, sealing key) in a folder of its own
    # under the build tree: never the user's own, and never another test program's.
    set(env "QT_QPA_PLATFORM=offscreen;ORVALE_PROGRAM_DIR=${ORVALE_PROGRAM_DIR};ORVALE_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    list(APPEND env "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name}")
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
    if(T_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    endif()
    add_dependencies(${name} program_files program_assets)
endfunction()

# orvale_add_bench(name SOURCES ... LIBS ...): built with the tests, run by hand, not by ctest.
function(orvale_add_bench name)
    cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS})
    orvale_test_includes(${name})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    add_dependencies(${name} program_files program_assets)
endfunction()
