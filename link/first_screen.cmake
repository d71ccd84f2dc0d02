# tulvo_place_first_screen(TARGET): links TARGET with the linker's own script,
# into whose one .text link/first_screen.ld is included, so that the
# calendar's code up to its first screen lies together at the head of its
# code.  Inside .text, not in a section of its own, which would hide those
# functions' names from valgrind.  The script is the one the linker shows
# for a link with the build's own flags (-no-pie has another); a linker that
# shows none (lld, gold, mold) links in its own order.
function(tulvo_place_first_screen target)
  set(order ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/first_screen.ld)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/${target}-link-probe)
  file(WRITE ${probe}.cpp "int main() { return 0; }\n")
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${flags} ${probe}.cpp -o ${probe} -Wl,--verbose
                  OUTPUT_VARIABLE script ERROR_QUIET RESULT_VARIABLE status)
  # GNU ld prints its script between two rules of "=".
  set(rule "==================================================\n")
  set(hot "    *(.text.hot .text.hot.*)\n")
  string(FIND "${script}" "${rule}" start)
  string(FIND "${script}" "${rule}" end REVERSE)
  string(FIND "${script}" "${hot}" hot_at)
  if(NOT status EQUAL 0 OR start LESS 0 OR NOT end GREATER start OR NOT hot_at GREATER start OR
     NOT hot_at LESS end)
    message(STATUS "The linker shows no script: ${target} links without its first screen's order")
    return()
  endif()
  string(LENGTH "${rule}" rule_length)
  math(EXPR start "${start} + ${rule_length}")
  math(EXPR length "${end} - ${start}")
  string(SUBSTRING "${script}" ${start} ${length} script)
  # After the start-up code (main, the static constructors), before the rest.
  string(REPLACE "${hot}" "    INCLUDE \"${order}\"\n${hot}" script "${script}")
  file(WRITE ${CMAKE_BINARY_DIR}/${target}.ld "${script}")
  target_link_options(${target} PRIVATE "LINKER:-T,${CMAKE_BINARY_DIR}/${target}.ld")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
endfunction()
