#pragma once
// A client in a temporary data folder, signed in (through a saved token file)
// as "user-1" against a server address where nothing needs to answer.

#include <fstream>
#include <memory>

#include "orvane/auth/tokens.h"
#include "quillet_ffi/quillet_client.h"
#include "testsupport/account_server.h"
#include "testsupport/temp_dir.h"

namespace quillet::ffi::testing {

inline constexpr const char* kOfflineServer = "http://127.0.0.1:9";

inline void save_sign_in(const std::filesystem::path& dir, const std::string& server_url,
                         const std::string& user_id, std::uint64_t expires_at = 4102444800) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "auth.json") << orvane::auth::serialize_stored_auth(
      {{testsupport::make_access_token(user_id + "@example.org", user_id, 1), "refresh",
        expires_at},
       server_url});
}

class SignedInClient {
 public:
  explicit SignedInClient(const std::string& user_id = "user-1")
      : url_("ZEPHRA_SERVER_URL", kOfflineServer) {
    save_sign_in(dir_.path(), kOfflineServer, user_id);
    client_ = QuilletClient::create(dir_.path().string()).value();
  }
  QuilletClient& operator*() { return *client_; }
  QuilletClient* operator->() { return client_.get(); }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_;
  testsupport::ScopedEnv url_;
  std::shared_ptr<QuilletClient> client_;
};

}  // namespace quillet::ffi::testing
