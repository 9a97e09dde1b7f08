skyvane_fuzz_target(scenario SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/scenario_fuzz.cpp LIBS skyvane_sim)
