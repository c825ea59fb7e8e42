# Tempo maps from a song's sound (src/tempomap/audio): aubio's beat tracker, from Debian's
# libaubio-dev. aubio has no Windows build in the distribution, so the Windows command has none.
set(METRONOVA_HAVE_AUBIO OFF)
if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(AUBIO REQUIRED IMPORTED_TARGET aubio)
  # The static library: its tracker needs only FFTW, while the shared one brings in some 130
  # libraries (ffmpeg's, JACK, ...) that would make every start of the command, and every module
  # probe it runs, slower by tens of milliseconds.
  pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
  find_library(METRONOVA_AUBIO_STATIC NAMES libaubio.a REQUIRED)
  file(GLOB METRONOVA_AUDIO_TEMPO_SOURCES CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/tempomap/audio/*.cpp)
  add_library(metronova_audio_tempo STATIC ${METRONOVA_AUDIO_TEMPO_SOURCES})
  target_include_directories(metronova_audio_tempo PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_include_directories(metronova_audio_tempo SYSTEM PUBLIC ${AUBIO_INCLUDE_DIRS})
  target_link_libraries(metronova_audio_tempo PUBLIC metronova_tempomap ${METRONOVA_AUBIO_STATIC}
                                                     PkgConfig::FFTW3F m)
  set(METRONOVA_HAVE_AUBIO ON)
endif()
