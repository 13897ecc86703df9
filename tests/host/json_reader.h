// A small JSON reader for checking the recorder's output in tests.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace json_reader {

struct Value;
using Object = std::map<std::string, Value>;
using Array = std::vector<Value>;

struct Value {
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> v;

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
  bool is_bool() const { return std::holds_alternative<bool>(v); }
  bool is_number() const { return std::holds_alternative<double>(v); }
  bool is_string() const { return std::holds_alternative<std::string>(v); }
  bool is_array() const { return std::holds_alternative<Array>(v); }
  bool is_object() const { return std::holds_alternative<Object>(v); }
  bool boolean() const { return std::get<bool>(v); }
  double number() const { return std::get<double>(v); }
  long long integer() const { return static_cast<long long>(std::get<double>(v)); }
  const std::string& string() const { return std::get<std::string>(v); }
  const Array& array() const { return std::get<Array>(v); }
  const Object& object() const { return std::get<Object>(v); }
  bool has(const std::string& key) const { return is_object() && object().count(key) != 0; }
  const Value& operator[](const std::string& key) const { return object().at(key); }
};

// The whole of `text` as one value (surrounding blanks allowed); nullopt when it is not JSON.
std::optional<Value> Parse(std::string_view text);

}  // namespace json_reader
