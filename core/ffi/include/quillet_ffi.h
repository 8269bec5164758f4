/*
 * quillet_ffi.h: the C interface of the Quillet core (contract version 29).
 *
 * Conventions
 *
 * Buffers. Texts and records cross as a ByteBuffer. A text argument or a
 * text result holds the text's UTF-8 bytes with no length prefix and no
 * terminator; records, sequences and errors are serialized (below). Every
 * ByteBuffer handed out by the core is owned by the receiver, who gives it
 * back exactly once: either to ffi_quillet_ffi_buffer_free or as an
 * argument to another core function, which then owns and releases it. A
 * ByteBuffer passed in must keep len <= capacity and may have a null data
 * pointer only when both are 0; anything else is refused with status code 2
 * and left alone (its pointer is not trusted, so it is not released).
 * Caller-owned bytes are copied into a new core buffer with
 * ffi_quillet_ffi_buffer_from_bytes.
 *
 * Serialized form: fields follow one another with no header or padding.
 * Integers are big-endian (two's complement when signed); a boolean is one
 * byte (1 or 0); a text is an int32 byte length then its UTF-8 bytes; an
 * optional value is a tag byte (0 absent, 1 present) then the value; a
 * sequence is an int32 count then its elements; lengths and counts are at
 * most 2147483647.
 *   NoteRecord:       id, title, content (texts), is_pinned (boolean),
 *                     trashed_at (optional text), created_at, updated_at (texts)
 *   SyncResultRecord: pulled, pushed, conflicts (uint32), errors (sequence of text)
 *   QuilletError:     int32 case, then its message text if it has one:
 *                     1 AuthFailed, 2 NotAuthenticated (no message),
 *                     3 SyncFailed, 4 DatabaseError, 5 NetworkError
 *
 * Text arguments must be valid UTF-8; an invalid one is refused with status
 * code 2 ("Failed to convert arg '<name>': ...") before anything is changed.
 * Boolean arguments are one signed byte, 0 or 1; anything else is refused
 * with code 2.
 *
 * Call status. Every function that can fail takes a CallStatus* as its last
 * argument. The caller initialises it to code 0 with an empty error_buf and
 * uses one per call. On return:
 *   QUILLET_CALL_SUCCESS (0)          the result is valid; error_buf untouched.
 *   QUILLET_CALL_ERROR (1)            a QuilletError, serialized in error_buf.
 *   QUILLET_CALL_UNEXPECTED_ERROR (2) an internal fault or a refused argument;
 *                                     error_buf holds the message as raw UTF-8
 *                                     (empty if none could be produced).
 *   QUILLET_CALL_CANCELLED (3)        reserved for the future family; never
 *                                     produced by this interface.
 * For codes 1 and 2 the caller owns error_buf. For any non-zero code the
 * result is the zero value of its type and must be ignored. No failure ever
 * unwinds into the caller.
 *
 * Handles. A client is an opaque QuilletClientHandle standing for one
 * reference to a reference-counted client. The constructor returns one
 * reference; clone adds one and returns the same value; free drops one, and
 * dropping the last destroys the client. Every client operation consumes the
 * reference its handle argument stands for, on every outcome: clone the
 * handle before each call and pass the clone. A null handle is refused with
 * code 2; any other value that is not a live handle is undefined behaviour.
 *
 * Threads. Every function may be called from any thread; reference counts
 * are atomic. Client operations block until they have finished (including
 * network exchanges) and serialise on the client's own locks. A CallStatus
 * must not be shared between concurrent calls.
 */
#ifndef QUILLET_FFI_H_
#define QUILLET_FFI_H_

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define QUILLET_FFI_EXPORT __attribute__((visibility("default")))
#else
#define QUILLET_FFI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes owned by the core's allocator. 24 bytes on 64-bit targets. */
typedef struct ByteBuffer {
  uint64_t capacity; /* bytes allocated at data */
  uint64_t len;      /* bytes in use; never more than capacity */
  uint8_t* data;     /* null only when capacity and len are both 0 */
} ByteBuffer;

/* Caller-owned bytes, to be copied into a new ByteBuffer. */
typedef struct ForeignBytes {
  int32_t len;         /* must not be negative */
  const uint8_t* data; /* may be null only when len is 0 */
} ForeignBytes;

enum {
  QUILLET_CALL_SUCCESS = 0,
  QUILLET_CALL_ERROR = 1,
  QUILLET_CALL_UNEXPECTED_ERROR = 2,
  QUILLET_CALL_CANCELLED = 3
};

typedef struct CallStatus {
  int8_t code;
  ByteBuffer error_buf;
} CallStatus;

/* One reference to a client object. */
typedef struct QuilletClientObject* QuilletClientHandle;

/* ---- Client lifetime ---- */

/* Builds a client whose store and token file live in `data_dir` (a text;
 * empty: the per-user data folder). Code 1 with a QuilletError and a null
 * handle when the client cannot be built. */
QUILLET_FFI_EXPORT QuilletClientHandle
quillet_ffi_fn_constructor_quilletclient_new(ByteBuffer data_dir, CallStatus* status);

/* Adds one reference and returns `handle` itself. Stops the process if the
 * count would overflow. */
QUILLET_FFI_EXPORT QuilletClientHandle
quillet_ffi_fn_clone_quilletclient(QuilletClientHandle handle, CallStatus* status);

/* Drops one reference; the last one destroys the client. */
QUILLET_FFI_EXPORT void quillet_ffi_fn_free_quilletclient(QuilletClientHandle handle,
                                                          CallStatus* status);

/* ---- Client operations ----
 * Each consumes `handle` (one reference) and every buffer argument. Results
 * marked "NoteRecord", "sequence" or "SyncResultRecord" are serialized;
 * "text" results are raw UTF-8. Failures: code 1 with a QuilletError, except
 * is_authenticated, which has no error type. */

/* NoteRecord */
QUILLET_FFI_EXPORT ByteBuffer quillet_ffi_fn_method_quilletclient_create_note(
    QuilletClientHandle handle, ByteBuffer title, ByteBuffer content, CallStatus* status);
/* text */
QUILLET_FFI_EXPORT ByteBuffer
quillet_ffi_fn_method_quilletclient_current_email(QuilletClientHandle handle, CallStatus* status);
/* text */
QUILLET_FFI_EXPORT ByteBuffer
quillet_ffi_fn_method_quilletclient_current_user_id(QuilletClientHandle handle, CallStatus* status);
QUILLET_FFI_EXPORT void quillet_ffi_fn_method_quilletclient_delete_note(QuilletClientHandle handle,
                                                                        ByteBuffer id,
                                                                        CallStatus* status);
/* NoteRecord; `id` may be a unique prefix of the id */
QUILLET_FFI_EXPORT ByteBuffer quillet_ffi_fn_method_quilletclient_get_note(
    QuilletClientHandle handle, ByteBuffer id, CallStatus* status);
/* 1 signed in, 0 not */
QUILLET_FFI_EXPORT int8_t quillet_ffi_fn_method_quilletclient_is_authenticated(
    QuilletClientHandle handle, CallStatus* status);
/* sequence of NoteRecord */
QUILLET_FFI_EXPORT ByteBuffer
quillet_ffi_fn_method_quilletclient_list_notes(QuilletClientHandle handle, CallStatus* status);
/* sequence of NoteRecord */
QUILLET_FFI_EXPORT ByteBuffer quillet_ffi_fn_method_quilletclient_list_pinned_notes(
    QuilletClientHandle handle, CallStatus* status);
/* sequence of NoteRecord */
QUILLET_FFI_EXPORT ByteBuffer quillet_ffi_fn_method_quilletclient_list_trashed_notes(
    QuilletClientHandle handle, CallStatus* status);
QUILLET_FFI_EXPORT void quillet_ffi_fn_method_quilletclient_login(QuilletClientHandle handle,
                                                                  ByteBuffer email,
                                                                  ByteBuffer password,
                                                                  CallStatus* status);
QUILLET_FFI_EXPORT void quillet_ffi_fn_method_quilletclient_logout(QuilletClientHandle handle,
                                                                   CallStatus* status);
QUILLET_FFI_EXPORT uint32_t
quillet_ffi_fn_method_quilletclient_note_count(QuilletClientHandle handle, CallStatus* status);
/* `pinned` is 0 or 1 */
QUILLET_FFI_EXPORT void quillet_ffi_fn_method_quilletclient_pin_note(QuilletClientHandle handle,
                                                                     ByteBuffer id, int8_t pinned,
                                                                     CallStatus* status);
/* Sign-up; does not sign in. */
QUILLET_FFI_EXPORT void quillet_ffi_fn_method_quilletclient_register(QuilletClientHandle handle,
                                                                     ByteBuffer email,
                                                                     ByteBuffer password,
                                                                     CallStatus* status);
QUILLET_FFI_EXPORT void quillet_ffi_fn_method_quilletclient_restore_note(QuilletClientHandle handle,
                                                                         ByteBuffer id,
                                                                         CallStatus* status);
/* sequence of NoteRecord */
QUILLET_FFI_EXPORT ByteBuffer quillet_ffi_fn_method_quilletclient_search_notes(
    QuilletClientHandle handle, ByteBuffer query, CallStatus* status);
/* SyncResultRecord */
QUILLET_FFI_EXPORT ByteBuffer quillet_ffi_fn_method_quilletclient_sync(QuilletClientHandle handle,
                                                                       CallStatus* status);
QUILLET_FFI_EXPORT void quillet_ffi_fn_method_quilletclient_trash_note(QuilletClientHandle handle,
                                                                       ByteBuffer id,
                                                                       CallStatus* status);
/* NoteRecord */
QUILLET_FFI_EXPORT ByteBuffer quillet_ffi_fn_method_quilletclient_update_note(
    QuilletClientHandle handle, ByteBuffer id, ByteBuffer title, ByteBuffer content,
    CallStatus* status);

/* ---- Byte buffers ---- */

/* A new buffer of `size` zero bytes (capacity = len = size). */
QUILLET_FFI_EXPORT ByteBuffer ffi_quillet_ffi_buffer_alloc(uint64_t size, CallStatus* status);
/* A new buffer holding a copy of `bytes` (capacity = len = bytes.len). */
QUILLET_FFI_EXPORT ByteBuffer ffi_quillet_ffi_buffer_from_bytes(ForeignBytes bytes,
                                                                CallStatus* status);
/* Releases `buf`. */
QUILLET_FFI_EXPORT void ffi_quillet_ffi_buffer_free(ByteBuffer buf, CallStatus* status);
/* `buf` grown so that capacity - len >= additional, content and len kept.
 * `buf` is consumed: it may have moved and must not be used again. */
QUILLET_FFI_EXPORT ByteBuffer ffi_quillet_ffi_buffer_reserve(ByteBuffer buf, uint64_t additional,
                                                             CallStatus* status);

/* ---- Contract version and checksums ----
 * Fixed at build time; they cannot fail. A front end compares them with the
 * values it was built against before its first call. */

QUILLET_FFI_EXPORT uint32_t ffi_quillet_ffi_contract_version(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_constructor_quilletclient_new(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_create_note(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_current_email(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_current_user_id(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_delete_note(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_get_note(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_is_authenticated(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_list_notes(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_list_pinned_notes(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_list_trashed_notes(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_login(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_logout(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_note_count(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_pin_note(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_register(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_restore_note(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_search_notes(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_sync(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_trash_note(void);
QUILLET_FFI_EXPORT uint16_t quillet_ffi_checksum_method_quilletclient_update_note(void);

/* ---- Asynchronous results ----
 * Part of the contract, but no operation of this interface returns a future,
 * so every future handle is unknown: poll calls `continuation` at once with
 * QUILLET_FUTURE_POLL_READY, complete returns 0 (or an empty buffer, or null)
 * with code 2, and cancel and free do nothing. */

typedef uint64_t QuilletFutureHandle;

enum { QUILLET_FUTURE_POLL_READY = 0, QUILLET_FUTURE_POLL_WAKE = 1 };

/* Called with the caller's `callback_data` and a poll result. */
typedef void (*QuilletFutureContinuation)(uint64_t callback_data, int8_t poll_result);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_u8(QuilletFutureHandle handle,
                                                       QuilletFutureContinuation continuation,
                                                       uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_u8(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT uint8_t ffi_quillet_ffi_future_complete_u8(QuilletFutureHandle handle,
                                                              CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_u8(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_i8(QuilletFutureHandle handle,
                                                       QuilletFutureContinuation continuation,
                                                       uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_i8(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT int8_t ffi_quillet_ffi_future_complete_i8(QuilletFutureHandle handle,
                                                             CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_i8(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_u16(QuilletFutureHandle handle,
                                                        QuilletFutureContinuation continuation,
                                                        uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_u16(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT uint16_t ffi_quillet_ffi_future_complete_u16(QuilletFutureHandle handle,
                                                                CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_u16(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_i16(QuilletFutureHandle handle,
                                                        QuilletFutureContinuation continuation,
                                                        uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_i16(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT int16_t ffi_quillet_ffi_future_complete_i16(QuilletFutureHandle handle,
                                                               CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_i16(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_u32(QuilletFutureHandle handle,
                                                        QuilletFutureContinuation continuation,
                                                        uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_u32(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT uint32_t ffi_quillet_ffi_future_complete_u32(QuilletFutureHandle handle,
                                                                CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_u32(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_i32(QuilletFutureHandle handle,
                                                        QuilletFutureContinuation continuation,
                                                        uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_i32(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT int32_t ffi_quillet_ffi_future_complete_i32(QuilletFutureHandle handle,
                                                               CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_i32(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_u64(QuilletFutureHandle handle,
                                                        QuilletFutureContinuation continuation,
                                                        uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_u64(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT uint64_t ffi_quillet_ffi_future_complete_u64(QuilletFutureHandle handle,
                                                                CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_u64(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_i64(QuilletFutureHandle handle,
                                                        QuilletFutureContinuation continuation,
                                                        uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_i64(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT int64_t ffi_quillet_ffi_future_complete_i64(QuilletFutureHandle handle,
                                                               CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_i64(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_f32(QuilletFutureHandle handle,
                                                        QuilletFutureContinuation continuation,
                                                        uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_f32(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT float ffi_quillet_ffi_future_complete_f32(QuilletFutureHandle handle,
                                                             CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_f32(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_f64(QuilletFutureHandle handle,
                                                        QuilletFutureContinuation continuation,
                                                        uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_f64(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT double ffi_quillet_ffi_future_complete_f64(QuilletFutureHandle handle,
                                                              CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_f64(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_pointer(QuilletFutureHandle handle,
                                                            QuilletFutureContinuation continuation,
                                                            uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_pointer(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT void* ffi_quillet_ffi_future_complete_pointer(QuilletFutureHandle handle,
                                                                 CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_pointer(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_buffer(QuilletFutureHandle handle,
                                                           QuilletFutureContinuation continuation,
                                                           uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_buffer(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT ByteBuffer ffi_quillet_ffi_future_complete_buffer(QuilletFutureHandle handle,
                                                                     CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_buffer(QuilletFutureHandle handle);

QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_poll_void(QuilletFutureHandle handle,
                                                         QuilletFutureContinuation continuation,
                                                         uint64_t callback_data);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_cancel_void(QuilletFutureHandle handle);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_complete_void(QuilletFutureHandle handle,
                                                             CallStatus* status);
QUILLET_FFI_EXPORT void ffi_quillet_ffi_future_free_void(QuilletFutureHandle handle);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUILLET_FFI_H_ */
