# The seeding step of a fuzz target that writes its own seeds (see
# tests/fuzz_seeds.h): run once with QV_FUZZ_MAKE_SEEDS naming the corpus
# folder. Included by cmake/run_fuzz.cmake, which sets ${program} and ${CORPUS}.
set(ENV{QV_FUZZ_MAKE_SEEDS} ${CORPUS})
execute_process(COMMAND ${program} RESULT_VARIABLE rc)
unset(ENV{QV_FUZZ_MAKE_SEEDS})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "writing the fuzz seeds failed")
endif()
