# The production build, as packaged: load with `cmake -C packaging/production.cmake`.
# These are the only places where the packaged settings differ from the
# default build; bytes on the wire and on disk are the same (bench/README.md).
set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type")
set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix of the packages")

# No SOAP runtime debug logs (about 100 KB per Inform, never rotated), one
# append per sender file instead of a thread per value, and a backlog that
# lets a fleet's bursts of connections wait instead of losing their SYN.
set(CWMP_DEBUG_LOGS OFF CACHE BOOL "Build the SOAP runtime with its debug logs")
set(CWMP_EXPORT_THREADS OFF CACHE BOOL "Export each monitored value on a thread of its own")
set(CWMP_BACKLOG 4096 CACHE STRING "Listen backlog of the server socket")
# 4096 connection threads started at start-up, which also bound the
# connections served at once. With the default bound of 1024, 2 000 slow
# clients (a byte every 4 s) starved 64 routers completely; with 4096 the
# routers kept 12 170 Informs/s, p99 7.4 ms (bench/README.md). Past that the
# front proxy's per-client limits hold slow clients back (deploy/).
set(CWMP_CONNECTION_THREADS 4096 CACHE STRING "Connection threads started at start-up")

set(CWMP_BUILD_TESTS OFF CACHE BOOL "Build the tests")
set(CWMP_SKIP_DIRS "bench" CACHE STRING "Folders left out of this build tree")

# Debian's hardening flags (dpkg-buildflags with hardening=+all).
set(CMAKE_POSITION_INDEPENDENT_CODE ON CACHE BOOL "Position-independent code")
set(CMAKE_CXX_FLAGS "-fstack-protector-strong -fstack-clash-protection -fcf-protection -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security"
    CACHE STRING "C++ flags")
set(CMAKE_EXE_LINKER_FLAGS "-pie -Wl,-z,relro -Wl,-z,now" CACHE STRING "Linker flags of programs")
