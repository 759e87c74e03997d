/*
 * Compares tables of a MySQL source with their SQL Server copies and reports the outcome.
 * verify_tables settles which names to compare and passes each to verify_table, which runs one
 * TableComparison and reports its result. With a usable key both sides are read in key order and
 * merged; without one, or when the orders prove to differ, digests of all rows are compared and a
 * second read names rows from the buckets that disagree. In each of these passes open_both comes
 * before the first row, since it sets the column names, forms and key positions used later. A stop
 * request ends the row loops and then the table loop.
 */
#include "verify/verify.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>

#include "data/connection.h"
#include "dialects/mssql_dialect.h"
#include "dialects/mysql_dialect.h"
#include "sql/sql_text.h"
#include "task/messages.h"
#include "transfer/conditions.h"
#include "transfer/table_reader.h"
#include "verify/side_stream.h"

namespace tabulon {

namespace {

constexpr std::int64_t kProgressEvery = 5000;
// A keyless table's rows fall into this many buckets by their hash; the rows of the buckets whose
// digests differ are read again to name them, at most kNamedRowsKept of them.
constexpr std::size_t kBuckets = 4096;
constexpr std::size_t kNamedRowsKept = 100'000;

std::string lower(std::string_view s) { return sql_text::ascii_lower(s); }

// Takes an empty result as the sign that no separator is needed yet, so empty items at the front
// leave no separator behind.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : std::string(separator)) + s;
  return out;
}

// Whether both sides' rows came in an order the comparison cannot follow.
struct OrderBroken {};

// Holds the state of comparing one table and is meant for a single run(), which moves the result
// out and leaves key_ filled. The request and both connections are held by reference and must
// outlive the object.
class TableComparison {
 public:
  TableComparison(Connection& source, Connection& target, const VerifyRequest& request, std::string_view table)
      : source_(source), target_(target), request_(request) {
    result_.table = std::string(table);
  }

  TableVerification run() {
    const auto started = std::chrono::steady_clock::now();
    // Both guards are locals of run(), so the source and then the target stay locked through every
    // pass, including a fallback to digests.
    auto source_guard = source_.lock();
    auto target_guard = target_.lock();
    // The condition filters the source alone: target_query adds no where clause, so a target row
    // whose source row the condition leaves out counts as extra.
    condition_ = request_.condition_file.empty()
                     ? std::string()
                     : ConditionFile(request_.condition_file).read(request_.database, result_.table);
    result_.condition = condition_;
    // The source is asked for its quoting rules only when there is a condition to check.
    if (const std::string fault =
            condition_fault(condition_, condition_.empty() ? SourceQuoting{} : source_quoting(&source_));
        !fault.empty()) {
      // Never sent, as the migration refuses it.
      result_.error = fault.starts_with("holds a statement separator")
                          ? "the condition holds a statement separator and is not run"
                          : "the condition " + fault + " and is not run";
      return result_;
    }
    select_list_ = exact_select_list(source_, result_.table);
    const ReadKey read_key = find_read_key(source_, result_.table);
    // Position 0 is a placeholder; open_both replaces it once the source's columns are known.
    for (const KeyColumn& k : read_key) key_.push_back(KeyPart{k.name, k.literal, order_of(k.literal), 0});
    if (key_.empty()) {
      result_.keyed = false;
      result_.note = "it has no primary key or unique NOT NULL key";
      compare_digests();
    } else {
      result_.key = joined(
          [&] {
            std::vector<std::string> names;
            for (const KeyPart& k : key_) names.push_back(k.name);
            return names;
          }(),
          ", ");
      // False means that a side's keys went backwards, not that reading failed; a read failure
      // returns true with result_.error set.
      if (!compare_in_key_order()) {
        result_.keyed = false;
        result_.note = "the two sides order its key differently";
        // The merge broke off midway, so its counts and samples mean nothing and must not mix with
        // those of the digest pass. compare_digests resets the row counts itself.
        result_.missing = result_.extra = result_.different = 0;
        result_.missing_keys.clear(), result_.extra_keys.clear(), result_.differences.clear();
        compare_digests();
      }
    }
    result_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // result_ is a member, so a plain return would copy it.
    return std::move(result_);
  }

 private:
  // The target's select of the source's columns, by name, in the source's order.
  std::string target_query(const RowReader& source_reader, std::string_view order_by) const {
    // Naming the columns in the source's order makes index i the same column on both sides, even
    // if the target table arranges its columns differently.
    std::string q = "select ";
    for (int i = 0; i < source_reader.column_count(); ++i)
      q += (i ? "," : "") + mssql::bracketed(source_reader.column(i).name);
    q += " from " + mssql::bracketed(result_.table);
    if (!order_by.empty()) q += " order by " + std::string(order_by);
    return q;
  }

  // Opens the source first, since its column names make up the target's select, and chooses the
  // value forms once both readers can describe their columns. Returns false with result_.error set
  // on failure.
  bool open_both(SideStream& source, std::unique_ptr<SideStream>& target, bool keyed) {
    if (!source.open()) {
      result_.error = "the source rows cannot be read: " + source.error();
      return false;
    }
    RowReader& s = *source.reader();
    if (keyed) {
      for (KeyPart& k : key_) {
        bool found = false;
        for (int i = 0; i < s.column_count() && !found; ++i)
          if (sql_text::equal_ignoring_case(s.column(i).name, k.name))
            k.position = static_cast<std::size_t>(i), found = true;
        if (!found) {
          result_.error = "the key column " + k.name + " is not among the columns read";
          return false;
        }
      }
      // The stream was built with placeholder positions. They must be right before the first
      // next(), because read_row takes the raw key from them and the next chunk starts after that
      // key.
      source.set_key_positions(key_);
    }
    // Digests do not depend on order, so without a key the target is not asked to sort.
    target = std::make_unique<SideStream>(target_, target_query(s, keyed ? target_order_by(key_) : ""));
    if (!target->open()) {
      result_.error = "the target rows cannot be read: " + target->error();
      return false;
    }
    RowReader& t = *target->reader();
    // Later steps index both rows with the same i, which needs equal column counts.
    if (t.column_count() != s.column_count()) {
      result_.error = "the target returned another number of columns";
      return false;
    }
    target->set_key_positions(key_);
    std::vector<ValueForm> forms, target_forms;
    for (int i = 0; i < s.column_count(); ++i) {
      forms.push_back(form_of(s.column(i), t.column(i)));
      // Differs from the source's form only where a double is held in a real column.
      target_forms.push_back(target_form_of(s.column(i), t.column(i)));
      // Names are appended, so each caller clears names_ before it opens the streams again.
      names_.push_back(s.column(i).name);
    }
    source.set_forms(forms);
    target->set_forms(target_forms);
    // The source's forms are kept so that row_text can tell which values to quote.
    forms_ = forms;
    return true;
  }

  // Asks the caller's callback, which may be unset, and records the stop in the result, where
  // verify_tables finds it.
  bool stop() {
    if (request_.stop_requested && request_.stop_requested()) {
      result_.stopped = true;
      return true;
    }
    return false;
  }
  void progress() {
    const std::int64_t n = std::max(result_.source_rows, result_.target_rows);
    // While the side behind catches up, n stands still: it is reported once.
    if (request_.on_rows && n % kProgressEvery == 0 && n != reported_rows_) {
      reported_rows_ = n;
      request_.on_rows(result_.table, n);
    }
  }

  // False when a side's keys came out of order, so that the merge could not follow them.
  bool compare_in_key_order() {
    // Walks two sorted streams side by side. With source keys 1, 2, 4 and target keys 1, 3, 4, the
    // 1s are compared, 2 is below 3 and so missing on the target, 3 is below 4 and so extra, and
    // the 4s are compared. This holds only while both sides ascend in the order of compare_keys,
    // which advance checks.
    SideStream source(source_, result_.table, select_list_, condition_, key_, request_.max_chunk_rows,
                      request_.chunk_budget_bytes);
    std::unique_ptr<SideStream> target;
    names_.clear();
    // True although nothing was compared: the error is already in the result, and false would
    // start the digest pass.
    if (!open_both(source, target, true)) return true;
    bool has_s = source.next(), has_t = target->next();
    Values last_s, last_t;
    auto advance = [&](SideStream& side, bool& has, Values& last, std::int64_t& count) {
      // The row is copied before next() overwrites it, and it is counted only now that it has been
      // dealt with.
      last = side.row();
      ++count;
      has = side.next();
      // Equal neighbours pass; only a key below the one before it breaks the order. The exception
      // leaves both the lambda and the merge loop at once.
      if (has && compare_keys(key_, side.row(), last) < 0) throw OrderBroken{};
    };
    try {
      while (has_s || has_t) {
        // A side that has ended counts as beyond every key, so the rest of the other side comes
        // out as missing or extra.
        const int c = !has_s ? 1 : !has_t ? -1 : compare_keys(key_, source.row(), target->row());
        if (c < 0) {
          // The counter grows for each missing row, while keys are kept only for the first ones:
          // with samples 2 and five missing rows, missing is 5 and two keys are listed.
          if (result_.missing++ < static_cast<std::int64_t>(request_.samples))
            result_.missing_keys.push_back(key_text(key_, source.raw_key()));
          advance(source, has_s, last_s, result_.source_rows);
        } else if (c > 0) {
          if (result_.extra++ < static_cast<std::int64_t>(request_.samples))
            result_.extra_keys.push_back(key_text(key_, target->raw_key()));
          advance(*target, has_t, last_t, result_.target_rows);
        } else {
          // Must come before the two advances, which replace the rows being compared.
          compare_row(source, *target);
          advance(source, has_s, last_s, result_.source_rows);
          advance(*target, has_t, last_t, result_.target_rows);
        }
        progress();
        if (stop()) break;
      }
    } catch (const OrderBroken&) {
      return false;
    }
    // next() returns false both at the end and on a failure, and only the error text tells them
    // apart. After a failure the other side's remaining rows were counted as missing or extra, but
    // report() stops at the error and does not print those counts.
    if (!has_s && !source.error().empty()) result_.error = "reading the source rows broke off: " + source.error();
    if (!has_t && !target->error().empty()) result_.error = "reading the target rows broke off: " + target->error();
    return true;
  }

  void compare_row(const SideStream& source, const SideStream& target) {
    const Values& a = source.row();
    const Values& b = target.row();
    std::vector<std::string> columns;
    // Comparing optionals makes NULL equal to NULL and different from an empty string.
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) columns.push_back(names_[i]);
    if (columns.empty()) return;
    if (result_.different++ < static_cast<std::int64_t>(request_.samples))
      result_.differences.push_back(RowDifference{key_text(key_, source.raw_key()), std::move(columns)});
  }

  void compare_digests() {
    // A broken-off merge may have left counts here, so the digest pass starts from zero.
    result_.source_rows = result_.target_rows = 0;
    result_.error.clear();
    names_.clear();
    // The empty key makes the stream read the source in one select instead of chunks.
    SideStream source(source_, result_.table, select_list_, condition_, {}, request_.max_chunk_rows,
                      request_.chunk_budget_bytes);
    std::unique_ptr<SideStream> target;
    if (!open_both(source, target, false)) return;
    Digest s, t;
    std::vector<Digest> source_buckets(kBuckets), target_buckets(kBuckets);
    while (source.next()) {
      s.add(source.row());
      // Equal rows have equal hashes and so fall into the same bucket on both sides: hash 8197
      // goes to bucket 5 of 4096. A difference is thereby narrowed down without keeping any rows
      // in memory.
      source_buckets[row_hash(source.row()) % kBuckets].add(source.row());
      result_.source_rows = s.rows;
      progress();
      // Returns before the digests are compared, since a partly read side would nearly always seem
      // to differ.
      if (stop()) return;
    }
    while (target->next()) {
      t.add(target->row());
      target_buckets[row_hash(target->row()) % kBuckets].add(target->row());
      result_.target_rows = t.rows;
      progress();
      if (stop()) return;
    }
    if (!source.error().empty()) result_.error = "reading the source rows broke off: " + source.error();
    if (!target->error().empty()) result_.error = "reading the target rows broke off: " + target->error();
    result_.digest_differs = !(s == t);
    // Rows are named only after a complete read; with a side cut short, most buckets could differ
    // for that reason alone.
    if (!result_.digest_differs || !result_.error.empty()) return;
    std::vector<bool> differs(kBuckets);
    for (std::size_t b = 0; b < kBuckets; ++b) differs[b] = !(source_buckets[b] == target_buckets[b]);
    name_differing_rows(differs);
  }

  // A row of a keyless table as the report names it: every column and its value.
  std::string row_text(const Values& row) const {
    std::string out = "(";
    for (std::size_t i = 0; i < row.size() && i < names_.size(); ++i) {
      out += (i ? ", " : "") + names_[i] + "=";
      const ValueForm f = i < forms_.size() ? forms_[i] : ValueForm::Text;
      // Numeric forms are shown bare and the others in quotes with inner quotes doubled, as in
      // (id=5, name='it''s', note=NULL). The bare NULL stays distinct from the text 'NULL'.
      const bool bare = f == ValueForm::Number || f == ValueForm::Double || f == ValueForm::Real ||
                        f == ValueForm::Bits || f == ValueForm::NarrowedDouble;
      if (!row[i])
        out += "NULL";
      else if (bare)
        out += *row[i];
      else {
        out += "'";
        for (char c : *row[i]) out += c == '\'' ? std::string("''") : std::string(1, c);
        out += "'";
      }
    }
    return out + ")";
  }

  // Reads both sides again, keeping the rows of the buckets whose digests differ, and names the
  // rows one side holds more often than the other: the first few in the order of their values.
  void name_differing_rows(const std::vector<bool>& differs) {
    SideStream source(source_, result_.table, select_list_, condition_, {}, request_.max_chunk_rows,
                      request_.chunk_budget_bytes);
    std::unique_ptr<SideStream> target;
    names_.clear();
    if (!open_both(source, target, false)) {
      result_.error.clear();  // the digest's answer stands; only the names are missing
      return;
    }
    // Maps a row to how often the source (first) and the target (second) hold it. The ordered map
    // makes the samples come out in the order of the rows' values.
    std::map<Values, std::pair<std::int64_t, std::int64_t>> rows;
    auto keep = [&](SideStream& side, bool on_source) {
      while (side.next()) {
        if (!differs[row_hash(side.row()) % kBuckets]) continue;
        auto it = rows.find(side.row());
        if (it == rows.end()) {
          // Once the map is full, new rows are passed over, but rows already in it are still
          // counted on both sides.
          if (rows.size() >= kNamedRowsKept) continue;
          it = rows.emplace(side.row(), std::pair<std::int64_t, std::int64_t>{0, 0}).first;
        }
        (on_source ? it->second.first : it->second.second)++;
        if (stop()) return false;
      }
      return true;
    };
    // A stop during either read names nothing, because half-gathered counts would show rows as
    // missing or extra that are not.
    if (!keep(source, true) || !keep(*target, false)) return;
    for (const auto& [row, counts] : rows) {
      // Three copies on the source and one on the target give 2: missing grows by 2, while the row
      // is listed once.
      const std::int64_t more = counts.first - counts.second;
      if (more > 0) {
        if (result_.missing_keys.size() < request_.samples) result_.missing_keys.push_back(row_text(row));
        result_.missing += more;
      } else if (more < 0) {
        if (result_.extra_keys.size() < request_.samples) result_.extra_keys.push_back(row_text(row));
        // more is negative here, so subtracting it adds the surplus copies on the target.
        result_.extra -= more;
      }
    }
  }

  Connection& source_;
  Connection& target_;
  const VerifyRequest& request_;
  TableVerification result_;
  std::string condition_, select_list_;
  // -1 equals no row count, so the first multiple of kProgressEvery is always reported.
  std::int64_t reported_rows_ = -1;
  std::vector<KeyPart> key_;
  std::vector<std::string> names_;
  std::vector<ValueForm> forms_;
};

// Prints the outcome in order of precedence: an error hides the counts, a stop hides the
// comparison, and differences are listed only when neither applies. The note on digests comes
// first, so it appears even above an error.
void report(Messenger& m, const TableVerification& v) {
  const char* t = v.table.c_str();
  if (!v.keyed) m.report("T::[%s] compared by an order-independent digest of its rows: %s", t, v.note.c_str());
  if (!v.error.empty()) {
    m.report("E::[%s] cannot be verified: %s", t, v.error.c_str());
    return;
  }
  if (v.stopped) {
    m.report("Verifying Terminaled!");
    return;
  }
  if (v.equal()) {
    m.report("S::[%s] %lld row(s) on both sides, all equal", t, static_cast<long long>(v.source_rows));
    return;
  }
  m.report("E::[%s] %lld row(s) on the source, %lld on the target", t, static_cast<long long>(v.source_rows),
           static_cast<long long>(v.target_rows));
  if (v.digest_differs) m.report("E::[%s] the rows differ (digest of all rows)", t);
  if (v.missing > 0)
    m.report("E::[%s] %lld row(s) missing on the target: %s", t, static_cast<long long>(v.missing),
             joined(v.missing_keys, ", ").c_str());
  if (v.extra > 0)
    m.report("E::[%s] %lld extra row(s) on the target: %s", t, static_cast<long long>(v.extra),
             joined(v.extra_keys, ", ").c_str());
  if (v.different > 0) {
    std::vector<std::string> rows;
    // Two differing rows read like: id=5 (name, price); id=7 (price).
    for (const RowDifference& d : v.differences) rows.push_back(d.key + " (" + joined(d.columns, ", ") + ")");
    m.report("E::[%s] %lld row(s) differ: %s", t, static_cast<long long>(v.different), joined(rows, "; ").c_str());
  }
}

}  // namespace

TableVerification verify_table(Messenger& messenger, Connection& source, Connection& target,
                               const VerifyRequest& request, std::string_view table) {
  // A string_view need not end in a zero byte, so its length is passed along with the pointer.
  messenger.report("VERIFY: [%.*s] Comparing..... ", static_cast<int>(table.size()), table.data());
  TableVerification v = TableComparison(source, target, request, table).run();
  report(messenger, v);
  return v;
}

// Picks the tables, sorts out names that the target lacks, compares the rest one after another and
// closes with a tally. Names come either from request.table alone or from the source's whole
// listing without its views.
VerifyResult verify_tables(Messenger& messenger, Connection& source, Connection& target, const VerifyRequest& request) {
  VerifyResult result;
  std::vector<std::string> tables;
  bool named_view = false;
  // Records and reports a name that cannot be compared, in the same form as a finished comparison,
  // so that it takes part in the tally.
  auto missing = [&](const std::string& table, const char* why) {
    TableVerification v;
    v.table = table;
    v.error = why;
    messenger.report("VERIFY: [%s] Comparing..... ", table.c_str());
    report(messenger, v);
    result.tables.push_back(std::move(v));
  };
  if (!request.table.empty()) {
    // A name the source does not hold is said to be missing there, not on the target; a view
    // named is compared like a table, by its rows on both sides.
    const Listing<TableEntry> source_tables = source.tables("TABLE");
    const Listing<TableEntry> source_views = source.tables("VIEW");
    bool found = false;
    for (const TableEntry& t : source_tables.rows) found = found || (t.type != "VIEW" && t.name == request.table);
    for (const TableEntry& t : source_views.rows)
      if (t.user_view() && t.name == request.table) found = named_view = true;
    // Absence is concluded only when both listings succeeded. After a failed listing the name goes
    // on to the comparison.
    if (source_tables.ok && source_views.ok && !found) {
      missing(request.table, "the table is missing on the source");
      // This path returns early and so prints its own tally, which is fixed: the one name asked
      // for is the one that differs.
      messenger.report("E::Verify: 0 table(s) equal, 1 different");
      return result;
    }
    tables.push_back(request.table);
  } else {
    messenger.report("Verify Tables of database [%s]", request.database.c_str());
    const Listing<TableEntry> listing = source.tables("TABLE");
    if (!listing.ok) {
      result.listing_error = listing.error;
      messenger.report("Open tables Error: %s", listing.error.c_str());
      return result;
    }
    for (const TableEntry& t : listing.rows)
      if (t.type != "VIEW") tables.push_back(t.name);
    // The views are not compared with the tables: say so, and how to compare one.
    const Listing<TableEntry> views = source.tables("VIEW");
    std::size_t view_count = 0;
    // user_view() adds 1 or 0, so this counts the views the user could name.
    for (const TableEntry& t : views.rows) view_count += t.user_view();
    if (view_count > 0) {
      result.views_not_verified = view_count;
      messenger.report("T::Verify: %zu view(s) not compared; name one with --table to compare its rows", view_count);
    }
  }
  // A table the target lacks is named as such; the engine's catalog gives names lower-cased.
  std::set<std::string> on_target;
  // A named view is looked up among the target's views, anything else among its tables.
  const Listing<TableEntry> target_tables = target.tables(named_view ? "VIEW" : "TABLE");
  for (const TableEntry& t : target_tables.rows) on_target.insert(lower(t.name));
  for (const std::string& table : tables) {
    // If the target's listing failed, nothing is called missing and each table is compared.
    if (target_tables.ok && !on_target.contains(lower(table))) {
      missing(table, named_view ? "the view is missing on the target" : "the table is missing on the target");
      continue;
    }
    result.tables.push_back(verify_table(messenger, source, target, request, table));
    // The second test catches a stop that arrives after a table's last row, when the table itself
    // is complete and not marked as stopped.
    if (result.tables.back().stopped || (request.stop_requested && request.stop_requested())) {
      result.stopped = true;
      break;
    }
  }
  int equal = 0, stopped = 0;
  for (const TableVerification& t : result.tables) equal += t.equal(), stopped += t.stopped;
  // Whatever is neither equal nor stopped counts as different, including names recorded by
  // missing.
  const int differ = static_cast<int>(result.tables.size()) - equal - stopped;
  if (result.stopped) {
    // The table a stop cut short is neither equal nor different, and those after it were not read.
    messenger.report("T::Verify STOPPED: %d table(s) equal, %d different before the stop; %zu table(s) not compared",
                     equal, differ, tables.size() - result.tables.size() + static_cast<std::size_t>(stopped));
    return result;
  }
  // The prefix turns to E:: as soon as one table differs; both formats take the same two numbers.
  // A run over no tables at all ends as S:: with zeros.
  messenger.report(
      differ == 0 ? "S::Verify: %d table(s) equal, %d different" : "E::Verify: %d table(s) equal, %d different", equal,
      differ);
  return result;
}

}  // namespace tabulon
