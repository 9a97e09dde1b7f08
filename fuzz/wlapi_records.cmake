if(TARGET skyvane_wlapi_core)
  skyvane_fuzz_target(wlapi_records SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/wlapi_records_fuzz.cpp
                      LIBS skyvane_wlapi_core skyvane_wlapi_id48)
endif()
