# Third-party libraries. Header-only ones are shared with the cross build through a small
# include folder, since the native /usr/include cannot be put on the mingw include path.
find_package(Threads REQUIRED)

set(METRONOVA_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/third_party_include)
file(MAKE_DIRECTORY ${METRONOVA_HEADER_ONLY_DIR})
foreach(dir nlohmann CLI)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: install nlohmann-json3-dev and libcli11-dev")
  endif()
  file(CREATE_LINK /usr/include/${dir} ${METRONOVA_HEADER_ONLY_DIR}/${dir} SYMBOLIC)
endforeach()
# xxHash, used header-only, for the content hash that keys the command's module probe cache.
if(NOT EXISTS /usr/include/xxhash.h)
  message(FATAL_ERROR "/usr/include/xxhash.h is missing: install libxxhash-dev")
endif()
file(CREATE_LINK /usr/include/xxhash.h ${METRONOVA_HEADER_ONLY_DIR}/xxhash.h SYMBOLIC)
# stb_image reads PNG and tinyexr writes OpenEXR in the build without libpng and OpenEXR (the
# Windows build), both header-only over zlib (libstb-dev, libtinyexr-dev).
foreach(header stb/stb_image.h tinyexr.h)
  if(NOT EXISTS /usr/include/${header})
    message(FATAL_ERROR "/usr/include/${header} is missing: install libstb-dev and libtinyexr-dev")
  endif()
  get_filename_component(name ${header} NAME)
  file(CREATE_LINK /usr/include/${header} ${METRONOVA_HEADER_ONLY_DIR}/${name} SYMBOLIC)
endforeach()
add_library(metronova_header_only INTERFACE)
target_include_directories(metronova_header_only SYSTEM INTERFACE ${METRONOVA_HEADER_ONLY_DIR})

# zlib: for the Windows build from libz-mingw-w64-dev, linked statically so that the command
# needs no DLL beside it.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)

set(METRONOVA_HAVE_IMAGE_LIBS OFF)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PNG REQUIRED)
  find_package(OpenEXR CONFIG REQUIRED)
  set(METRONOVA_HAVE_IMAGE_LIBS ON)
endif()
