# Cross-compiles for 64-bit Windows with Debian's MinGW-w64, and runs the results under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_MC_COMPILER x86_64-w64-mingw32-windmc)
# Debian's Wine has no preloader to reserve its fixed addresses before anything else is mapped, so now and then a start
# finds the page of the shared user data taken by a library that the kernel placed at random, and fails before the
# program runs. Without address-space randomisation the layout is the same at every start, and that page stays free.
set(CMAKE_CROSSCOMPILING_EMULATOR setarch x86_64 --addr-no-randomize /usr/lib/wine/wine64)
