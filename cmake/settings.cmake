# Build settings of the configuration record, which alone reads them (with the
# project version). The defaults are the production values; the demo and the
# tests point the shell at loopback servers instead.
set(TEVANI_APP_URL "https://thequill.app/" CACHE STRING "Production origin root")
set(TEVANI_SECOND_APP_URL "https://www.thequill.app/" CACHE STRING "Second production origin root")
set(TEVANI_DEV_URL "http://localhost:3000/" CACHE STRING "Development origin root")
set(TEVANI_PAYMENT_DOMAIN "stripe.com" CACHE STRING "Payment provider domain")
set(TEVANI_UPDATE_ENDPOINT "https://releases.thequill.app/desktop/releases/latest.json"
    CACHE STRING "Update feed URL")
# Public half of the project's update signing key (minisign public-key file, base64).
set(TEVANI_UPDATE_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQzU4NDg0RjZFODRBMDNFQQpSV1RxQTBybzlvU0V4VTRFNU9NUVlsV3g0MStQQTdsUTFYb1dSc24xZENiTlF1cTFycThaYjFkZwo="
    CACHE STRING "Update public key")
set(TEVANI_UPDATE_INTERVAL 21600 CACHE STRING "Seconds between update checks")
set(TEVANI_PACKAGE_KIND "unknown" CACHE STRING "appimage, deb, rpm or unknown")
set_property(CACHE TEVANI_PACKAGE_KIND PROPERTY STRINGS appimage deb rpm unknown)

if(NOT TEVANI_PACKAGE_KIND MATCHES "^(appimage|deb|rpm|unknown)$")
  message(FATAL_ERROR "TEVANI_PACKAGE_KIND must be appimage, deb, rpm or unknown")
endif()
if(NOT TEVANI_UPDATE_INTERVAL MATCHES "^[1-9][0-9]*$")
  message(FATAL_ERROR "TEVANI_UPDATE_INTERVAL must be a positive number of seconds")
endif()
string(LENGTH "${TEVANI_UPDATE_PUBKEY}" _pubkey_length)
if(NOT _pubkey_length EQUAL 152)
  message(FATAL_ERROR "TEVANI_UPDATE_PUBKEY must be the 152-character base64 public-key file")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.hpp.in
               ${CMAKE_BINARY_DIR}/generated/tevani/build_settings.hpp @ONLY)
