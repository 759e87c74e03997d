#pragma once
// Where the configuration's passwords are kept: the desktop's keyring, never the config file.

#include <optional>
#include <string>
#include <string_view>

namespace tabulon {

/// A place for secrets by key; tests use an in-memory stand-in.
class PasswordStore {
 public:
  virtual ~PasswordStore() = default;
  /// Keeps the password under the key; false when no keyring answers.
  virtual bool store(std::string_view key, std::string_view password) = 0;
  /// The password kept under the key; nullopt when there is none or no keyring answers.
  virtual std::optional<std::string> load(std::string_view key) = 0;
  /// Forgets the key; true when it is gone (or never was there).
  virtual bool remove(std::string_view key) = 0;
};

/// The desktop's keyring (Secret Service or KWallet) through QtKeychain, with no plain-text
/// fallback. Window thread only: each call waits for the keyring's answer in a local event loop.
class KeychainPasswordStore : public PasswordStore {
 public:
  /// Secrets are kept under the service name "tabulon".
  explicit KeychainPasswordStore(std::string service = "tabulon") : service_(std::move(service)) {}
  bool store(std::string_view key, std::string_view password) override;
  std::optional<std::string> load(std::string_view key) override;
  bool remove(std::string_view key) override;

 private:
  std::string service_;
};

}  // namespace tabulon
