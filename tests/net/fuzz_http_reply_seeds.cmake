# The target writes its own seeds (valid replies, URLs and cookies) when
# QV_FUZZ_MAKE_SEEDS names a folder.
set(ENV{QV_FUZZ_MAKE_SEEDS} ${CORPUS})
execute_process(COMMAND ${program} RESULT_VARIABLE rc)
unset(ENV{QV_FUZZ_MAKE_SEEDS})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "writing the fuzz seeds failed")
endif()
