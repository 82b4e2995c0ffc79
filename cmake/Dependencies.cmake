# Every library the project builds against. Keep scripts/packages.txt in step.
find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core Gui Widgets Network WebSockets Qml Quick QuickControls2 DBus NetworkAuth HttpServer Test QuickTest Concurrent)
qt_standard_project_setup()
set(CMAKE_AUTORCC ON)
find_package(QCoro6 REQUIRED COMPONENTS Core Network WebSockets Qml)
find_package(Qt6Keychain REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswresample)
pkg_check_modules(AVFILTER REQUIRED IMPORTED_TARGET libavfilter libavutil)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
# The locale's date texts and relative wording (the same ICU Qt itself uses).
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-ewmh xcb-keysyms)
if(QUILLET_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
