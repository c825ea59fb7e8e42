# The metronova command: a library holding all of it (options, outputs, video, child processes,
# the module probe, the subcommands), and the program, which is its main() alone. The fuzzers and
# the command's unit tests link the same library.
set(cli_dir ${PROJECT_SOURCE_DIR}/src/cli)
file(GLOB_RECURSE METRONOVA_CLI_SOURCES CONFIGURE_DEPENDS ${cli_dir}/*.cpp)
list(REMOVE_ITEM METRONOVA_CLI_SOURCES ${cli_dir}/main.cpp)
# Image formats: each in a file of its own. PNG and OpenEXR through libpng and OpenEXR where the
# distribution has them (Linux); elsewhere (Windows) through stb_image, tinyexr and zlib, which
# every build compiles so that the tests compare the two. One of two files lists the formats a
# build uses.
list(FILTER METRONOVA_CLI_SOURCES EXCLUDE REGEX "/images/image_(png|exr|formats_[a-z]+)\\.cpp$")
if(METRONOVA_HAVE_IMAGE_LIBS)
  list(APPEND METRONOVA_CLI_SOURCES ${cli_dir}/images/image_png.cpp ${cli_dir}/images/image_exr.cpp
       ${cli_dir}/images/image_formats_all.cpp)
else()
  list(APPEND METRONOVA_CLI_SOURCES ${cli_dir}/images/image_formats_portable.cpp)
endif()

# The portable codecs compile stb_image's and tinyexr's code, set up by macros: each stays a unit
# of its own in the builds that merge files (METRONOVA_UNITY).
set_source_files_properties(${cli_dir}/images/image_png_portable.cpp
                            ${cli_dir}/images/image_exr_portable.cpp
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
if(METRONOVA_SANITIZE)
  # stb_image copies zero bytes from a PNG's empty first image data chunk into a buffer not yet
  # made (a null pointer): harmless, and not this project's code to change.
  set_property(SOURCE ${cli_dir}/images/image_png_portable.cpp APPEND PROPERTY COMPILE_OPTIONS
               -fno-sanitize=nonnull-attribute)
endif()
add_library(metronova_cli STATIC ${METRONOVA_CLI_SOURCES})
# CLI11 and nlohmann/json are compiled in every file that includes them, some 10 to 15 s each:
# the library is compiled in batches of files, so that they are compiled a few times in all (the
# builds that merge every library into one unit do so here too).
if(NOT METRONOVA_UNITY)
  set_target_properties(metronova_cli PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endif()
# The command also links the effect's own objects: `inspect` evaluates a frame by calling the
# effect's functions with the host's real records and callbacks.
target_link_libraries(metronova_cli PUBLIC metronova_refhost metronova_tempomap
                      metronova_effect_objects ZLIB::ZLIB)
if(METRONOVA_HAVE_IMAGE_LIBS)
  target_link_libraries(metronova_cli PUBLIC PNG::PNG OpenEXR::OpenEXR)
endif()
# Tempo maps from a song's sound where the build has the beat tracker.
if(METRONOVA_HAVE_AUBIO)
  target_link_libraries(metronova_cli PUBLIC metronova_audio_tempo)
  target_compile_definitions(metronova_cli PRIVATE METRONOVA_HAVE_AUBIO=1)
endif()

add_executable(metronova ${cli_dir}/main.cpp)
target_link_libraries(metronova PRIVATE metronova_cli)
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
add_dependencies(metronova_cli metronova_build_info)
target_include_directories(metronova_cli PRIVATE ${CMAKE_BINARY_DIR}/generated)
