# The reference host library and the metronova command built on it.
file(GLOB METRONOVA_REFHOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/refhost/*.cpp)
add_library(metronova_refhost STATIC ${METRONOVA_REFHOST_SOURCES})
target_include_directories(metronova_refhost PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(metronova_refhost PUBLIC Threads::Threads metronova_header_only ${CMAKE_DL_LIBS})

# Tempo maps read from MIDI and CSV files, for the command's --tempo-map: plain C++ that knows
# neither the effect nor the host.
file(GLOB METRONOVA_TEMPOMAP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tempomap/*.cpp)
add_library(metronova_tempomap STATIC ${METRONOVA_TEMPOMAP_SOURCES})
target_include_directories(metronova_tempomap PUBLIC ${PROJECT_SOURCE_DIR}/src)

# Image formats: each in a file of its own. PNG and OpenEXR need their libraries, which the
# Windows build lacks; one of two files lists the formats a build has.
set(cli_dir ${PROJECT_SOURCE_DIR}/src/cli)
file(GLOB METRONOVA_CLI_SOURCES CONFIGURE_DEPENDS ${cli_dir}/*.cpp)
list(FILTER METRONOVA_CLI_SOURCES EXCLUDE REGEX "/image_(png|exr|formats_[a-z]+)\\.cpp$")
if(METRONOVA_HAVE_IMAGE_LIBS)
  list(APPEND METRONOVA_CLI_SOURCES
       ${cli_dir}/image_png.cpp ${cli_dir}/image_exr.cpp ${cli_dir}/image_formats_all.cpp)
else()
  list(APPEND METRONOVA_CLI_SOURCES ${cli_dir}/image_formats_portable.cpp)
endif()

add_executable(metronova ${METRONOVA_CLI_SOURCES})
# The command also links the effect's own objects: `inspect` evaluates a frame by calling the
# effect's functions with the host's real records and callbacks.
target_link_libraries(metronova PRIVATE metronova_refhost metronova_tempomap metronova_effect_objects)
if(METRONOVA_HAVE_IMAGE_LIBS)
  target_link_libraries(metronova PRIVATE PNG::PNG OpenEXR::OpenEXR)
endif()
if(WIN32)
  target_link_options(metronova PRIVATE -static -static-libgcc -static-libstdc++)
else()
  # Every function bound at start: a damaged module that maps itself over the dynamic loader's
  # data cannot then break the command's own later calls.
  target_link_options(metronova PRIVATE -Wl,-z,now)
endif()
# The command loads the module built beside it unless told otherwise.
add_dependencies(metronova ZT_Metronova)

# The version and commit `metronova --version` prints, refreshed at every build.
set(METRONOVA_BUILD_INFO_HEADER ${CMAKE_BINARY_DIR}/generated/cli/build_info.h)
add_custom_target(metronova_build_info
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DOUTPUT=${METRONOVA_BUILD_INFO_HEADER} -P ${PROJECT_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
  BYPRODUCTS ${METRONOVA_BUILD_INFO_HEADER}
  VERBATIM)
add_dependencies(metronova metronova_build_info)
target_include_directories(metronova PRIVATE ${CMAKE_BINARY_DIR}/generated)
