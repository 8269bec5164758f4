# OPAQUE-3DH (RFC 9807) on ristretto255/SHA-512, and the Base64 helpers.
target_sources(orvane_core PRIVATE
  src/encoding/base64.cc
  src/opaque/client.cc
  src/opaque/messages.cc
  src/opaque/oprf.cc
  src/opaque/primitives.cc
  src/opaque/protocol.cc
  src/opaque/randomness.cc
  src/opaque/server.cc
)

if(QUILLET_BUILD_TESTS)
  set(_orvane_dir ${CMAKE_CURRENT_SOURCE_DIR})
  quillet_add_test(orvane_opaque_tests
    SOURCES
      ${_orvane_dir}/tests/encoding/base64_test.cc
      ${_orvane_dir}/tests/opaque/messages_test.cc
      ${_orvane_dir}/tests/opaque/primitives_vectors_test.cc
      ${_orvane_dir}/tests/opaque/oprf_vectors_test.cc
      ${_orvane_dir}/tests/opaque/opaque_vectors_test.cc
      ${_orvane_dir}/tests/opaque/round_trip_test.cc
      ${_orvane_dir}/tests/opaque/vectors.cc
    LIBRARIES orvane_core PkgConfig::SODIUM nlohmann_json::nlohmann_json fmt::fmt)
  # The vector tests also check intermediate values of the internal steps.
  target_include_directories(orvane_opaque_tests PRIVATE ${_orvane_dir}/src/opaque ${_orvane_dir}/tests/opaque)
  target_compile_definitions(orvane_opaque_tests PRIVATE
    ORVANE_TEST_VECTORS_DIR="${_orvane_dir}/tests/data/vectors")
endif()
