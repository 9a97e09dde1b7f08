skyvane_fuzz_target(profile_values SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/profile_values_fuzz.cpp
                    LIBS skyvane_profile skyvane_driverlink skyvane_platform)
