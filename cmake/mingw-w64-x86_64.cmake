# Chaîne de construction croisée vers Windows 64 bits (mingw-w64 de Debian, fils POSIX).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KALDRA_TRIPLET x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KALDRA_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALDRA_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KALDRA_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KALDRA_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Un seul .exe, sans DLL à livrer : bibliothèques C++, fils et zlib liés statiquement.
set(ZLIB_LIBRARY /usr/${KALDRA_TRIPLET}/lib/libz.a CACHE FILEPATH "zlib statique")
set(ZLIB_INCLUDE_DIR /usr/${KALDRA_TRIPLET}/include CACHE PATH "en-têtes de zlib")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Les essais croisés tournent sous wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
