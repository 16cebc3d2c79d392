// SPDX-License-Identifier: BSD-2-Clause
// Sets (or, with nullptr, unsets) an environment variable for a scope and puts the old value back
// afterwards. The Linux stand-ins of the platform layer read their inputs from the environment, so
// the tests that use this run in the native build only.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace drk::test {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ScopedEnv(const char* name, const std::string& value) : ScopedEnv(name, value.c_str()) {}
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Changes the value for the rest of the scope; the value before the scope still comes back.
  void Set(const char* value) const {
    if (value != nullptr) {
      setenv(name_.c_str(), value, 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace drk::test
