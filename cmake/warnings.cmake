# Warnings are errors everywhere; the conversions are checked because the byte layouts
# mix signed and unsigned widths and a silent narrowing would corrupt a field.
function(varlo_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wcast-qual -Wformat=2 -Wundef -Werror)
endfunction()
