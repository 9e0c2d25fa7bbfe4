// A temporary folder for one test, and environment variables set for it and
// put back afterwards, so that tests never touch the user's own settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class PrivateHome {
  public:
    // Makes /tmp/PREFIX-XXXXXX and remembers the variables `names` as they are.
    PrivateHome(const std::string& prefix, const std::vector<std::string>& names) {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(&tmpl[0])) dir_ = tmpl;
        for (const std::string& name : names) {
            const char* v = std::getenv(name.c_str());
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    ~PrivateHome() {
        for (const auto& s : saved_) {
            if (s.second)
                setenv(s.first.c_str(), s.second->c_str(), 1);
            else
                unsetenv(s.first.c_str());
        }
        if (!dir_.empty()) {
            EXPECT_EQ(std::system(("chmod -R u+w '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'").c_str()), 0);
        }
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    // The folder ("" when it could not be made).
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
