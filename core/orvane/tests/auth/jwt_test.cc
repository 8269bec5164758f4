/*
 * Checks decode_jwt_claim, which returns one string claim from the payload of a three-part token
 * built by make_jwt. Every malformed token, and every claim that is missing or not a string,
 * yields std::nullopt rather than an error.
 */
#include "orvane/auth/jwt.h"

#include <gtest/gtest.h>

#include "testsupport/account_server.h"

namespace {

using orvane::auth::decode_jwt_claim;
using testsupport::make_jwt;

TEST(JwtTest, ReadsStringClaimsOfAThreePartToken) {
  std::string token = make_jwt(R"({"email":"ada@example.org","sub":"u-1","exp":5})");
  EXPECT_EQ(decode_jwt_claim(token, "email"), "ada@example.org");
  EXPECT_EQ(decode_jwt_claim(token, "sub"), "u-1");
}

TEST(JwtTest, AnythingElseIsAbsent) {
  const std::string good = make_jwt(R"({"email":"a@b","n":5,"o":{},"z":null,"t":true})");
  // Takes the middle segment between the first and last dots so the cases can rebuild tokens
  // around the same payload.
  const std::string payload = good.substr(good.find('.') + 1, good.rfind('.') - good.find('.') - 1);
  // The payload must be unpadded URL-safe Base64 of a JSON object, and the token must have exactly
  // three parts.
  const std::string cases[] = {
      "a." + payload,           // two parts
      "a." + payload + ".b.c",  // four parts
      "a." + payload + "=.b",   // padding
      "a." + payload + "+.b",   // standard alphabet
      "a.bm90IGpzb24.b",        // "not json"
      "a.WzFd.b",               // "[1]": not an object
  };
  for (const auto& token : cases)
    EXPECT_EQ(decode_jwt_claim(token, "email"), std::nullopt) << token;
  for (const char* claim : {"n", "o", "z", "t", "missing"}) {
    EXPECT_EQ(decode_jwt_claim(good, claim), std::nullopt) << claim;
  }
}

}  // namespace
