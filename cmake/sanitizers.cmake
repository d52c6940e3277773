# TEVANI_SANITIZE=address builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer; TEVANI_SANITIZE=thread with ThreadSanitizer.
# Applied to every target of the tree, tests included, so the whole suite runs
# under the checker.
set(TEVANI_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE TEVANI_SANITIZE PROPERTY STRINGS "" address thread)

if(TEVANI_SANITIZE STREQUAL "address")
  set(tevani_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)
elseif(TEVANI_SANITIZE STREQUAL "thread")
  set(tevani_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT TEVANI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TEVANI_SANITIZE must be empty, address or thread, not '${TEVANI_SANITIZE}'")
endif()

if(tevani_sanitize_flags)
  add_compile_options(${tevani_sanitize_flags})
  add_link_options(${tevani_sanitize_flags})
endif()
