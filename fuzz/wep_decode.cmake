skyvane_fuzz_target(wep_decode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/wep_decode_fuzz.cpp
                    LIBS skyvane_profile)
