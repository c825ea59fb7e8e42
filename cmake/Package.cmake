# What a release holds, side by side in one folder: the module, the command and the documents
# (INSTALL.txt is the README's "Installing" section, MANUAL.html the whole README with its
# pictures in docs/; the Linux archive adds the manual page metronova.1 and bash completion).
# CPack makes one archive of it per platform, metronova-<version>-windows-x64.zip or
# metronova-<version>-linux-x86_64.tar.gz. The Windows archive's text files have Windows line
# ends.
install(TARGETS ZT_Metronova LIBRARY DESTINATION .)
install(TARGETS metronova RUNTIME DESTINATION .)

# INSTALL.txt is cut from the README when configuring, so the two never disagree; the README's
# "<version>" becomes this version there.
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "\n## Installing\n" install_start)
if(install_start EQUAL -1)
  message(FATAL_ERROR "README.md has no \"## Installing\" section to make INSTALL.txt from")
endif()
math(EXPR install_start "${install_start} + 1")
string(SUBSTRING "${readme}" ${install_start} -1 install_text)
string(FIND "${install_text}" "\n## " install_end)
if(NOT install_end EQUAL -1)
  math(EXPR install_end "${install_end} + 1")
  string(SUBSTRING "${install_text}" 0 ${install_end} install_text)
endif()
string(REPLACE "<version>" "${PROJECT_VERSION}" install_text "${install_text}")

# A text file as the platform's users read it: Windows line ends in the Windows archive.
function(metronova_text_file name text)
  if(WIN32)
    string(REPLACE "\n" "\r\n" text "${text}")
  endif()
  file(WRITE ${CMAKE_BINARY_DIR}/package/${name}.new "${text}")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/package/${name}.new ${CMAKE_BINARY_DIR}/package/${name}
       ONLY_IF_DIFFERENT)
  file(REMOVE ${CMAKE_BINARY_DIR}/package/${name}.new)
endfunction()
metronova_text_file(INSTALL.txt "${install_text}")
foreach(document LICENSE NOTICE)
  file(READ ${PROJECT_SOURCE_DIR}/${document} text)
  metronova_text_file(${document} "${text}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md
             ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NOTICE)
install(FILES ${CMAKE_BINARY_DIR}/package/INSTALL.txt ${CMAKE_BINARY_DIR}/package/LICENSE
              ${CMAKE_BINARY_DIR}/package/NOTICE
        DESTINATION .)

# The manual and the manual page are made by the builds that are packaged or tested, not by the
# sanitizer builds.
if(NOT METRONOVA_SANITIZE)
  # The manual: the README as one HTML page, with the pictures it shows.
  find_program(METRONOVA_CMARK cmark-gfm REQUIRED)
  set(manual ${CMAKE_BINARY_DIR}/package/MANUAL.html)
  add_custom_command(
    OUTPUT ${manual}
    COMMAND ${CMAKE_COMMAND} -DREADME=${PROJECT_SOURCE_DIR}/README.md -DOUTPUT=${manual}
            "-DTITLE=Metronova ${PROJECT_VERSION}" -DCRLF=${WIN32}
            -P ${PROJECT_SOURCE_DIR}/cmake/WriteManual.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/WriteManual.cmake
    COMMENT "Writing the manual")
  add_custom_target(manual ALL DEPENDS ${manual})
  install(FILES ${manual} DESTINATION .)
  # Markdown image links, "](docs/NAME.png)"; taken from the "(", since a list item may not hold
  # an unmatched "]".
  string(REGEX MATCHALL "\\(docs/[A-Za-z0-9_.-]+\\.png\\)" pictures "${readme}")
  foreach(picture IN LISTS pictures)
    string(LENGTH "${picture}" length)
    math(EXPR length "${length} - 2")
    string(SUBSTRING "${picture}" 1 ${length} picture)
    install(FILES ${PROJECT_SOURCE_DIR}/${picture} DESTINATION docs)
  endforeach()

  # The Linux archive: the manual page, from the command's own help, and bash completion.
  if(NOT WIN32)
    find_program(METRONOVA_HELP2MAN help2man REQUIRED)
    set(man_page ${CMAKE_BINARY_DIR}/package/metronova.1)
    add_custom_command(
      OUTPUT ${man_page}
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:metronova> -DOUTPUT=${man_page}
              -DVERSION=${PROJECT_VERSION} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
              -P ${PROJECT_SOURCE_DIR}/cmake/WriteManPage.cmake
      DEPENDS metronova ${PROJECT_SOURCE_DIR}/cmake/WriteManPage.cmake
      COMMENT "Writing the manual page")
    add_custom_target(man_page ALL DEPENDS ${man_page})
    install(FILES ${man_page} ${PROJECT_SOURCE_DIR}/cmake/metronova-completion.bash DESTINATION .)
  endif()
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(metronova_platform windows-x64)
else()
  set(CPACK_GENERATOR TGZ)
  set(metronova_platform linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PACKAGE_NAME metronova)
set(CPACK_PACKAGE_VENDOR ztlabs.dev)
set(CPACK_PACKAGE_FILE_NAME metronova-${PROJECT_VERSION}-${metronova_platform})
# Windows files are stripped when linked (see CMakeLists.txt).
if(NOT WIN32)
  set(CPACK_STRIP_FILES ON)
endif()
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_VERBATIM_VARIABLES ON)
# Same commit, same bytes: archive times come from SOURCE_DATE_EPOCH (by default the commit's
# time), and the archive is written again with its entries in name order and owned by root.
set(CPACK_METRONOVA_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/PackageTime.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/NormalizeArchive.cmake)
include(CPack)
