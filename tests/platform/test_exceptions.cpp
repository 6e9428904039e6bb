// The exception base: exact texts, the optional code and the wrapped cause.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/Exceptions.h"

using namespace vantrel;

namespace {
VANTREL_EXCEPTION(EFixEngineError, Exception);
VANTREL_EXCEPTION_DEFINE(EFixEngineError);
}  // namespace

TEST(Exceptions, CodeAndCauseLeaveTheTextAlone) {
  // A failure of the lower layer, wrapped by the layer above with the engine's code.
  try {
    try {
      throw EInOutError(u"disk I/O error");
    } catch (const Exception&) {
      throw EFixEngineError(u"Can not open \u00e9tat.db", 1546, std::current_exception());
    }
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Can not open \u00e9tat.db");
    EXPECT_STREQ(e.what(), "Can not open \xC3\xA9tat.db");
    EXPECT_STREQ(e.ClassName(), "EFixEngineError");
    EXPECT_TRUE(e.HasCode());
    EXPECT_EQ(e.Code(), 1546);
    ASSERT_TRUE(e.Cause());
    try {
      std::rethrow_exception(e.Cause());
    } catch (const EInOutError& cause) {
      EXPECT_EQ(cause.Message(), u"disk I/O error");
      EXPECT_FALSE(cause.HasCode());
      EXPECT_FALSE(cause.Cause());
    }
  }

  // Either part may be missing; a code of 0 is still a code; any exception can be the cause.
  struct Row {
    const char* label;
    Exception e;
    bool hasCode;
    int64_t code;
    bool hasCause;
  };
  const Row rows[] = {
      {"plain", Exception(u"plain"), false, 0, false},
      {"from UTF-8", Exception("plain"), false, 0, false},
      {"code 0", Exception(u"plain", 0), true, 0, false},
      {"negative code", Exception(u"plain", -904), true, -904, false},
      {"cause only", Exception(u"plain", std::nullopt, std::make_exception_ptr(std::runtime_error("x"))),
       false, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(r.e.Message(), u"plain");
    EXPECT_EQ(r.e.HasCode(), r.hasCode);
    EXPECT_EQ(r.e.Code(), r.code);
    EXPECT_EQ(static_cast<bool>(r.e.Cause()), r.hasCause);
  }
}

// A cause attached to a failure already raised goes to the end of its chain; the failure's own
// message, code and existing causes stay; a failure is never its own cause.
TEST(Exceptions, AttachCauseAppendsAtTheEndOfTheChain) {
  auto messages = [](const Exception& e) {
    std::string out = StringToUtf8(e.Message());
    std::exception_ptr next = e.Cause();
    while (next) {
      try {
        std::rethrow_exception(next);
      } catch (const Exception& inner) {
        out += " <- " + StringToUtf8(inner.Message());
        next = inner.Cause();
      } catch (const std::exception& other) {
        out += std::string(" <- ") + other.what();
        next = nullptr;
      }
    }
    return out;
  };
  EFixEngineError top(u"UNIQUE constraint failed", 2067, std::make_exception_ptr(EInOutError(u"lower")));
  top.AttachCause(std::make_exception_ptr(EInOutError(u"cannot rollback")));
  EXPECT_EQ(messages(top), "UNIQUE constraint failed <- lower <- cannot rollback");
  EXPECT_EQ(top.Code(), 2067);
  top.AttachCause(nullptr);
  EXPECT_EQ(messages(top), "UNIQUE constraint failed <- lower <- cannot rollback");

  Exception plain(u"plain");
  plain.AttachCause(std::make_exception_ptr(std::runtime_error("std")));
  plain.AttachCause(std::make_exception_ptr(EInOutError(u"lost")));  // no Exception to carry it
  EXPECT_EQ(messages(plain), "plain <- std");

  try {
    throw Exception(u"self");
  } catch (Exception& e) {
    e.AttachCause(std::current_exception());
    EXPECT_FALSE(e.Cause());
  }
  // Nor is a failure of its chain a cause of a later one of it (no cycle).
  try {
    try {
      throw Exception(u"first");
    } catch (...) {
      throw Exception(u"second", std::nullopt, std::current_exception());
    }
  } catch (Exception& second) {
    const std::exception_ptr secondPtr = std::current_exception();
    try {
      std::rethrow_exception(second.Cause());
    } catch (Exception& first) {
      first.AttachCause(secondPtr);
      EXPECT_FALSE(first.Cause());
    }
    EXPECT_EQ(messages(second), "second <- first");
  }
}
