# Every library the project builds against. Keep scripts/packages.txt in step.
find_package(Qt6 6.4 REQUIRED COMPONENTS
  Core Gui Widgets Network WebSockets Qml Quick QuickControls2 DBus NetworkAuth HttpServer Test QuickTest Concurrent)
qt_standard_project_setup()
set(CMAKE_AUTORCC ON)
find_package(QCoro6 REQUIRED COMPONENTS Core Network WebSockets Qml)
find_package(Qt6Keychain REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswresample libavfilter)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-ewmh xcb-keysyms)
if(QUILLET_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
