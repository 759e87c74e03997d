#include "transfer/write_sessions.h"

#include <algorithm>
#include <charconv>

namespace tabulon {

namespace {

constexpr const char* kNoSessionLeft = "No target session is left!";
// The statement text a session keeps for its next batch: that of one long batch would otherwise
// stay held by every session.
constexpr std::size_t kKeptStatementBytes = 8u << 20;

void release_long(std::string& text) {
  if (text.capacity() > kKeptStatementBytes) std::string().swap(text);
}

// A statement failed: whether the session still answers. A rejected row leaves it usable; a
// broken link fails this too (the driver keeps the handle "open" after a lost link).
bool answers(Connection& c) { return c.is_open() && c.run("select 1").ok; }

}  // namespace

struct WriteSessions::Session {
  enum class State { Opening, Live, Retired, Gone };
  int number = 0;                  // from 1, the task's own target first
  Connection* borrowed = nullptr;  // the task's own target; the others are opened on the thread
  Connection* conn = nullptr;
  State state = State::Opening;  // under the sessions' mutex
  std::uint64_t table_end_done = 0;
  bool reused = false;         // opened again in the place of one taken back or lost
  bool busy = false;           // holds a batch or ends a table; under the sessions' mutex
  std::string identity_table;  // the table whose IDENTITY_INSERT was asked last
  bool identity_on = false;
  std::string statement;          // kept between batches so its memory is reused
  std::vector<std::size_t> rows;  // the rows of the batch to send
  std::thread thread;
};

WriteSessions::WriteSessions(Connection* target, int count, Opener opener)
    : requested_(std::clamp(count, 1, kMaxWriteConnections)),
      first_set_(requested_),
      opener_(std::move(opener)),
      count_(SessionCount::fixed(requested_)) {
  // Room for every session ever started: a session is found by its place while others are added.
  sessions_.reserve(kMaxWriteConnections);
  for (int i = 0; i < requested_; ++i) {
    auto s = std::make_unique<Session>();
    s->number = i + 1;
    if (i == 0) s->borrowed = target;
    sessions_.push_back(std::move(s));
  }
  for (auto& session : sessions_) start(*session);
  std::unique_lock lk(mutex_);
  done_.wait(lk, [this] {
    return std::none_of(sessions_.begin(), sessions_.end(),
                        [](const auto& s) { return s->state == Session::State::Opening; });
  });
}

void WriteSessions::start(Session& session) {
  session.thread = std::thread([this, &s = session, opener = opener_] {
    std::unique_ptr<Connection> own;
    if (!s.borrowed && opener) own = opener();
    s.conn = s.borrowed ? s.borrowed : own.get();
    {
      std::lock_guard g(mutex_);
      s.state = s.conn && s.conn->is_open() ? Session::State::Live : Session::State::Gone;
      if (s.state == Session::State::Live)
        ++live_;
      else if (!s.reused && s.number <= first_set_)
        ++unopened_;
    }
    done_.notify_all();
    if (s.state == Session::State::Live) run(s);
    // A session opened here is closed here: no connection crosses threads.
    own.reset();
  });
}

int WriteSessions::grow(int sessions) {
  const int want = std::min(sessions, kMaxWriteConnections);
  std::vector<Session*> added, reused;
  {
    std::lock_guard g(mutex_);
    if (live_ == 0) return 0;
    int needed = want - live_;
    // A session taken back or lost leaves its place to a new one; the task's own target is never
    // opened here.
    for (auto& s : sessions_)
      if (needed > 0 && s->number != 1 && s->state == Session::State::Gone) {
        reused.push_back(s.get());
        --needed;
      }
    for (; needed > 0 && requested_ < kMaxWriteConnections; --needed) {
      auto s = std::make_unique<Session>();
      s->number = ++requested_;
      added.push_back(s.get());
      sessions_.push_back(std::move(s));
    }
  }
  for (Session* s : reused) {
    // Its thread has left run() and closes its connection: once joined nothing else touches it.
    if (s->thread.joinable()) s->thread.join();
    s->conn = nullptr;
    s->identity_table.clear();
    s->identity_on = false;
    s->busy = false;
    s->reused = true;
    added.push_back(s);
  }
  {
    std::lock_guard g(mutex_);
    for (Session* s : added) {
      s->state = Session::State::Opening;
      // The tables ended before it began are none of its business.
      s->table_end_done = table_end_;
    }
  }
  for (Session* s : added) start(*s);
  return static_cast<int>(added.size());
}

void WriteSessions::wait_opened() {
  std::unique_lock lk(mutex_);
  done_.wait(lk, [this] {
    return std::none_of(sessions_.begin(), sessions_.end(),
                        [](const auto& s) { return s->state == Session::State::Opening; });
  });
}

int WriteSessions::opening() const {
  std::lock_guard g(mutex_);
  return static_cast<int>(std::count_if(sessions_.begin(), sessions_.end(),
                                        [](const auto& s) { return s->state == Session::State::Opening; }));
}

void WriteSessions::shrink(int sessions) {
  {
    std::lock_guard g(mutex_);
    for (auto it = sessions_.rbegin(); it != sessions_.rend() && live_ > std::max(1, sessions); ++it) {
      Session& s = **it;
      if (s.state != Session::State::Live || s.number == 1) continue;
      s.state = Session::State::Retired;
      --live_;
    }
  }
  work_.notify_all();
}

int WriteSessions::most_for(Connection& target, std::string& why) {
  std::string error = "no answer";
  {
    ReaderOutcome r = target.open_reader("select cpu_count from sys.dm_os_sys_info");
    if (r.reader && r.reader->next() && !r.reader->is_null(0)) {
      const std::string_view v = r.reader->value(0);
      int n = 0;
      if (std::from_chars(v.data(), v.data() + v.size(), n).ec == std::errc() && n > 0) {
        if (n < kMaxWriteConnections) {
          why = "the target has " + std::to_string(n) + (n == 1 ? " processor" : " processors");
          return n;
        }
        why = std::to_string(kMaxWriteConnections) + " is the most sessions a migration opens (the target has " +
              std::to_string(n) + " processors)";
        return kMaxWriteConnections;
      }
      error = "cpu_count is " + std::string(v);
    } else if (r.reader) {
      error = r.reader->error().empty() ? std::string("no row") : r.reader->error();
    } else if (!r.error.empty()) {
      error = r.error;
    }
  }
  // The T-SQL engine has no sys.dm_os_sys_info.
  why = std::to_string(kMaxWriteConnections) +
        " is the most sessions a migration opens (the target does not say its processor count: " + error + ")";
  return kMaxWriteConnections;
}

WriteSessions::~WriteSessions() {
  {
    std::lock_guard g(mutex_);
    shutting_down_ = true;
  }
  work_.notify_all();
  for (auto& s : sessions_)
    if (s->thread.joinable()) s->thread.join();
}

int WriteSessions::live() const {
  std::lock_guard g(mutex_);
  return live_;
}

int WriteSessions::unopened() const {
  std::lock_guard g(mutex_);
  return unopened_;
}

void WriteSessions::fail_all(WriteBatch& b, const std::string& text) {
  // A batch sent again keeps the rows that went in the first time.
  if (!b.resend) b.clear_outcome();
  for (std::size_t r = 0; r < b.count; ++r)
    if (!b.inserted[r] && b.failures[r].empty()) b.failures[r] = text;
}

void WriteSessions::submit(std::unique_ptr<WriteBatch> batch) {
  {
    std::lock_guard g(mutex_);
    if (live_ > 0) {
      queue_.push_back(std::move(batch));
      work_.notify_one();
      return;
    }
    fail_all(*batch, kNoSessionLeft);
    finished_.push_back(std::move(batch));
  }
  done_.notify_all();
}

std::vector<std::unique_ptr<WriteBatch>> WriteSessions::take_finished(bool wait) {
  std::unique_lock lk(mutex_);
  if (wait) done_.wait(lk, [this] { return !finished_.empty(); });
  return std::exchange(finished_, {});
}

void WriteSessions::end_table() {
  std::unique_lock lk(mutex_);
  const std::uint64_t end = ++table_end_;
  work_.notify_all();
  done_.wait(lk, [this, end] {
    return std::all_of(sessions_.begin(), sessions_.end(),
                       [end](const auto& s) { return s->state != Session::State::Live || s->table_end_done == end; });
  });
}

// The session is gone: the batch it held (if any) goes back with its unwritten rows failed;
// when it was the last, every queued batch goes back failed too, so nobody waits for them.
void WriteSessions::lose(Session& s, WriteBatch* b, const std::string& text) {
  {
    std::lock_guard g(mutex_);
    // One taken back has left the live ones already.
    if (s.state == Session::State::Live) --live_;
    s.state = Session::State::Gone;
    if (b) {
      b->lost = text.empty() ? std::string("Unknown Error!") : text;
      b->lost_session = s.number;
      for (std::size_t r = 0; r < b->count; ++r)
        if (!b->inserted[r] && b->failures[r].empty()) b->failures[r] = b->lost;
    }
    if (live_ == 0)
      while (!queue_.empty()) {
        fail_all(*queue_.front(), kNoSessionLeft);
        finished_.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
  }
  done_.notify_all();
}

void WriteSessions::pause_target() {
  std::unique_lock lk(mutex_);
  target_paused_ = true;
  Session& first = *sessions_.front();
  done_.wait(lk, [&] { return !first.busy || first.state != Session::State::Live; });
}

void WriteSessions::replace_target(Connection* fresh) {
  std::unique_lock lk(mutex_);
  Session& first = *sessions_.front();
  done_.wait(lk, [&] { return !first.busy || first.state != Session::State::Live; });
  if (first.state != Session::State::Live) return;
  // Taken under the lock while the session holds nothing; a new session has no identity
  // insert on.
  first.borrowed = first.conn = fresh;
  first.identity_table.clear();
  first.identity_on = false;
}

void WriteSessions::resume_target() {
  {
    std::lock_guard g(mutex_);
    target_paused_ = false;
  }
  work_.notify_all();
}

void WriteSessions::run(Session& s) {
  const bool first = s.number == 1;
  for (;;) {
    std::unique_ptr<WriteBatch> batch;
    std::uint64_t end = 0;
    {
      std::unique_lock lk(mutex_);
      auto paused = [&] { return first && target_paused_; };
      auto retired = [&] { return s.state == Session::State::Retired; };
      work_.wait(lk, [&] {
        return shutting_down_ || retired() || (!paused() && (!queue_.empty() || s.table_end_done != table_end_));
      });
      if (retired()) {
        s.state = Session::State::Gone;
        return;
      }
      if (!paused() && !queue_.empty()) {
        batch = std::move(queue_.front());
        queue_.pop_front();
      } else if (!paused() && s.table_end_done != table_end_) {
        end = table_end_;
      } else {
        return;
      }
      s.busy = true;
    }
    if (!batch) {
      if (s.identity_on) s.conn->run("SET IDENTITY_INSERT " + s.identity_table + " OFF");
      s.identity_on = false;
      s.identity_table.clear();
      {
        std::lock_guard g(mutex_);
        s.table_end_done = end;
        s.busy = false;
      }
      done_.notify_all();
      continue;
    }
    write(s, *batch);
    release_long(s.statement);
    const bool lost = !batch->lost.empty();
    {
      std::lock_guard g(mutex_);
      finished_.push_back(std::move(batch));
      s.busy = false;
    }
    done_.notify_all();
    if (lost) return;
  }
}

void WriteSessions::write(Session& s, WriteBatch& b) {
  if (!b.count_of.empty()) {
    count(s, b);
    return;
  }
  if (b.resend) {
    b.lost.clear();
    b.lost_session = 0;
    b.in_doubt.clear();
  } else {
    b.clear_outcome();
  }
  s.rows.clear();
  for (std::size_t r = 0; r < b.count; ++r)
    if (!b.inserted[r] && b.failures[r].empty()) s.rows.push_back(r);
  b.written_by = s.number;
  Connection& c = *s.conn;
  const WriteTable& t = *b.table;
  // One table of a session may have explicit identity values at a time. A target table without
  // an identity refuses it; its rows then go in as they are.
  if (s.identity_table != t.identity_table) {
    if (s.identity_on) c.run("SET IDENTITY_INSERT " + s.identity_table + " OFF");
    s.identity_table = t.identity_table;
    s.identity_on = !t.identity_table.empty() && c.run("SET IDENTITY_INSERT " + t.identity_table + " ON").ok;
  }
  if (s.rows.size() > 1) {
    s.statement.assign(t.head);
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
      if (i > 0) s.statement += "),(";
      s.statement += b.rows[s.rows[i]].values;
    }
    s.statement += ")\n";
    ++b.statements;
    ExecOutcome e = c.run(s.statement);
    if (e.ok) {
      for (std::size_t r : s.rows) b.inserted[r] = 1;
      return;
    }
    // One statement is atomic: nothing of it stayed, so its rows go again one by one.
    if (e.session_lost || !answers(c)) {
      b.in_doubt = s.rows;
      lose(s, &b, e.error);
      return;
    }
  }
  for (std::size_t r : s.rows) {
    // The row's values become its statement while it is sent, and its values again after: a
    // long value is never held twice.
    std::string& single = b.rows[r].values;
    single.insert(0, t.head);
    single += ")\n";
    ++b.statements;
    ExecOutcome e = c.run(single);
    single.resize(single.size() - 2);
    single.erase(0, t.head.size());
    if (e.ok) {
      b.inserted[r] = 1;
      continue;
    }
    if (e.session_lost || !answers(c)) {
      b.in_doubt.assign(1, r);
      lose(s, &b, e.error);
      return;
    }
    b.failures[r] = e.error.empty() ? std::string("Unknown Error!") : std::move(e.error);
  }
}

void WriteSessions::count(Session& s, WriteBatch& b) {
  b.counted.reset();
  std::string error;
  bool lost = false;
  {
    ReaderOutcome r = s.conn->open_reader("select count_big(*) from " + b.count_of);
    if (r.reader && r.reader->next() && !r.reader->is_null(0)) {
      const std::string_view v = r.reader->value(0);
      std::int64_t n = 0;
      if (std::from_chars(v.data(), v.data() + v.size(), n).ec == std::errc()) b.counted = n;
    }
    error = r.reader ? r.reader->error() : r.error;
    lost = r.session_lost;
  }
  if (!b.counted && (lost || !answers(*s.conn))) lose(s, &b, error);
}

}  // namespace tabulon
