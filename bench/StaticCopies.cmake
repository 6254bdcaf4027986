# Copies of the image libraries for a program linked wholly static: the preparation tool, timed as a
# whole process, starts measurably sooner without the dynamic loader mapping and relocating shared
# libraries first. The libraries themselves link Debian's shared codecs and fmt, so that security
# updates reach the program; a copy is built from the same sources and links, instead of each shared
# library, its static form. Debian ships fmt only as a shared library: copies use it header-only.
# Only for code that uses nothing the C library loads at run time (name services, locales, iconv).

find_library(TAVRIN_JPEG_ARCHIVE NAMES libjpeg.a REQUIRED)
find_library(TAVRIN_PNG_ARCHIVE NAMES libpng16.a libpng.a REQUIRED)
find_library(TAVRIN_ZLIB_ARCHIVE NAMES libz.a REQUIRED)
set(TAVRIN_STATIC_FORM_fmt::fmt fmt::fmt-header-only)
set(TAVRIN_STATIC_FORM_JPEG::JPEG ${TAVRIN_JPEG_ARCHIVE})
set(TAVRIN_STATIC_FORM_PNG::PNG ${TAVRIN_PNG_ARCHIVE} ${TAVRIN_ZLIB_ARCHIVE})

# Builds <original>_static. Libraries it links that have a copy (made earlier) or a static form are
# replaced by that; the rest (header-only libraries, threads) are linked as they are, and a shared
# library missing from the forms above fails the static link.
function(tavrin_static_copy original)
  get_target_property(dir ${original} SOURCE_DIR)
  get_target_property(sources ${original} SOURCES)
  get_target_property(includes ${original} INCLUDE_DIRECTORIES)
  get_target_property(libs ${original} LINK_LIBRARIES)
  set(copy ${original}_static)
  list(TRANSFORM sources PREPEND ${dir}/)
  add_library(${copy} STATIC EXCLUDE_FROM_ALL ${sources})
  # Per-file options (such as the resampler's optimisation) belong to the directory that set them.
  foreach(source IN LISTS sources)
    get_source_file_property(options ${source} DIRECTORY ${dir} COMPILE_OPTIONS)
    if(options)
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
  endforeach()
  if(includes)
    target_include_directories(${copy} PUBLIC ${includes})
  endif()
  set(static_libs)
  if(NOT libs)
    set(libs)
  endif()
  foreach(lib IN LISTS libs)
    if(TARGET ${lib}_static)
      list(APPEND static_libs ${lib}_static)
    elseif(DEFINED TAVRIN_STATIC_FORM_${lib})
      list(APPEND static_libs ${TAVRIN_STATIC_FORM_${lib}})
    else()
      list(APPEND static_libs ${lib})
    endif()
  endforeach()
  target_link_libraries(${copy} PUBLIC ${static_libs})
  tavrin_defaults(${copy})
endfunction()

tavrin_static_copy(tavrin_base)
tavrin_static_copy(tavrin_model_base)
tavrin_static_copy(tavrin_imaging)
