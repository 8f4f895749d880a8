# The command-line words of the script test case CASE, in the list named by
# out_var: the lines of <case>.args (default: @SCRIPT@), with @SCRIPT@ the
# path of the script that runs and @WORK@ the scratch directory WORK.
function(case_words out_var script)
  set(words "@SCRIPT@")
  if(EXISTS "${CASE}.args")
    file(STRINGS "${CASE}.args" words)
  endif()
  set(argv)
  foreach(w IN LISTS words)
    string(REPLACE "@SCRIPT@" "${script}" w "${w}")
    string(REPLACE "@WORK@" "${WORK}" w "${w}")
    list(APPEND argv "${w}")
  endforeach()
  set(${out_var} "${argv}" PARENT_SCOPE)
endfunction()
