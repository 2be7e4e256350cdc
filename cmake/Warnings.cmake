# Strict warnings for our own targets only; third-party headers stay quiet.
function(korvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()
