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

# Drops from the text in the variable named var AddressSanitizer's note when a
# run ends from deep inside a large stack (the call depth limit): three lines
# of the sanitizer's own, not the program's.
function(drop_sanitizer_notes var)
  string(REGEX REPLACE
         "==[0-9]+==WARNING: ASan is ignoring requested __asan_handle_no_return[^\n]*\nFalse positive error reports may follow\nFor details see [^\n]*\n"
         "" text "${${var}}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
