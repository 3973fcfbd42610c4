# A Debian package of the installed files (scripts/package.sh): `cpack -G DEB` in a build tree
# configured with the install prefix /usr.
set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Sorvane developers")
set(CPACK_PACKAGE_CONTACT "The Sorvane developers <sorvane@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "correct the letter case of labels in OCR and captcha training samples")
set(CPACK_PACKAGE_DESCRIPTION
    "Sorvane walks a folder of training samples whose file names begin with their labels, shows
one at a time with its label on six character buttons, and flips a character between upper
and lower case with one click or key. Each sample is written, re-encoded as BMP, under its
corrected label.")
# The package installs where the build was configured to, so the executable finds itself in
# the folder it was built to be installed into (platform/run_directory.h).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # sorvane_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the linked libraries; what is loaded at run time is named here:
# Qt's platform plugins (the window system) and a font with the Chinese interface text.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-wqy-microhei | fonts-wqy-zenhei | fonts-noto-cjk")
# Qt's own words in its dialogs (OK, Cancel) in the English interface; without them Qt's defaults.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")

# The suggestion engine is a package of its own, so the tool stays small and works without Torch;
# the tool finds the engine's library at run time when sorvane-assist is installed.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME sorvane)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_SUGGESTS "sorvane-assist")
if(SORVANE_ASSIST)
  set(CPACK_COMPONENTS_ALL Unspecified assist)
  set(CPACK_DEBIAN_ASSIST_PACKAGE_NAME sorvane-assist)
  set(CPACK_DEBIAN_ASSIST_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_ASSIST_PACKAGE_SHLIBDEPS ON)
  # Torch and OpenBLAS come from the linked libraries; the tool it plugs into is named here.
  set(CPACK_DEBIAN_ASSIST_PACKAGE_DEPENDS "sorvane (= ${PROJECT_VERSION})")
  set(CPACK_COMPONENT_ASSIST_DESCRIPTION
      "suggestion engine for Sorvane: proposes the letter case of labels
It learns each letter's case from the corrections the user makes in Sorvane, on the user's own
machine, sets the character buttons to its proposal before the user looks, marks the letters it
is not sure of, and can save every sample it is sure of at once.")
else()
  set(CPACK_COMPONENTS_ALL Unspecified)
endif()

include(CPack)
