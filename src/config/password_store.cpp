#include "config/password_store.h"

#if TABULON_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QString>
#endif

namespace tabulon {

#if TABULON_HAVE_KEYCHAIN
namespace {

// Runs a job to its end; the caller owns the job (auto-delete off).
template <typename JobT>
bool run(JobT& job) {
  QEventLoop loop;
  bool done = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    done = true;
    loop.quit();
  });
  job.start();
  // Some back ends answer inside start(); the loop must not wait for a second answer.
  if (!done) loop.exec();
  return job.error() == QKeychain::NoError;
}

QString qt(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

bool KeychainPasswordStore::store(std::string_view key, std::string_view password) {
  QKeychain::WritePasswordJob job(qt(service_));
  job.setAutoDelete(false);
  // A keyring that cannot be reached must not turn into a plain-text file.
  job.setInsecureFallback(false);
  job.setKey(qt(key));
  job.setTextData(qt(password));
  return run(job);
}

std::optional<std::string> KeychainPasswordStore::load(std::string_view key) {
  QKeychain::ReadPasswordJob job(qt(service_));
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.setKey(qt(key));
  if (!run(job)) return std::nullopt;
  return job.textData().toStdString();
}

bool KeychainPasswordStore::remove(std::string_view key) {
  QKeychain::DeletePasswordJob job(qt(service_));
  job.setAutoDelete(false);
  job.setInsecureFallback(false);
  job.setKey(qt(key));
  return run(job) || job.error() == QKeychain::EntryNotFound;
}
#else
// Built without QtKeychain: no keyring answers, so no password is ever kept.
bool KeychainPasswordStore::store(std::string_view, std::string_view) { return false; }
std::optional<std::string> KeychainPasswordStore::load(std::string_view) { return std::nullopt; }
bool KeychainPasswordStore::remove(std::string_view) { return true; }
#endif

}  // namespace tabulon
