# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix
# threading flavour, whose C++ library has std::thread and std::mutex) and runs
# the test programs under Wine. Only the Qt-free part of the tree builds this
# way: configure with -DCVN_PLATFORM_ONLY=ON.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CVN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CVN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CVN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CVN_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CVN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs every test program through Wine (by way of wine-run, which keeps
# Wine's own background processes from holding a test's output open); without
# Wine the build still works and only the tests cannot run.
find_program(CVN_WINE_EXECUTABLE wine)
if(CVN_WINE_EXECUTABLE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CVN_WINE_EXECUTABLE})
endif()
