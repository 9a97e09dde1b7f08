skyvane_fuzz_target(scan_frames SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/scan_frames_fuzz.cpp
                    LIBS skyvane_wlapi_core skyvane_wlapi_id48 skyvane_sim)
