# The Debian package: `cpack -G DEB` in the build folder makes
# velk-helper_<project version>_amd64.deb. It holds the install tree under /opt/velk-helper
# (what `cmake --install` writes, nothing more), the log reader on the PATH, the fontconfig
# alias that the screenshot labels' font needs, and the copyright file. The simulators, tests
# and benchmarks have no install rule, so they stay out.

set(VELK_PACKAGE_NAME velk-helper)
set(VELK_PACKAGE_PREFIX /opt/${VELK_PACKAGE_NAME})

# What only the package brings goes to absolute places that `cmake --install` into a tree must
# never write to (the real /usr and /etc), so it is its own component, left out of a full install.
set(velk_package_component system)

install(TARGETS log_reader RUNTIME DESTINATION /usr/bin
    COMPONENT ${velk_package_component} EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/package/copyright
    DESTINATION /usr/share/doc/${VELK_PACKAGE_NAME}
    COMPONENT ${velk_package_component} EXCLUDE_FROM_ALL)

# The alias lives with the package's own files and is switched on by a link in conf.d, as the
# font packages do; its name differs from the copy `scripts/bootstrap` puts on a development
# machine, so installing and removing the package never takes that copy away.
set(velk_font_alias 35-velk-helper-microsoft-yahei.conf)
set(velk_font_alias_dir /usr/share/fontconfig/conf.avail)
install(FILES ${PROJECT_SOURCE_DIR}/assets/fonts/35-velk-microsoft-yahei.conf
    DESTINATION ${velk_font_alias_dir} RENAME ${velk_font_alias}
    COMPONENT ${velk_package_component} EXCLUDE_FROM_ALL)
set(velk_font_alias_link ${CMAKE_BINARY_DIR}/package/${velk_font_alias})
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
file(CREATE_LINK ../../..${velk_font_alias_dir}/${velk_font_alias} ${velk_font_alias_link}
    SYMBOLIC)
install(FILES ${velk_font_alias_link} DESTINATION /etc/fonts/conf.d
    COMPONENT ${velk_package_component} EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VELK_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${VELK_PACKAGE_PREFIX})
set(CPACK_PACKAGE_CONTACT "velk_helper developers <velk-helper@lumora.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "background companion of the Lumora game launcher")
set(CPACK_PACKAGE_DESCRIPTION
    "The launcher starts it with the player's account. It follows the launcher, serves the\n"
    "game, shows the end-of-game statistics window, decorates and uploads the game's\n"
    "screenshots, reports telemetry and writes enciphered logs, which log_reader reads back.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# One package of both components, so that EXCLUDE_FROM_ALL rules are installed into it.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL ${CMAKE_INSTALL_DEFAULT_COMPONENT_NAME} ${velk_package_component})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The helper loads the tree's libraries itself and none links another, so dpkg-shlibdeps has no
# private library to find today; should one ever link another, it is looked for where it lies
# in the package (relative to the packaging root). CMake 3.25 passes a single folder only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS .${VELK_PACKAGE_PREFIX}/apps/velk_helper)
# Nothing links the labels' font: it is asked for by name.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei, fontconfig")

include(CPack)
