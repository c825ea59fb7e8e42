# The reference host library.
file(GLOB METRONOVA_REFHOST_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/refhost/*.cpp)
add_library(metronova_refhost STATIC ${METRONOVA_REFHOST_SOURCES})
target_include_directories(metronova_refhost PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(metronova_refhost PUBLIC Threads::Threads metronova_header_only ${CMAKE_DL_LIBS})

# Tempo maps read from MIDI and CSV files, for the command's --tempo-map: plain C++ that knows
# neither the effect nor the host.
file(GLOB METRONOVA_TEMPOMAP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/tempomap/*.cpp)
add_library(metronova_tempomap STATIC ${METRONOVA_TEMPOMAP_SOURCES})
target_include_directories(metronova_tempomap PUBLIC ${PROJECT_SOURCE_DIR}/src)
