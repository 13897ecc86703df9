// Run-time errors: numbered failures raised by the services. A run-time error is a C++ exception
// carrying its number and the service it arose in; the viewer's error trap catches it.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace rt {

enum class ErrorNumber : int {
  kInvalidArgument = 5,     // invalid function call
  kOutOfStringSpace = 14,
  kBadFileNameOrNumber = 52,
  kFileNotFound = 53,
  kFileAlreadyOpen = 55,
  kDeviceIoError = 57,
  kInputPastEnd = 62,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The message text of an error number, in code page 437 (empty for an unknown number).
std::string_view ErrorMessage(int number);

class RuntimeError : public std::exception {
 public:
  RuntimeError(int number, std::string_view where) : number_(number), where_(where) {}
  RuntimeError(ErrorNumber number, std::string_view where) : RuntimeError(static_cast<int>(number), where) {}
  int number() const { return number_; }
  const std::string& where() const { return where_; }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  int number_;
  std::string where_;
};

}  // namespace rt
