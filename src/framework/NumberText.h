#pragma once
// Whole numbers from text: optional leading blanks and sign, decimal or hexadecimal after "$"
// (or "0x"); ok is false on a syntax error or a value out of range. Hexadecimal takes up to the
// type's width in digits and wraps into the signed type. (The settings reader and the
// components' integer properties share these.)
#include <cstdint>
#include <string_view>

int32_t TryStrToInt(std::wstring_view s, bool& ok);
int64_t TryStrToInt64(std::wstring_view s, bool& ok);

// A running total of sizes that came from disk or from an archive's headers: a size below zero
// adds nothing, and the total stops at the largest value instead of wrapping, whatever the
// headers claim.
inline int64_t AddSize(int64_t total, int64_t size) {
  if (size <= 0) return total;
  return total > INT64_MAX - size ? INT64_MAX : total + size;
}
