# The effect: one object library compiled once, linked into the loadable module and into the
# unit tests of its pure parts.
file(GLOB_RECURSE METRONOVA_EFFECT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/effect/*.cpp)
list(FILTER METRONOVA_EFFECT_SOURCES EXCLUDE REGEX "/resource/write_property_list\\.cpp$")

add_library(metronova_effect_objects OBJECT ${METRONOVA_EFFECT_SOURCES})
target_include_directories(metronova_effect_objects PUBLIC ${PROJECT_SOURCE_DIR}/src)

add_library(ZT_Metronova MODULE $<TARGET_OBJECTS:metronova_effect_objects>)
set_target_properties(ZT_Metronova PROPERTIES PREFIX "" OUTPUT_NAME ZT_Metronova)

if(WIN32)
  # The property list is written out by a small program built for the build machine, then
  # compiled into the module's resources beside the manifest.
  find_program(METRONOVA_HOST_CXX NAMES c++ g++ REQUIRED)
  set(pipl_tool ${CMAKE_BINARY_DIR}/write_property_list)
  set(pipl_bin ${CMAKE_BINARY_DIR}/property_list.bin)
  add_custom_command(
    OUTPUT ${pipl_bin}
    COMMAND ${METRONOVA_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR}/src
            ${PROJECT_SOURCE_DIR}/src/effect/resource/write_property_list.cpp -o ${pipl_tool}
    COMMAND ${pipl_tool} ${pipl_bin}
    DEPENDS ${PROJECT_SOURCE_DIR}/src/effect/resource/write_property_list.cpp
            ${PROJECT_SOURCE_DIR}/src/effect/resource/property_list.h
            ${PROJECT_SOURCE_DIR}/src/effect/host/identity.h
            ${PROJECT_SOURCE_DIR}/src/hostapi/ae_base.h
    COMMENT "Writing the property list")
  enable_language(RC)
  set(rc_file ${CMAKE_BINARY_DIR}/ZT_Metronova.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/effect/resource/ZT_Metronova.rc.in ${rc_file} @ONLY)
  set_source_files_properties(${rc_file} PROPERTIES OBJECT_DEPENDS
    "${pipl_bin};${PROJECT_SOURCE_DIR}/src/effect/resource/ZT_Metronova.manifest")
  target_sources(ZT_Metronova PRIVATE ${rc_file})
  set_target_properties(ZT_Metronova PROPERTIES SUFFIX ".aex")
  target_link_options(ZT_Metronova PRIVATE
    -static -static-libgcc -static-libstdc++
    ${PROJECT_SOURCE_DIR}/src/effect/resource/ZT_Metronova.def)
else()
  set_target_properties(ZT_Metronova PROPERTIES SUFFIX ".so")
  set(version_script ${PROJECT_SOURCE_DIR}/src/effect/resource/exports.map)
  target_link_options(ZT_Metronova PRIVATE -Wl,--version-script=${version_script})
  if(NOT METRONOVA_SANITIZE)
    target_link_options(ZT_Metronova PRIVATE -Wl,--no-undefined)
  endif()
  set_target_properties(ZT_Metronova PROPERTIES LINK_DEPENDS ${version_script})
endif()
