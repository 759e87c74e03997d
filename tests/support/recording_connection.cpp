#include "support/recording_connection.h"

namespace tabulon::testing {

namespace {

class CannedReader : public RowReader {
 public:
  explicit CannedReader(const Canned& c) : canned_(c) {}
  int column_count() const override { return static_cast<int>(canned_.columns.size()); }
  const ColumnInfo& column(int i) const override { return canned_.columns.at(static_cast<std::size_t>(i)); }
  bool next() override { return ++row_ < static_cast<long>(canned_.rows.size()); }
  bool is_null(int i) const override { return !cell(i).has_value(); }
  std::string_view value(int i) const override {
    const auto& v = cell(i);
    return v ? std::string_view(*v) : std::string_view();
  }
  const std::string& error() const override { return error_; }

 private:
  const std::optional<std::string>& cell(int i) const {
    return canned_.rows.at(static_cast<std::size_t>(row_)).at(static_cast<std::size_t>(i));
  }
  Canned canned_;
  long row_ = -1;
  std::string error_;
};

}  // namespace

Canned rows_of(std::vector<std::vector<std::optional<std::string>>> rows) {
  Canned c;
  c.no_rowset = false;
  const std::size_t width = rows.empty() ? 1 : rows.front().size();
  for (std::size_t i = 0; i < width; ++i) c.columns.push_back({"c" + std::to_string(i), TypeCategory::TextLike, 12});
  c.rows = std::move(rows);
  return c;
}

void RecordingConnection::on(std::string needle, Canned answer) { rules_.emplace_back(std::move(needle), std::move(answer)); }

void RecordingConnection::fail_from(std::size_t n, std::string error) {
  fail_from_ = n;
  failure_ = Canned{};
  failure_.ok = false;
  failure_.error = std::move(error);
}

const Canned& RecordingConnection::answer_for(std::string_view statement) {
  if (fail_from_ && statements.size() > *fail_from_) return failure_;
  for (auto it = rules_.rbegin(); it != rules_.rend(); ++it)
    if (statement.find(it->first) != std::string_view::npos) return it->second;
  return fallback;
}

ExecOutcome RecordingConnection::run(std::string_view statement) {
  auto guard = lock();
  statements.emplace_back(statement);
  const Canned& a = answer_for(statement);
  if (!a.ok) return {false, false, a.error.empty() ? "Unknown Error!" : a.error};
  return {true, !a.no_rowset, {}};
}

ReaderOutcome RecordingConnection::open_reader(std::string_view statement) {
  auto guard = lock();
  statements.emplace_back(statement);
  const Canned& a = answer_for(statement);
  ReaderOutcome out;
  if (!a.ok) {
    out.status = ReaderOutcome::Status::ExecFailed;
    out.error = a.error.empty() ? "Unknown Error!" : a.error;
  } else if (a.no_rowset) {
    out.status = ReaderOutcome::Status::NoRowset;
  } else if (a.columns_fail) {
    out.status = ReaderOutcome::Status::ColumnsFailed;
    out.error = a.error.empty() ? "Unknown Error!" : a.error;
  } else {
    out.status = ReaderOutcome::Status::Rows;
    out.reader = std::make_unique<CannedReader>(a);
  }
  return out;
}

Listing<std::string> RecordingConnection::columns(std::string_view table) {
  if (column_listing) return column_listing(table);
  return {true, {}, {}};
}

Listing<IndexEntry> RecordingConnection::indexes(std::string_view table) {
  if (index_listing) return index_listing(table);
  return {true, {}, {}};
}

}  // namespace tabulon::testing
