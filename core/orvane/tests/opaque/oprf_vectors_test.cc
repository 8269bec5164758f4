// RFC 9497 A.1.1: the ristretto255-SHA512 OPRF in base mode.
#include <gtest/gtest.h>

#include "orvane/opaque/oprf.h"
#include "orvane/opaque/primitives.h"
#include "vectors.h"

namespace orvane::opaque {
namespace {

using testing::from_hex;
using testing::load_vectors;
using testing::to_hex;

TEST(OprfVectors, BaseModeReproduces) {
  const auto file = load_vectors("oprf-ristretto255-sha512.json");
  // Keeps the mode whose id is 0x00; the pointer stays null if no mode matches.
  const nlohmann::json* mode = nullptr;
  for (const auto& m : file.at("modes")) {
    if (m.at("mode_id") == "0x00") mode = &m;
  }
  ASSERT_NE(mode, nullptr);

  // Derives the server key pair from the seed and key info; only the private scalar is compared.
  auto key = oprf::derive_key_pair(from_hex(mode->at("Seed").get<std::string>()),
                                   from_hex(mode->at("KeyInfo").get<std::string>()));
  ASSERT_TRUE(key);
  EXPECT_EQ(to_hex(key->private_key.span()), mode->at("skSm"));

  // Exactly two vectors are expected, so an emptied vector list fails instead of passing.
  ASSERT_EQ(mode->at("vectors").size(), 2u);
  for (const auto& v : mode->at("vectors")) {
    SCOPED_TRACE(v.at("name").get<std::string>());
    const Bytes input = from_hex(v.at("Input").get<std::string>());
    // The vector's blind replaces a random one so the blinded element can match.
    auto blind = decode_scalar(from_hex(v.at("Blind").get<std::string>()));
    ASSERT_TRUE(blind);
    auto blinded = oprf::blind(input, *blind);
    ASSERT_TRUE(blinded);
    EXPECT_EQ(to_hex(*blinded), v.at("BlindedElement"));
    auto evaluated = oprf::blind_evaluate(key->private_key, *blinded);
    ASSERT_TRUE(evaluated);
    EXPECT_EQ(to_hex(*evaluated), v.at("EvaluationElement"));
    // finalize takes the original input and blind together with the evaluated element to produce
    // the output.
    auto output = oprf::finalize(input, *blind, *evaluated);
    ASSERT_TRUE(output);
    EXPECT_EQ(to_hex(output->span()), v.at("Output"));
  }
}

}  // namespace
}  // namespace orvane::opaque
