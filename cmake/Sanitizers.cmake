# KORVANE_SANITIZER: "" (none), "address" (ASan + UBSan) or "thread" (TSan, on its own).
set(KORVANE_SANITIZER "" CACHE STRING "Sanitizer build: address, thread or empty")
set_property(CACHE KORVANE_SANITIZER PROPERTY STRINGS "" address thread)

if(KORVANE_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KORVANE_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KORVANE_SANITIZER STREQUAL "")
  message(FATAL_ERROR "Unknown KORVANE_SANITIZER '${KORVANE_SANITIZER}'")
endif()
