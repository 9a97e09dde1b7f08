# One target carries the project's warning flags; every target of ours links it.
add_library(skyvane_warnings INTERFACE)
target_compile_options(skyvane_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(SKYVANE_WERROR)
  target_compile_options(skyvane_warnings INTERFACE -Werror)
endif()
