# The reference host library and the metronova command built on it.
file(GLOB METRONOVA_REFHOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/refhost/*.cpp)
add_library(metronova_refhost STATIC ${METRONOVA_REFHOST_SOURCES})
target_include_directories(metronova_refhost PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(metronova_refhost PUBLIC Threads::Threads metronova_header_only ${CMAKE_DL_LIBS})

file(GLOB METRONOVA_CLI_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/cli/*.cpp)
add_executable(metronova ${METRONOVA_CLI_SOURCES})
# The command also links the effect's own objects: `inspect` evaluates a frame by calling the
# effect's functions with the host's real records and callbacks.
target_link_libraries(metronova PRIVATE metronova_refhost metronova_effect_objects)
if(METRONOVA_HAVE_IMAGE_LIBS)
  target_compile_definitions(metronova PRIVATE METRONOVA_HAVE_IMAGE_LIBS=1)
  target_link_libraries(metronova PRIVATE PNG::PNG OpenEXR::OpenEXR)
endif()
if(WIN32)
  target_link_options(metronova PRIVATE -static -static-libgcc -static-libstdc++)
endif()
# The command loads the module built beside it unless told otherwise.
add_dependencies(metronova ZT_Metronova)
