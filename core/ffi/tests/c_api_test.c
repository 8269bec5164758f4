/* The C interface used from plain C: a client in a temporary folder, signed
 * in through a saved token file for a server that is never contacted. */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "quillet_ffi.h"

/* Counts failed checks and short reads; main returns 1 when it is not zero. */
static int failures = 0;

/* A failed check is recorded and the test goes on, so one run reports every failure. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                              \
    }                                                                          \
  } while (0)

/* The same URL is written into the token file and into `ZEPHRA_SERVER_URL`. */
static const char kServer[] = "http://127.0.0.1:9";
/* Claims: email "c@example.org", sub "user-c", exp 4102444800 (year 2100). */
static const char kAccessToken[] =
    "eyJhbGciOiJub25lIiwidHlwIjoiSldUIn0."
    "eyJlbWFpbCI6ImNAZXhhbXBsZS5vcmciLCJzdWIiOiJ1c2VyLWMiLCJpYXQiOjEsImV4cCI6NDEwMjQ0NDgwMH0."
    "c2lnbmF0dXJl";

/* Zeroing gives each call an empty error buffer to fill, and leaves no stale code behind. */
static CallStatus fresh_status(void) {
  CallStatus status;
  memset(&status, 0, sizeof status);
  return status;
}

static void release(ByteBuffer buf) {
  CallStatus status = fresh_status();
  ffi_quillet_ffi_buffer_free(buf, &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
}

/* Copies the text without its NUL into a buffer made by the core. The length is cast to `int32_t`. */
static ByteBuffer text_arg(const char* text) {
  CallStatus status = fresh_status();
  ForeignBytes bytes;
  bytes.len = (int32_t)strlen(text);
  bytes.data = (const uint8_t*)text;
  ByteBuffer buf = ffi_quillet_ffi_buffer_from_bytes(bytes, &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  return buf;
}

/* Whether `status` has `code` and the raw message `message`; releases its
 * error buffer. */
static int failed_with(CallStatus* status, int code, const char* message) {
  size_t n = strlen(message);
  /* The lengths are compared first, so `memcmp` never reads past the error text. */
  int ok = status->code == code && status->error_buf.len == n &&
           memcmp(status->error_buf.data, message, n) == 0;
  if (!ok) {
    fprintf(stderr, "  got code %d, message \"%.*s\"\n", status->code, (int)status->error_buf.len,
            (const char*)status->error_buf.data);
  }
  release(status->error_buf);
  return ok;
}

/* Each method call in this test is given a clone rather than `client` itself. The check shows that
   a clone has the same handle value. */
static QuilletClientHandle clone_of(QuilletClientHandle client) {
  CallStatus status = fresh_status();
  QuilletClientHandle clone = quillet_ffi_fn_clone_quilletclient(client, &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  CHECK(clone == client);
  return clone;
}

/* ---- A reader for the few serialized values the test looks at ---- */

typedef struct {
  const uint8_t* at;
  uint64_t left;
} Reader;

/* Reads 4 bytes big-endian, so 00 00 00 02 gives 2. On short input it counts a failure, empties
   the reader so that later reads fail too, and returns 0. */
static uint32_t read_u32(Reader* r) {
  uint32_t value = 0;
  int i;
  if (r->left < 4) {
    ++failures;
    r->left = 0;
    return 0;
  }
  for (i = 0; i < 4; ++i) value = (value << 8) | r->at[i];
  r->at += 4;
  r->left -= 4;
  return value;
}

static uint8_t read_u8(Reader* r) {
  uint8_t value;
  if (r->left < 1) {
    ++failures;
    return 0;
  }
  value = *r->at++;
  --r->left;
  return value;
}

/* A NUL-terminated copy of a length-prefixed text; the caller frees it. */
static char* read_text(Reader* r) {
  uint32_t n = read_u32(r);
  char* text;
  if (n > r->left) {
    ++failures;
    n = 0;
  }
  text = malloc(n + 1);
  memcpy(text, r->at, n);
  text[n] = '\0';
  r->at += n;
  r->left -= n;
  return text;
}

typedef struct {
  char* id;
  char* title;
  char* content;
  int pinned;
  int trashed;
} Note;

/* Reads the fields in the order the core writes them. trashed_at is read and dropped only when its
   flag byte is set, and both timestamps are always read and dropped. */
static void read_note(Reader* r, Note* note) {
  note->id = read_text(r);
  note->title = read_text(r);
  note->content = read_text(r);
  note->pinned = read_u8(r);
  note->trashed = read_u8(r);
  if (note->trashed) free(read_text(r));
  free(read_text(r)); /* created_at */
  free(read_text(r)); /* updated_at */
}

static void free_note(Note* note) {
  free(note->id);
  free(note->title);
  free(note->content);
}

/* The one NoteRecord in a result buffer, which it releases. */
static Note note_from(ByteBuffer buf) {
  Reader r;
  Note note;
  r.at = buf.data;
  r.left = buf.len;
  read_note(&r, &note);
  CHECK(r.left == 0);
  release(buf);
  return note;
}

static Note get_note(QuilletClientHandle client, const char* id) {
  CallStatus status = fresh_status();
  ByteBuffer buf =
      quillet_ffi_fn_method_quilletclient_get_note(clone_of(client), text_arg(id), &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  return note_from(buf);
}

/* ---- The test steps ---- */

static void test_notes(QuilletClientHandle client) {
  /* A 36-character id matches the textual UUID form used in the byte-writer tests. */
  CallStatus status = fresh_status();
  ByteBuffer buf = quillet_ffi_fn_method_quilletclient_create_note(
      clone_of(client), text_arg("Groceries"), text_arg("milk, eggs"), &status);
  Note created, fetched;
  Reader r;
  char prefix[9];
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  created = note_from(buf);
  CHECK(strcmp(created.title, "Groceries") == 0);
  CHECK(strcmp(created.content, "milk, eggs") == 0);
  CHECK(strlen(created.id) == 36);
  CHECK(!created.pinned && !created.trashed);

  /* The list is a 4-byte count followed by each record, so one created note gives a count of 1. */
  buf = quillet_ffi_fn_method_quilletclient_list_notes(clone_of(client), &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  r.at = buf.data;
  r.left = buf.len;
  CHECK(read_u32(&r) == 1);
  read_note(&r, &fetched);
  CHECK(strcmp(fetched.id, created.id) == 0);
  CHECK(r.left == 0);
  free_note(&fetched);
  release(buf);

  buf = quillet_ffi_fn_method_quilletclient_update_note(clone_of(client), text_arg(created.id),
                                                        text_arg("Groceries"),
                                                        text_arg("milk, eggs, bread"), &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  fetched = note_from(buf);
  CHECK(strcmp(fetched.content, "milk, eggs, bread") == 0);
  free_note(&fetched);

  /* By a prefix of the id. */
  memcpy(prefix, created.id, 8);
  prefix[8] = '\0';
  fetched = get_note(client, prefix);
  CHECK(strcmp(fetched.id, created.id) == 0);
  CHECK(strcmp(fetched.content, "milk, eggs, bread") == 0);
  free_note(&fetched);

  /* A boolean byte other than 0 or 1 is refused and changes nothing. */
  quillet_ffi_fn_method_quilletclient_pin_note(clone_of(client), text_arg(created.id), 2, &status);
  CHECK(failed_with(&status, QUILLET_CALL_UNEXPECTED_ERROR,
                    "Failed to convert arg 'pinned': unexpected byte for Boolean"));
  /* `failed_with` releases the error buffer but leaves the code set, so the status is zeroed
     before it is reused. */
  status = fresh_status();
  fetched = get_note(client, created.id);
  CHECK(!fetched.pinned);
  free_note(&fetched);

  quillet_ffi_fn_method_quilletclient_delete_note(clone_of(client), text_arg(created.id), &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  CHECK(quillet_ffi_fn_method_quilletclient_note_count(clone_of(client), &status) == 0);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  free_note(&created);
}

/* This runs after the other client tests in main, because it signs the client out. A domain error
   comes back as QUILLET_CALL_ERROR with an empty result and a serialized QuilletError in
   `error_buf`. Here that is just index 2, the NotAuthenticated kind, which carries no message. */
static void test_not_authenticated(QuilletClientHandle client) {
  static const uint8_t kNotAuthenticated[] = {0, 0, 0, 2};
  CallStatus status = fresh_status();
  ByteBuffer buf;
  quillet_ffi_fn_method_quilletclient_logout(clone_of(client), &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  CHECK(quillet_ffi_fn_method_quilletclient_is_authenticated(clone_of(client), &status) == 0);

  buf = quillet_ffi_fn_method_quilletclient_list_notes(clone_of(client), &status);
  CHECK(status.code == QUILLET_CALL_ERROR);
  CHECK(buf.len == 0 && buf.data == NULL);
  CHECK(status.error_buf.len == 4 &&
        memcmp(status.error_buf.data, kNotAuthenticated, sizeof kNotAuthenticated) == 0);
  release(status.error_buf);
}

/* The clone freed here drops one reference, and the count call shows the client still works. A
   null handle is refused with a plain message. */
static void test_handles(QuilletClientHandle client) {
  CallStatus status = fresh_status();
  /* constructor + clone + free: one reference left, the client still works */
  quillet_ffi_fn_free_quilletclient(clone_of(client), &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  quillet_ffi_fn_method_quilletclient_note_count(clone_of(client), &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);

  quillet_ffi_fn_free_quilletclient(NULL, &status);
  CHECK(failed_with(&status, QUILLET_CALL_UNEXPECTED_ERROR, "QuilletClient handle is null"));
}

/* Reserving 3 more on a 5-byte buffer gives a capacity of at least 8. Reserving 2 more keeps the
   bytes and does not shrink the buffer. Malformed buffers are refused with raw messages: a length
   above the capacity, null data with a capacity or length, a negative length, and null bytes with
   a length. */
static void test_buffers(void) {
  CallStatus status = fresh_status();
  ByteBuffer buf = ffi_quillet_ffi_buffer_alloc(0, &status);
  ByteBuffer bad;
  ForeignBytes bytes;
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  CHECK(buf.capacity == 0 && buf.len == 0);
  release(buf);

  /* len 5, capacity 8, then 2 more: same bytes, capacity still at least 8 */
  buf = ffi_quillet_ffi_buffer_reserve(text_arg("hello"), 3, &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  CHECK(buf.len == 5 && buf.capacity >= 8);
  buf = ffi_quillet_ffi_buffer_reserve(buf, 2, &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  CHECK(buf.len == 5 && buf.capacity >= 8 && memcmp(buf.data, "hello", 5) == 0);
  release(buf);

  bad.capacity = 2;
  bad.len = 5;
  bad.data = (uint8_t*)"hello";
  ffi_quillet_ffi_buffer_free(bad, &status);
  CHECK(failed_with(&status, QUILLET_CALL_UNEXPECTED_ERROR,
                    "ByteBuffer length exceeds its capacity"));
  status = fresh_status();
  bad.capacity = 4;
  bad.len = 0;
  bad.data = NULL;
  ffi_quillet_ffi_buffer_reserve(bad, 1, &status);
  CHECK(failed_with(&status, QUILLET_CALL_UNEXPECTED_ERROR,
                    "null ByteBuffer had non-zero capacity or length"));

  status = fresh_status();
  bytes.len = -1;
  bytes.data = (const uint8_t*)"x";
  buf = ffi_quillet_ffi_buffer_from_bytes(bytes, &status);
  CHECK(buf.data == NULL);
  CHECK(failed_with(&status, QUILLET_CALL_UNEXPECTED_ERROR, "bytes length negative or overflowed"));
  status = fresh_status();
  bytes.len = 3;
  bytes.data = NULL;
  ffi_quillet_ffi_buffer_from_bytes(bytes, &status);
  CHECK(
      failed_with(&status, QUILLET_CALL_UNEXPECTED_ERROR, "null ForeignBytes had non-zero length"));
}

/* Unlinks only the folder's direct entries before `rmdir`, so it removes the whole tree only when
   the client left no subfolders. */
static void remove_tree(const char* dir) {
  char path[512];
  struct dirent* entry;
  DIR* d = opendir(dir);
  if (d == NULL) return;
  while ((entry = readdir(d)) != NULL) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    snprintf(path, sizeof path, "%s/%s", dir, entry->d_name);
    unlink(path);
  }
  closedir(d);
  rmdir(dir);
}

/* The steps run in order: the contract checks, the temporary folder and token file, the
   environment variable, the client, the client tests, its release, the buffer tests, and the
   cleanup. */
int main(void) {
  char dir[] = "/tmp/quillet_c_api_XXXXXX";
  char path[512];
  FILE* auth;
  CallStatus status = fresh_status();
  QuilletClientHandle client;

  CHECK(ffi_quillet_ffi_contract_version() == 29);
  /* Distinct methods must report distinct checksums. */
  CHECK(quillet_ffi_checksum_method_quilletclient_create_note() !=
        quillet_ffi_checksum_method_quilletclient_update_note());

  if (mkdtemp(dir) == NULL) return 1;
  snprintf(path, sizeof path, "%s/auth.json", dir);
  auth = fopen(path, "w");
  if (auth == NULL) return 1;
  fprintf(auth,
          "{\"tokens\": {\"access_token\": \"%s\", \"refresh_token\": \"r\", "
          "\"expires_at\": 4102444800}, \"server_url\": \"%s\"}",
          kAccessToken, kServer);
  fclose(auth);
  /* Set before the constructor, because `create` reads the variable only at that point. The final
     1 overwrites any existing value. */
  setenv("ZEPHRA_SERVER_URL", kServer, 1);

  /* The temporary folder is passed as the data folder, which is where `notes.db` is opened and
     where `auth.json` was written. */
  client = quillet_ffi_fn_constructor_quilletclient_new(text_arg(dir), &status);
  CHECK(status.code == QUILLET_CALL_SUCCESS);
  /* If construction failed, the client tests are skipped; the buffer tests need no client and
     still run. */
  if (client != NULL) {
    test_notes(client);
    test_handles(client);
    test_not_authenticated(client);
    quillet_ffi_fn_free_quilletclient(client, &status);
    CHECK(status.code == QUILLET_CALL_SUCCESS);
  }
  test_buffers();
  remove_tree(dir);

  if (failures != 0) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("PASS\n");
  return 0;
}
