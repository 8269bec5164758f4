// The exported functions of quillet_ffi.h. Each one is a short forwarder
// through the guard of call_guard.h.

#include <stdexcept>

#include "byte_buffer.h"
#include "call_guard.h"
#include "quillet_ffi.h"
#include "quillet_ffi/interface_description.h"
#include "quillet_ffi/quillet_client.h"

using quillet::ffi::QuilletClient;
using quillet::ffi::boundary::bool_arg;
using quillet::ffi::boundary::BufferArg;
using quillet::ffi::boundary::client_call;
using quillet::ffi::boundary::deliver;
using quillet::ffi::boundary::guarded;
using quillet::ffi::boundary::non_null;
using quillet::ffi::boundary::release;
using quillet::ffi::boundary::retain;
using quillet::ffi::boundary::texts;
namespace buffer = quillet::ffi::buffer;
namespace description = quillet::ffi::description;

// ---- Client lifetime ----

QuilletClientHandle quillet_ffi_fn_constructor_quilletclient_new(ByteBuffer data_dir,
                                                                 CallStatus* status) {
  // From this line on the argument is owned and is freed when the function returns, whatever the
  // outcome. text() runs inside the guard, so a bad buffer becomes code 2 instead of escaping.
  BufferArg dir("data_dir", data_dir);
  return guarded<QuilletClientHandle>(status, [&] {
    // On success, lowering wraps the shared_ptr in a new object with one reference. On a
    // QuilletError, the status gets code 1 and a null handle comes back.
    return deliver<QuilletClientHandle>(status, QuilletClient::create(dir.text()));
  });
}

// Cloning does not consume the handle: the caller keeps its reference and receives the same
// pointer with one more. Each returned copy must be freed separately.
QuilletClientHandle quillet_ffi_fn_clone_quilletclient(QuilletClientHandle handle,
                                                       CallStatus* status) {
  return guarded<QuilletClientHandle>(status, [&] {
    // A null handle becomes code 2, and the process aborts if the count would overflow.
    retain(non_null(handle));
    return handle;
  });
}

void quillet_ffi_fn_free_quilletclient(QuilletClientHandle handle, CallStatus* status) {
  // Drops the one reference this handle stands for; a null handle is reported as code 2 rather
  // than ignored.
  guarded<void>(status, [&] { release(non_null(handle)); });
}

// ---- Client operations ----

ByteBuffer quillet_ffi_fn_method_quilletclient_create_note(QuilletClientHandle handle,
                                                           ByteBuffer title, ByteBuffer content,
                                                           CallStatus* status) {
  // Both buffers are adopted before the handle is checked, so they are freed even when the handle
  // is null.
  BufferArg title_arg("title", title), content_arg("content", content);
  // client_call consumes the handle's reference on every outcome. A caller that wants to keep
  // using the client must pass a clone.
  return client_call<ByteBuffer>(handle, status, [&](QuilletClient& client) {
    // title is converted before content, so when both are bad, the failure names title.
    auto [t, c] = texts(title_arg, content_arg);
    return client.create_note(t, c);
  });
}

ByteBuffer quillet_ffi_fn_method_quilletclient_current_email(QuilletClientHandle handle,
                                                             CallStatus* status) {
  // The email comes back as raw UTF-8 without a length prefix. Any QuilletError comes back as code
  // 1 with the serialized error.
  return client_call<ByteBuffer>(handle, status,
                                 [](QuilletClient& client) { return client.current_email(); });
}

ByteBuffer quillet_ffi_fn_method_quilletclient_current_user_id(QuilletClientHandle handle,
                                                               CallStatus* status) {
  // The id is lowered the same way as current_email.
  return client_call<ByteBuffer>(handle, status,
                                 [](QuilletClient& client) { return client.current_user_id(); });
}

void quillet_ffi_fn_method_quilletclient_delete_note(QuilletClientHandle handle, ByteBuffer id,
                                                     CallStatus* status) {
  // A malformed or non-UTF-8 id becomes code 2, while a note that does not exist is a
  // DatabaseError with code 1.
  BufferArg id_arg("id", id);
  // With R = void, success leaves the status untouched and nothing is returned.
  client_call<void>(handle, status,
                    [&](QuilletClient& client) { return client.delete_note(id_arg.text()); });
}

ByteBuffer quillet_ffi_fn_method_quilletclient_get_note(QuilletClientHandle handle, ByteBuffer id,
                                                        CallStatus* status) {
  BufferArg id_arg("id", id);
  // Takes an exact id or a unique prefix; the record comes back in the layout of
  // write(NoteRecord).
  return client_call<ByteBuffer>(
      handle, status, [&](QuilletClient& client) { return client.get_note(id_arg.text()); });
}

int8_t quillet_ffi_fn_method_quilletclient_is_authenticated(QuilletClientHandle handle,
                                                            CallStatus* status) {
  return client_call<int8_t>(handle, status, [](QuilletClient& client) {
    // The plain bool is wrapped in a ClientResult so that deliver can be reused. Lowering maps
    // true to 1, and an exception yields 0 with code 2.
    return quillet::ffi::ClientResult<bool>(client.is_authenticated());
  });
}

ByteBuffer quillet_ffi_fn_method_quilletclient_list_notes(QuilletClientHandle handle,
                                                          CallStatus* status) {
  // Returns an i32 count followed by each note, so an empty list is four zero bytes.
  return client_call<ByteBuffer>(handle, status,
                                 [](QuilletClient& client) { return client.list_notes(); });
}

ByteBuffer quillet_ffi_fn_method_quilletclient_list_pinned_notes(QuilletClientHandle handle,
                                                                 CallStatus* status) {
  // Uses the same layout as list_notes, holding only pinned notes.
  return client_call<ByteBuffer>(handle, status,
                                 [](QuilletClient& client) { return client.list_pinned_notes(); });
}

ByteBuffer quillet_ffi_fn_method_quilletclient_list_trashed_notes(QuilletClientHandle handle,
                                                                  CallStatus* status) {
  // Uses the same layout, holding only trashed notes.
  return client_call<ByteBuffer>(handle, status,
                                 [](QuilletClient& client) { return client.list_trashed_notes(); });
}

void quillet_ffi_fn_method_quilletclient_login(QuilletClientHandle handle, ByteBuffer email,
                                               ByteBuffer password, CallStatus* status) {
  BufferArg email_arg("email", email), password_arg("password", password);
  // Both views point into the adopted buffers, which stay alive until this function returns, after
  // the blocking login has finished.
  client_call<void>(handle, status, [&](QuilletClient& client) {
    // The email is checked before the password.
    auto [e, p] = texts(email_arg, password_arg);
    return client.login(e, p);
  });
}

void quillet_ffi_fn_method_quilletclient_logout(QuilletClientHandle handle, CallStatus* status) {
  // Manager errors become AuthFailed with code 1.
  client_call<void>(handle, status, [](QuilletClient& client) { return client.logout(); });
}

uint32_t quillet_ffi_fn_method_quilletclient_note_count(QuilletClientHandle handle,
                                                        CallStatus* status) {
  // On any failure the value is 0, so only the status separates an empty store from an error.
  return client_call<uint32_t>(handle, status,
                               [](QuilletClient& client) { return client.note_count(); });
}

void quillet_ffi_fn_method_quilletclient_pin_note(QuilletClientHandle handle, ByteBuffer id,
                                                  int8_t pinned, CallStatus* status) {
  BufferArg id_arg("id", id);
  client_call<void>(handle, status, [&](QuilletClient& client) {
    // The id is converted before the pinned byte, so an id fault is the one reported even when
    // pinned is also invalid.
    const std::string_view i = id_arg.text();
    return client.pin_note(i, bool_arg("pinned", pinned));
  });
}

void quillet_ffi_fn_method_quilletclient_register(QuilletClientHandle handle, ByteBuffer email,
                                                  ByteBuffer password, CallStatus* status) {
  BufferArg email_arg("email", email), password_arg("password", password);
  client_call<void>(handle, status, [&](QuilletClient& client) {
    auto [e, p] = texts(email_arg, password_arg);
    // Sign-up does not sign in, so a login call is still needed afterwards.
    return client.register_account(e, p);
  });
}

void quillet_ffi_fn_method_quilletclient_restore_note(QuilletClientHandle handle, ByteBuffer id,
                                                      CallStatus* status) {
  BufferArg id_arg("id", id);
  // A missing note gives code 1; a bad id buffer gives code 2.
  client_call<void>(handle, status,
                    [&](QuilletClient& client) { return client.restore_note(id_arg.text()); });
}

ByteBuffer quillet_ffi_fn_method_quilletclient_search_notes(QuilletClientHandle handle,
                                                            ByteBuffer query, CallStatus* status) {
  BufferArg query_arg("query", query);
  // The results use the same count-then-notes layout as list_notes.
  return client_call<ByteBuffer>(
      handle, status, [&](QuilletClient& client) { return client.search_notes(query_arg.text()); });
}

ByteBuffer quillet_ffi_fn_method_quilletclient_sync(QuilletClientHandle handle,
                                                    CallStatus* status) {
  // Blocks for a whole pull-then-push cycle. The result is three u32 counts, then an i32 count of
  // error texts, then the texts.
  return client_call<ByteBuffer>(handle, status,
                                 [](QuilletClient& client) { return client.sync(); });
}

void quillet_ffi_fn_method_quilletclient_trash_note(QuilletClientHandle handle, ByteBuffer id,
                                                    CallStatus* status) {
  BufferArg id_arg("id", id);
  // Trashing works on any stored note by exact id, regardless of which user is signed in.
  client_call<void>(handle, status,
                    [&](QuilletClient& client) { return client.trash_note(id_arg.text()); });
}

ByteBuffer quillet_ffi_fn_method_quilletclient_update_note(QuilletClientHandle handle,
                                                           ByteBuffer id, ByteBuffer title,
                                                           ByteBuffer content, CallStatus* status) {
  BufferArg id_arg("id", id), title_arg("title", title), content_arg("content", content);
  return client_call<ByteBuffer>(handle, status, [&](QuilletClient& client) {
    // Converted in the order id, title, content; the first bad one is the one named in the
    // failure.
    auto [i, t, c] = texts(id_arg, title_arg, content_arg);
    return client.update_note(i, t, c);
  });
}

// ---- Byte buffers ----

ByteBuffer ffi_quillet_ffi_buffer_alloc(uint64_t size, CallStatus* status) {
  // A size of 0 gives the null buffer {0, 0, nullptr}. A size beyond size_t or a failed calloc
  // becomes code 2.
  return guarded<ByteBuffer>(status, [&] { return buffer::alloc(size); });
}

ByteBuffer ffi_quillet_ffi_buffer_from_bytes(ForeignBytes bytes, CallStatus* status) {
  return guarded<ByteBuffer>(status, [&] {
    // A negative length is rejected before the cast to size_t, which would otherwise turn it into
    // a huge size.
    if (bytes.len < 0) throw std::invalid_argument("bytes length negative or overflowed");
    // A null pointer is accepted only with length 0, and then gives an empty buffer.
    if (bytes.data == nullptr && bytes.len != 0) {
      throw std::invalid_argument("null ForeignBytes had non-zero length");
    }
    // The bytes are copied, so the ForeignBytes memory stays with the caller.
    return buffer::copy_of(std::string_view(reinterpret_cast<const char*>(bytes.data),
                                            static_cast<std::size_t>(bytes.len)));
  });
}

void ffi_quillet_ffi_buffer_free(ByteBuffer buf, CallStatus* status) {
  guarded<void>(status, [&] {
    // A malformed buffer is reported and never passed to free, since its pointer cannot be
    // trusted.
    if (const char* fault = buffer::malformation(buf)) throw std::invalid_argument(fault);
    buffer::release(buf);
  });
}

ByteBuffer ffi_quillet_ffi_buffer_reserve(ByteBuffer buf, uint64_t additional, CallStatus* status) {
  return guarded<ByteBuffer>(status, [&] {
    // When code 2 comes from a malformed buffer, that buffer was never touched.
    if (const char* fault = buffer::malformation(buf)) throw std::invalid_argument(fault);
    // If growth fails, reserve has already freed buf, so the caller must treat the old buffer as
    // gone.
    return buffer::reserve(buf, additional);
  });
}

// ---- Contract version and checksums ----

uint32_t ffi_quillet_ffi_contract_version(void) { return description::kContractVersion; }

// Each checksum is computed at compile time from the operation name, so the exported function only
// returns a constant.
#define QUILLET_FFI_CHECKSUM(symbol, operation)                          \
  uint16_t symbol(void) {                                                \
    static constexpr uint16_t kValue = description::checksum(operation); \
    return kValue;                                                       \
  }

// The strings are operation names, not C symbol names; for example, register maps to the facade's
// register_account.
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_constructor_quilletclient_new, "new")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_create_note, "create_note")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_current_email, "current_email")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_current_user_id, "current_user_id")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_delete_note, "delete_note")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_get_note, "get_note")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_is_authenticated, "is_authenticated")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_list_notes, "list_notes")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_list_pinned_notes,
                     "list_pinned_notes")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_list_trashed_notes,
                     "list_trashed_notes")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_login, "login")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_logout, "logout")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_note_count, "note_count")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_pin_note, "pin_note")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_register, "register")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_restore_note, "restore_note")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_search_notes, "search_notes")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_sync, "sync")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_trash_note, "trash_note")
QUILLET_FFI_CHECKSUM(quillet_ffi_checksum_method_quilletclient_update_note, "update_note")
