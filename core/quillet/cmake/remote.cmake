# Notes API client (quillet::remote) on the orvane HTTP client.
target_sources(quillet_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/../src/remote/api_client.cc
  ${CMAKE_CURRENT_LIST_DIR}/../src/remote/api_error.cc
  ${CMAKE_CURRENT_LIST_DIR}/../src/remote/list_response.cc
)

if(QUILLET_BUILD_TESTS)
  quillet_add_test(quillet_remote_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/../tests/remote/api_client_test.cc
      ${CMAKE_CURRENT_LIST_DIR}/../tests/remote/list_response_test.cc
    LIBRARIES quillet_core quillet_testsupport)
endif()
