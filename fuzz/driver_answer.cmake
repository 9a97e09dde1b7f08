skyvane_fuzz_target(driver_answer SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/driver_answer_fuzz.cpp
                    LIBS skyvane_driverlink skyvane_platform)
