#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "integration/cups_session.h"

namespace tavrin::testing {

// One scheduler session per test process (ctest runs every test in a process of its own).
class CupsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto opened = CupsSession::open();
    if (opened) {
      session_ = std::move(*opened);
    } else {
      session_error_ = opened.error();
    }
  }
  static void TearDownTestSuite() { session_.reset(); }
  void SetUp() override { ASSERT_TRUE(session_) << session_error_; }

  static CupsSession& session() { return *session_; }

 private:
  static inline std::unique_ptr<CupsSession> session_;
  static inline std::string session_error_;
};

}  // namespace tavrin::testing
