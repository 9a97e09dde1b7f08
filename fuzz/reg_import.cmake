# REGEDIT4 text as wlreg import reads it.
if(TARGET skyvane_regfile)
  skyvane_fuzz_target(reg_import SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/reg_import_fuzz.cpp LIBS skyvane_regfile)
endif()
