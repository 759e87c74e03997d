#include "migration/script_row_sessions.h"

#include <map>
#include <vector>

#include "data/connection.h"
#include "data/statements.h"
#include "task/messages.h"
#include "transfer/write_sessions.h"

namespace tabulon {

namespace {

class ScriptRowSessions : public RowSessions {
 public:
  ScriptRowSessions(Connection* target, int count, WriteSessions::Opener opener)
      : sessions_(target, count, std::move(opener)) {}

  WriteSessions& sessions() { return sessions_; }
  int live() const override { return sessions_.live(); }

  void submit(std::unique_ptr<RowStatement> statement) override {
    auto batch = std::make_unique<WriteBatch>();
    // The batch's table must outlive it: kept by head and identity table.
    auto& table = tables_[{statement->head, statement->identity_table}];
    if (!table) table = std::make_unique<WriteTable>(WriteTable{statement->head, statement->identity_table});
    batch->table = table.get();
    batch->sequence = statement->sequence;
    batch->count = statement->rows.size();
    batch->bytes = statement->bytes;
    batch->rows.resize(batch->count);
    for (std::size_t r = 0; r < batch->count; ++r) batch->rows[r].values = std::move(statement->rows[r]);
    statement->rows.clear();
    pending_[batch->sequence] = std::move(statement);
    sessions_.submit(std::move(batch));
  }

  std::vector<std::unique_ptr<RowStatement>> take_finished(bool wait) override {
    std::vector<std::unique_ptr<RowStatement>> out;
    for (auto& b : sessions_.take_finished(wait)) {
      auto found = pending_.find(b->sequence);
      if (found == pending_.end()) continue;
      std::unique_ptr<RowStatement> s = std::move(found->second);
      pending_.erase(found);
      s->inserted = std::move(b->inserted);
      s->failures = std::move(b->failures);
      s->inserted.resize(b->count, 0);
      s->failures.resize(b->count);
      s->lost = b->lost;
      out.push_back(std::move(s));
    }
    return out;
  }

  void end_table() override { sessions_.end_table(); }

 private:
  WriteSessions sessions_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<WriteTable>> tables_;
  std::map<std::uint64_t, std::unique_ptr<RowStatement>> pending_;
};

}  // namespace

std::shared_ptr<RowSessions> open_script_row_sessions(Messenger& messenger, Connection* target, int count) {
  if (count <= 1 || !connected(target)) return nullptr;
  WriteSessions::Opener opener = target->sibling_opener();
  if (!opener) return nullptr;
  auto s = std::make_shared<ScriptRowSessions>(target, count, std::move(opener));
  WriteSessions& w = s->sessions();
  if (w.unopened() > 0 && w.take_unopened_report())
    messenger.report("T::%d of the %d target sessions could not be opened: the rows go over %d", w.unopened(),
                     w.requested(), w.live());
  return s;
}

}  // namespace tabulon
