#pragma once

#include <string>
#include <string_view>
#include <utility>

// The simulator's error convention: a function that can fail returns bool and takes
// `std::string* reason` as its last parameter. On failure it writes one sentence that names the
// cause (with the file and line when a file is at fault) and leaves its outputs untouched; on
// success it leaves the reason alone. A caller that does not want the reason passes nullptr.
namespace sim {

// Where an entry point writes its reason: the caller's string, or a string of its own when the
// caller passed nullptr, so that the body and the helpers it calls never test for null.
// Converts to std::string* for the helpers; `*reason` and `reason->` reach the text.
class Reason {
 public:
  explicit Reason(std::string* caller) : text_(caller != nullptr ? caller : &own_) {}
  Reason(const Reason&) = delete;
  Reason& operator=(const Reason&) = delete;

  operator std::string*() const { return text_; }  // NOLINT: passed on to helpers as is
  std::string& operator*() const { return *text_; }
  std::string* operator->() const { return text_; }

  // Sets the reason and returns false: `return reason.Fail("...")`.
  bool Fail(std::string text) const {
    *text_ = std::move(text);
    return false;
  }
  // Puts where the failure happened before the reason a helper gave ("PATH, line 3: ...") and
  // returns false.
  bool FailIn(std::string_view where) const {
    *text_ = std::string(where) + ", " + *text_;
    return false;
  }

 private:
  std::string own_;
  std::string* text_;
};

}  // namespace sim
