# Arbitrary argument vectors for the console utility's command line.
if(TARGET skyvane_regtool)
  skyvane_fuzz_target(cfgtool_args SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/cfgtool_args_fuzz.cpp
                      LIBS skyvane_regtool)
endif()
