/*
 * Uses BEGIN IMMEDIATE to take the write lock at the start. The transaction commits on
 * destruction, and a failed COMMIT is rolled back. commit() clears conn_ first, so later calls and
 * the destructor do nothing.
 */
#include "orvane/sqlite/transaction.h"

namespace orvane::sqlite {

SqliteResult<KeepingTransaction> KeepingTransaction::begin(Connection& conn) {
  if (auto begun = conn.execute_batch("BEGIN IMMEDIATE"); !begun) {
    return std::unexpected(begun.error());
  }
  return KeepingTransaction(conn);
}

KeepingTransaction::~KeepingTransaction() {
  if (conn_ != nullptr) (void)commit();
}

SqliteResult<void> KeepingTransaction::commit() {
  Connection* conn = std::exchange(conn_, nullptr);
  if (conn == nullptr) return {};
  auto committed = conn->execute_batch("COMMIT");
  if (!committed) (void)conn->execute_batch("ROLLBACK");
  return committed;
}

}  // namespace orvane::sqlite
