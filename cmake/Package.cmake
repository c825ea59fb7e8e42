# What a release holds, side by side in one folder: the module, the command and the documents
# (INSTALL.txt is the README's "Installing" section). CPack makes one archive of it per platform,
# metronova-<version>-windows-x64.zip or metronova-<version>-linux-x86_64.tar.gz.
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
file(WRITE ${CMAKE_BINARY_DIR}/INSTALL.txt.new "${install_text}")
file(COPY_FILE ${CMAKE_BINARY_DIR}/INSTALL.txt.new ${CMAKE_BINARY_DIR}/INSTALL.txt
     ONLY_IF_DIFFERENT)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)

install(FILES ${CMAKE_BINARY_DIR}/INSTALL.txt ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/NOTICE
        DESTINATION .)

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
