# Warnings and sanitizers shared by every Kavrit target.
add_library(kavrit_options INTERFACE)
target_compile_options(kavrit_options INTERFACE -Wall -Wextra -Wpedantic)
if(KAVRIT_WERROR)
  target_compile_options(kavrit_options INTERFACE -Werror)
endif()
if(KAVRIT_SANITIZE)
  target_compile_options(kavrit_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(kavrit_options INTERFACE -fsanitize=address,undefined)
endif()

# Sanitised builds link the libraries as shared objects: statically, every test program
# carries the whole application (330 MB each with its debug and sanitizer data) and the build
# tree outgrows the disk. Release builds stay static, so the installed binary stands alone.
if(KAVRIT_SANITIZE)
  set(KAVRIT_LIBRARY_TYPE SHARED)
else()
  set(KAVRIT_LIBRARY_TYPE STATIC)
endif()

# Adds every source below DIR (recursively) to TARGET; EXCLUDE lists file names to leave out.
function(kavrit_glob_sources target dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${ex}$")
  endforeach()
  target_sources(${target} PRIVATE ${srcs})
endfunction()

# Fails the configure step when the core library links anything beyond QtCore (and simdjson,
# the JSON-lines reader).
function(kavrit_check_core_links target)
  set(allowed Qt6::Core simdjson::simdjson "$<LINK_ONLY:simdjson::simdjson>" kavrit_options "$<BUILD_INTERFACE:kavrit_options>"
      "$<LINK_ONLY:$<BUILD_INTERFACE:kavrit_options>>")
  foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(libs ${target} ${prop})
    if(NOT libs)
      continue()
    endif()
    foreach(lib IN LISTS libs)
      if(NOT lib IN_LIST allowed)
        message(FATAL_ERROR "${target} may link only Qt6::Core, but links ${lib}")
      endif()
    endforeach()
  endforeach()
endfunction()
