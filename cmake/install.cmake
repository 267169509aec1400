# What `cmake --install` puts where (GNUInstallDirs), and the Debian package
# CPack makes of it (scripts/package.sh):
#   bin/afterimage, bin/afterimage-check
#   share/afterimage/            the show's 18 files (found from bin/ as ../share/afterimage)
#   share/man/man6/              both man pages, gzipped
#   share/applications/, share/metainfo/, share/icons/hicolor/NxN/apps/
#   share/doc/afterimage/        copyright and changelog
# Other install rules (a backend module, say) join these in the same
# component-less install, so the package takes them too.

set(AFTERIMAGE_APP_ID org.example.afterimage)
set(dist ${CMAKE_SOURCE_DIR}/dist)
set(staged ${CMAKE_BINARY_DIR}/dist)

install(TARGETS afterimage afterimage-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The show's files are listed in src/control/show.h; data/ holds them and
# nothing else of these kinds (an install test compares the two).
file(GLOB show_files ${CMAKE_SOURCE_DIR}/data/*.s3m ${CMAKE_SOURCE_DIR}/data/*.asc ${CMAKE_SOURCE_DIR}/data/*.jpg
     ${CMAKE_SOURCE_DIR}/data/*.pcx)
install(FILES ${show_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/afterimage)

# Man pages, the metainfo and the changelog carry the project's version;
# Debian wants the pages and the changelog compressed, without a timestamp.
set(gzipped "")
foreach(page afterimage.6 afterimage-check.6 changelog)
  set(template ${dist}/${page}.in)
  configure_file(${template} ${staged}/${page} @ONLY)
  add_custom_command(OUTPUT ${staged}/${page}.gz
    COMMAND gzip -9nc ${staged}/${page} > ${staged}/${page}.gz
    DEPENDS ${staged}/${page} ${template})
  list(APPEND gzipped ${staged}/${page}.gz)
endforeach()
add_custom_target(dist_files ALL DEPENDS ${gzipped})
configure_file(${dist}/${AFTERIMAGE_APP_ID}.metainfo.xml ${staged}/${AFTERIMAGE_APP_ID}.metainfo.xml @ONLY)

install(FILES ${staged}/afterimage.6.gz ${staged}/afterimage-check.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${dist}/${AFTERIMAGE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${staged}/${AFTERIMAGE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${dist}/copyright ${staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: name_version_arch.deb, its dependencies found from the
# shared libraries the binaries link (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME afterimage)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Vexel <vexel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time demo with tracker music and shaded 3D meshes")
set(CPACK_PACKAGE_DESCRIPTION "Afterimage plays its own S3M tracker module and, locked to the music,
composes every frame from JPEG backgrounds, sliding titles, rotating shaded
3D meshes, a starfield, trailing blends and a ripple warp. It runs in a
window at 4:3 and can write the show to a video file.")
# Not games: Debian keeps that section for packages with their binaries in
# /usr/games, and ours go to bin/ as GNUInstallDirs has it. The show plays
# like a video, in a viewer of its own.
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://afterimage.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)  # for --capture to .mkv and .mp4
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
