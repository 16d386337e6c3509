# Installed layout and the Debian package.
#
# `cmake --install` puts the program folder as it is built (the program, the engine and its add-ons,
# Plugins/, skins/) under lib/tonewell, since the program finds all of these beside its own file; bin/
# holds a relative link to it, share/ the desktop entry, icons, AppStream data and manual page.
# `cpack -G DEB` in a build folder packs the same tree as /usr.
include(GNUInstallDirs)

# Where the subfolders' install rules put the program folder.
set(TONEWELL_INSTALL_PROGRAM_DIR lib/tonewell)
# Debian wants 0755 folders whatever the umask of whoever builds the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The engine alone (TONEWELL_PROGRAM off) is a build for tests, not something to install or pack.
if(NOT TONEWELL_PROGRAM)
  return()
endif()

set(TONEWELL_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/desktop)
set(desktop_out ${CMAKE_BINARY_DIR}/desktop)
file(MAKE_DIRECTORY ${desktop_out})

# bin/tonewell: a relative link, so the package works under any prefix.
file(RELATIVE_PATH program_link /${CMAKE_INSTALL_BINDIR} /${TONEWELL_INSTALL_PROGRAM_DIR}/tonewell)
file(CREATE_LINK ${program_link} ${desktop_out}/tonewell SYMBOLIC)
install(FILES ${desktop_out}/tonewell DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${TONEWELL_DESKTOP_DIR}/tonewell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TONEWELL_DESKTOP_DIR}/io.github.quillmere.Tonewell.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${TONEWELL_DESKTOP_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# Debian keeps manual pages and changelogs compressed, with no name or time in the gzip header.
set(compressed ${desktop_out}/tonewell.1.gz ${desktop_out}/changelog.gz)
foreach(gz IN LISTS compressed)
  get_filename_component(name ${gz} NAME_WLE)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${TONEWELL_DESKTOP_DIR}/${name} ${desktop_out}/${name}
    COMMAND gzip -9nf ${desktop_out}/${name}
    DEPENDS ${TONEWELL_DESKTOP_DIR}/${name})
endforeach()
add_custom_target(desktop_files ALL DEPENDS ${compressed})
install(FILES ${desktop_out}/tonewell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${desktop_out}/changelog.gz ${TONEWELL_DESKTOP_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tonewell)

# The package.
set(TONEWELL_PACKAGE_MAINTAINER "Quillmere Tonewell developers <tonewell@quillmere.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tonewell)
set(CPACK_PACKAGE_VENDOR Quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "media player for music, internet radio, video and DVDs")
# Kept line by line in the control file, so under 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [[
Quillmere Tonewell plays local audio (WAV, MP1, MP2, MP3, Ogg Vorbis, AIFF,
WMA, AC3, audio CD tracks and the tracker formats MOD, S3M, XM, IT, MTM, UMX
and MO3) through an effect rack with a ten-band equalizer and a tempo control,
shows the music in built-in visualizers and visualization plug-ins, converts
files to WAV or FLAC, tunes into internet radio, and plays video files,
network streams and DVDs with their menus.
]])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TONEWELL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so no linker reference names them: the video window's GStreamer elements (playbin
# and appsink in base, videobalance and pulsesink in good, resindvd in bad, the DVD's subpictures in
# ugly, most decoders in libav). tests/packaging checks these against the packages that hold them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-ugly, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

if(TONEWELL_TESTS AND NOT TONEWELL_SANITIZE)
  add_test(NAME packaging
           COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/test-package.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(packaging PROPERTIES LABELS packaging TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
