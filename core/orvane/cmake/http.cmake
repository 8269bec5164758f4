# HTTP client (orvane::http) on libcurl, with the trusted roots compiled in.
find_package(CURL REQUIRED)
include(${PROJECT_SOURCE_DIR}/cmake/EmbedCaRoots.cmake)

target_sources(orvane_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../src/http/client.cc
  ${CMAKE_CURRENT_LIST_DIR}/../src/http/curl_handles.cc
)
target_link_libraries(orvane_core PRIVATE CURL::libcurl)
quillet_embed_ca_roots(orvane_core orvane::http::detail)

if(QUILLET_BUILD_TESTS)
  quillet_add_test(orvane_http_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/../tests/http/client_test.cc
    LIBRARIES orvane_core quillet_testsupport)
endif()
