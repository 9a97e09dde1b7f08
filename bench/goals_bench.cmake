# The figures of bench/run.sh need the API library's core, the daemon, the
# console utility and the minimal client that is their baseline.
if(TARGET skyvane_wlapi_core AND TARGET skyvane_wlapi_id48 AND TARGET wlsimd AND TARGET cfgtool48
   AND TARGET skyvane_test_support)
  add_executable(bench_min_client ${CMAKE_CURRENT_SOURCE_DIR}/min_client.c)
  target_link_libraries(bench_min_client PRIVATE SQLite::SQLite3 skyvane_warnings)
  add_executable(bench_peak_probe ${CMAKE_CURRENT_SOURCE_DIR}/peak_probe.c)
  target_link_libraries(bench_peak_probe PRIVATE skyvane_warnings)
  target_link_libraries(goals_bench PRIVATE skyvane_wlapi_core skyvane_wlapi_id48 skyvane_test_support SQLite::SQLite3)
  target_compile_definitions(goals_bench PRIVATE
    SKYVANE_WLSIMD="$<TARGET_FILE:wlsimd>"
    SKYVANE_CFGTOOL48="$<TARGET_FILE:cfgtool48>"
    SKYVANE_MIN_CLIENT="$<TARGET_FILE:bench_min_client>"
    SKYVANE_PEAK_PROBE="$<TARGET_FILE:bench_peak_probe>")
  add_dependencies(goals_bench wlsimd cfgtool48 bench_min_client bench_peak_probe)
else()
  set_target_properties(goals_bench PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
