# Warnings every target of ours is built with.
add_library(zelvoft_warnings INTERFACE)
target_compile_options(zelvoft_warnings INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
