# Every outside library, found once here and used by target name everywhere else.
find_package(Threads REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(Boost 1.74 REQUIRED COMPONENTS system thread date_time regex)
find_package(PkgConfig REQUIRED)

pkg_check_modules(JSONCPP REQUIRED IMPORTED_TARGET jsoncpp)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavcodec libavformat libavutil libswscale libswresample libavdevice)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xcb xtst xext xfixes xrandr xcursor)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(PODOFO REQUIRED IMPORTED_TARGET libpodofo)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)

find_library(FAAD_LIBRARY NAMES faad REQUIRED)
find_path(FAAD_INCLUDE_DIR NAMES neaacdec.h REQUIRED)
add_library(Faad2 INTERFACE IMPORTED)
target_link_libraries(Faad2 INTERFACE ${FAAD_LIBRARY})
target_include_directories(Faad2 INTERFACE ${FAAD_INCLUDE_DIR})

# libyuv ships no pkg-config file on Debian.
find_library(YUV_LIBRARY NAMES yuv REQUIRED)
find_path(YUV_INCLUDE_DIR NAMES libyuv.h REQUIRED)
add_library(Yuv INTERFACE IMPORTED)
target_link_libraries(Yuv INTERFACE ${YUV_LIBRARY})
target_include_directories(Yuv INTERFACE ${YUV_INCLUDE_DIR})

# A library of the folder's sources; an interface library while a folder has none yet,
# so that every folder can be linked from the start.
function(castora_library name kind)
  if(ARGN)
    add_library(${name} ${kind} ${ARGN})
  else()
    add_library(${name} INTERFACE)
  endif()
endfunction()

# Links with PUBLIC usage, or INTERFACE usage for a library without sources yet.
function(castora_link name)
  get_target_property(t ${name} TYPE)
  if(t STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${name} INTERFACE ${ARGN})
  else()
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

function(castora_includes name)
  get_target_property(t ${name} TYPE)
  if(t STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${name} INTERFACE ${ARGN})
  else()
    target_include_directories(${name} PUBLIC ${ARGN})
  endif()
endfunction()
