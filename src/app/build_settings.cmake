# Build settings of the application context and the page: the maker's update
# endpoint and the minisign public key (base64 of the key file) that verifies
# its packages, the maker's website, feedback origin and contact id, and the
# installer kind the packaging step marks the program file with.
# The defaults are placeholders of a development build: the hosts do not
# resolve and the key has no private half, so no update can ever verify.
set(TABULANE_UPDATE_ENDPOINT "https://updates.tabulane.invalid/updates/latest.json"
    CACHE STRING "Update manifest address (https, path /updates/latest.json)")
set(TABULANE_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTQ2MTVCMjg4NTY4Mjc1RApSV1JkSjJpRktGdGhGSzBDU0c5ck4vV3ZlaTZKdGFoOXdDRHVmOHp0cnZ3NXR6RzZ2eTNGSTFQSAo="
    CACHE STRING "Minisign public key file, base64 (152 characters)")
# A test build may trust one more certificate authority (a PEM file) beside
# the system's, to reach a local test server; empty in a user's build.
set(TABULANE_UPDATE_EXTRA_CA "" CACHE STRING "Extra CA file trusted by the updater (test builds only)")
set(TABULANE_WEBSITE "https://tabulane.invalid/" CACHE STRING "The maker's website, shown in the about box")
set(TABULANE_FEEDBACK_ORIGIN "https://feedback.tabulane.invalid"
    CACHE STRING "Origin (scheme://host[:port]) of the feedback endpoint; the page posts to /api/feedback")
set(TABULANE_CONTACT_ID "tabulane-dev" CACHE STRING "The maker's contact id (WeChat), shown and copied")
set(TABULANE_INSTALLER_KIND "appimage" CACHE STRING
    "Installer kind marked into the program file: appimage, deb, rpm, msi, nsis or none")

if(NOT TABULANE_UPDATE_ENDPOINT MATCHES "^https://")
  message(FATAL_ERROR "TABULANE_UPDATE_ENDPOINT must use https: ${TABULANE_UPDATE_ENDPOINT}")
endif()
if(NOT TABULANE_FEEDBACK_ORIGIN MATCHES "^https?://[^/]+$")
  message(FATAL_ERROR "TABULANE_FEEDBACK_ORIGIN must be an origin (scheme://host[:port]): ${TABULANE_FEEDBACK_ORIGIN}")
endif()

set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/app/app_config.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "TABULANE_UPDATE_ENDPOINT=\"${TABULANE_UPDATE_ENDPOINT}\""
  "TABULANE_UPDATE_PUBKEY=\"${TABULANE_UPDATE_PUBKEY}\""
  "TABULANE_UPDATE_EXTRA_CA=\"${TABULANE_UPDATE_EXTRA_CA}\"")
