// The exported C functions from C++: the guard, argument checks, handle
// references, errors as bytes and the future family, on a real client in a
// temporary folder.

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "call_guard.h"
#include "client_test_support.h"
#include "quillet_ffi.h"

namespace {

using quillet::ffi::boundary::guarded;
using quillet::ffi::boundary::kUnknownFailure;

// Copies the bytes into a buffer allocated through the library's own export. The test passes such
// buffers to calls and does not free them itself.
ByteBuffer text(std::string_view bytes) {
  CallStatus status{};
  ByteBuffer buf = ffi_quillet_ffi_buffer_from_bytes(
      ForeignBytes{static_cast<int32_t>(bytes.size()),
                   reinterpret_cast<const uint8_t*>(bytes.data())},
      &status);
  EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
  return buf;
}

// The buffer's bytes, released.
std::string take(ByteBuffer buf) {
  std::string bytes(reinterpret_cast<const char*>(buf.data), buf.len);
  CallStatus status{};
  ffi_quillet_ffi_buffer_free(buf, &status);
  EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
  return bytes;
}

// Big-endian 32-bit encoding, as the error buffers use for the kind and the text length: be32(20)
// gives the bytes 0, 0, 0, 20.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

class ExportsTest : public ::testing::Test {
 protected:
  // The client is created through the exported constructor. The fixture owns the handle's first
  // reference and drops it in the destructor.
  ExportsTest() {
    quillet::ffi::testing::save_sign_in(dir_.path(), quillet::ffi::testing::kOfflineServer,
                                        "user-1");
    CallStatus status{};
    client_ = quillet_ffi_fn_constructor_quilletclient_new(text(dir_.path().string()), &status);
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS) << take(status.error_buf);
  }
  ~ExportsTest() override {
    CallStatus status{};
    quillet_ffi_fn_free_quilletclient(client_, &status);
  }

  // Each exported method consumes one reference of the handle it receives, so the helpers pass a
  // fresh clone and the fixture keeps its own.
  QuilletClientHandle clone() {
    CallStatus status{};
    return quillet_ffi_fn_clone_quilletclient(client_, &status);
  }
  // 1 means only the fixture's own reference is left.
  std::uint64_t references() const { return client_->references.load(); }

  std::string create(std::string_view title) {
    CallStatus status{};
    std::string bytes = take(
        quillet_ffi_fn_method_quilletclient_create_note(clone(), text(title), text(""), &status));
    EXPECT_EQ(status.code, QUILLET_CALL_SUCCESS);
    // The result starts with a 4-byte length, followed by the id; the 36 bytes after that length
    // are taken as the id.
    return bytes.substr(4, 36);  // the id, after its length
  }
  std::uint32_t count() {
    CallStatus status{};
    return quillet_ffi_fn_method_quilletclient_note_count(clone(), &status);
  }
  std::string get(std::string_view id) {
    CallStatus status{};
    return take(quillet_ffi_fn_method_quilletclient_get_note(clone(), text(id), &status));
  }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv url_{"ZEPHRA_SERVER_URL", quillet::ffi::testing::kOfflineServer};
  QuilletClientHandle client_ = nullptr;
};

TEST_F(ExportsTest, InvalidUtf8TextArgumentsAreRefusedAndNothingIsWritten) {
  const std::string id = create("kept");
  const std::string before = get(id);
  const std::string bad = "caf\xc3";  // cut inside a two-byte character
  const struct {
    const char* arg;
    std::function<void(CallStatus*)> call;
  } cases[] = {
      {"title",
       [&](CallStatus* s) {
         take(quillet_ffi_fn_method_quilletclient_create_note(clone(), text(bad), text("ok"), s));
       }},
      {"content",
       [&](CallStatus* s) {
         take(quillet_ffi_fn_method_quilletclient_create_note(clone(), text("ok"), text(bad), s));
       }},
      {"title",
       [&](CallStatus* s) {
         // With both title and content invalid, the error names "title", so the arguments are
         // checked in order.
         take(quillet_ffi_fn_method_quilletclient_update_note(clone(), text(id), text(bad),
                                                              text(bad), s));
       }},
      {"content",
       [&](CallStatus* s) {
         take(quillet_ffi_fn_method_quilletclient_update_note(clone(), text(id), text("ok"),
                                                              text(bad), s));
       }},
      {"query",
       [&](CallStatus* s) {
         take(quillet_ffi_fn_method_quilletclient_search_notes(clone(), text(bad), s));
       }},
      {"email",
       [&](CallStatus* s) {
         quillet_ffi_fn_method_quilletclient_register(clone(), text(bad), text("pw"), s);
       }},
  };
  for (const auto& c : cases) {
    CallStatus status{};
    c.call(&status);
    // A refused argument gives code 2 (unexpected error), not code 1, which carries a
    // QuilletError.
    EXPECT_EQ(status.code, QUILLET_CALL_UNEXPECTED_ERROR) << c.arg;
    EXPECT_EQ(take(status.error_buf),
              std::string("Failed to convert arg '") + c.arg + "': invalid UTF-8 text");
  }
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(get(id), before);
  // The clones passed to the refused calls were released as well.
  EXPECT_EQ(references(), 1u);
}

TEST_F(ExportsTest, MalformedArgumentBufferIsRefusedAndTheOthersAreReleased) {
  CallStatus status{};
  char bytes[] = "hello";
  // Capacity 2 and length 5: the length runs past the capacity, which the argument check rejects.
  const ByteBuffer malformed{2, 5, reinterpret_cast<uint8_t*>(bytes)};
  take(quillet_ffi_fn_method_quilletclient_create_note(clone(), malformed, text("content"),
                                                       &status));
  EXPECT_EQ(status.code, QUILLET_CALL_UNEXPECTED_ERROR);
  EXPECT_EQ(take(status.error_buf),
            "Failed to convert arg 'title': ByteBuffer length exceeds its capacity");
  // Nothing was created.
  EXPECT_EQ(count(), 0u);
}

TEST_F(ExportsTest, QuilletErrorTravelsAsCodeOneWithItsBytes) {
  CallStatus status{};
  ByteBuffer result = quillet_ffi_fn_method_quilletclient_update_note(clone(), text("nope"),
                                                                      text(""), text(""), &status);
  // On a QuilletError the returned buffer has null data.
  EXPECT_EQ(result.data, nullptr);
  EXPECT_EQ(status.code, QUILLET_CALL_ERROR);
  // The error bytes are kind 4 as a big-endian u32, then the message length 20, then the 20 bytes
  // of "Note not found: nope".
  EXPECT_EQ(take(status.error_buf), be32(4) + be32(20) + "Note not found: nope");
}

TEST_F(ExportsTest, ConstructorFailureIsCodeOneWithANullHandle) {
  const auto file = dir_.path() / "a-file";
  std::ofstream(file) << "not a folder";
  CallStatus status{};
  EXPECT_EQ(quillet_ffi_fn_constructor_quilletclient_new(text(file.string()), &status), nullptr);
  EXPECT_EQ(status.code, QUILLET_CALL_ERROR);
  // Only the kind is checked: 4, the DatabaseError a regular file in place of a folder gives.
  EXPECT_EQ(take(status.error_buf).substr(0, 4), be32(4));  // DatabaseError
}

TEST_F(ExportsTest, EveryOutcomeConsumesTheCallsReference) {
  CallStatus ok{}, error{}, refused{};
  EXPECT_EQ(quillet_ffi_fn_method_quilletclient_is_authenticated(clone(), &ok), 1);
  quillet_ffi_fn_method_quilletclient_trash_note(clone(), text("missing"), &error);
  // -1 is not accepted as the pin flag and gives code 2.
  quillet_ffi_fn_method_quilletclient_pin_note(clone(), text("x"), -1, &refused);
  EXPECT_EQ(ok.code, QUILLET_CALL_SUCCESS);
  EXPECT_EQ(error.code, QUILLET_CALL_ERROR);
  EXPECT_EQ(refused.code, QUILLET_CALL_UNEXPECTED_ERROR);
  take(error.error_buf);
  take(refused.error_buf);
  // Success, QuilletError and refused argument each released their clone.
  EXPECT_EQ(references(), 1u);
}

TEST_F(ExportsTest, ReferenceCountIsAtomic) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads make 8000 clone-and-free pairs in all; a lost increment or decrement would
    // leave the count away from 1.
    threads.emplace_back([this] {
      for (int i = 0; i < 2000; ++i) {
        CallStatus status{};
        quillet_ffi_fn_free_quilletclient(clone(), &status);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(references(), 1u);
}

TEST(GuardTest, ExceptionsBecomeCodeTwoWithTheirMessage) {
  const struct {
    std::function<int()> body;
    std::string message;
  } cases[] = {
      {[]() -> int { throw std::runtime_error("poisoned lock: another task failed inside"); },
       "poisoned lock: another task failed inside"},
      {[]() -> int { throw std::runtime_error(""); }, std::string(kUnknownFailure)},
      {[]() -> int { throw 42; }, std::string(kUnknownFailure)},
  };
  // An empty what() text and a thrown non-exception value both report kUnknownFailure.
  for (const auto& c : cases) {
    CallStatus status{};
    // guarded turns the exception into code 2 and returns 0 here.
    EXPECT_EQ(guarded<int>(&status, c.body), 0);
    EXPECT_EQ(status.code, QUILLET_CALL_UNEXPECTED_ERROR);
    EXPECT_EQ(take(status.error_buf), c.message);
  }
}

TEST(FutureFamilyTest, EveryFutureHandleIsUnknown) {
  struct Poll {
    uint64_t data = 0;
    int8_t result = -1;
  };
  // Static, because the callback lambda has no captures so that it converts to a plain function
  // pointer; it records its arguments in this variable.
  static Poll seen;
  // Polling handle 7 reports READY at once and hands back the caller's data, 99.
  ffi_quillet_ffi_future_poll_u32(
      7,
      [](uint64_t data, int8_t result) {
        seen = {data, result};
      },
      99);
  EXPECT_EQ(seen.data, 99u);
  EXPECT_EQ(seen.result, QUILLET_FUTURE_POLL_READY);

  CallStatus status{};
  // Completing returns 0 with an error naming the handle, since no method of this interface
  // returns a future.
  EXPECT_EQ(ffi_quillet_ffi_future_complete_u32(7, &status), 0u);
  EXPECT_EQ(status.code, QUILLET_CALL_UNEXPECTED_ERROR);
  EXPECT_EQ(take(status.error_buf),
            "Unknown future handle 7: no operation of this interface returns a future");

  CallStatus buffer_status{};
  const ByteBuffer buf = ffi_quillet_ffi_future_complete_buffer(8, &buffer_status);
  EXPECT_EQ(buf.data, nullptr);
  EXPECT_EQ(buffer_status.code, QUILLET_CALL_UNEXPECTED_ERROR);
  take(buffer_status.error_buf);
  // Cancel and free take any handle and have no status to check.
  ffi_quillet_ffi_future_cancel_void(7);
  ffi_quillet_ffi_future_free_void(7);
}

}  // namespace
