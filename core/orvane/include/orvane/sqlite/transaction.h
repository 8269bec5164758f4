#pragma once
// Groups writes on a connection into one transaction that is committed on
// every path: call `commit()` to learn whether the commit succeeded; if the
// scope is left early (an error return), the destructor commits what was
// written so far, so earlier writes are kept rather than rolled back.

#include <utility>

#include "orvane/sqlite/connection.h"

namespace orvane::sqlite {

class KeepingTransaction {
 public:
  // Begins the transaction ("BEGIN IMMEDIATE": the write lock is taken now).
  static SqliteResult<KeepingTransaction> begin(Connection& conn);

  KeepingTransaction(KeepingTransaction&& other) noexcept
      : conn_(std::exchange(other.conn_, nullptr)) {}
  KeepingTransaction& operator=(KeepingTransaction&&) = delete;
  ~KeepingTransaction();

  // Commits now. On failure the transaction is rolled back.
  SqliteResult<void> commit();

 private:
  explicit KeepingTransaction(Connection& conn) : conn_(&conn) {}
  Connection* conn_;
};

}  // namespace orvane::sqlite
