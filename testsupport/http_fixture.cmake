# The loopback HTTP(S) test server (testsupport/http_server.h), on cpp-httplib.
# Debian's cpp-httplib is a compiled library: its pkg-config flags must be used
# as they are, or the header and the library disagree.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)

target_sources(quillet_testsupport PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/src/http_server.cc
  ${CMAKE_CURRENT_LIST_DIR}/src/self_signed_cert.cc
)
target_link_libraries(quillet_testsupport
  PUBLIC PkgConfig::HTTPLIB
  PRIVATE OpenSSL::Crypto Threads::Threads)
