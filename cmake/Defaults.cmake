# Compiler flags shared by every target of the project.

set(TAVRIN_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wpedantic -Wconversion -Wsign-conversion
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TAVRIN_WARNINGS -Wduplicated-cond -Wlogical-op -Wuseless-cast)
endif()
if(TAVRIN_WERROR)
  list(APPEND TAVRIN_WARNINGS -Werror)
endif()

if(TAVRIN_SANITIZE AND TAVRIN_TSAN)
  message(FATAL_ERROR "TAVRIN_SANITIZE and TAVRIN_TSAN cannot be combined")
endif()

# Sanitizers apply to the whole build (libraries and tests alike) so that every frame is checked.
if(TAVRIN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TAVRIN_TSAN)
  # Asio's fences are not modelled by ThreadSanitizer; g++ warns about each of them. Optimised, g++ 12
  # also mistakes Asio's coroutine frame allocator for a mismatched new/delete pair.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer
                      $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan> $<$<CXX_COMPILER_ID:GNU>:-Wno-mismatched-new-delete>)
  add_link_options(-fsanitize=thread)
endif()
if(TAVRIN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TAVRIN_FUZZ needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Applies the project's warnings to one of our own targets (never to third-party code).
function(tavrin_defaults target)
  target_compile_options(${target} PRIVATE ${TAVRIN_WARNINGS})
endfunction()
