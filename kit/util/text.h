// Texts: the kit's length-prefixed strings of code page 437 characters.
//
// A Str<N> is exactly what a text field of capacity N is in the board's
// files: one length byte followed by N character bytes, N + 1 bytes in all,
// with no alignment, so the file records can be declared with them. `Text`
// is the kit's general text of at most 255 characters.
//
// Every operation that would make a text longer than its capacity drops the
// excess, as the kit's texts always have; nothing here allocates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace molvan {

template <int N>
struct Str {
  static_assert(N >= 1 && N <= 255, "a text holds 1 to 255 characters");

  uint8_t len = 0;
  char ch[N] = {};

  Str() = default;
  Str(std::string_view s) { assign(s); }  // NOLINT: texts convert freely
  Str(const char* s) { assign(std::string_view(s)); }  // NOLINT
  // A std::string goes where a text does, as a literal or a view does.
  Str(const std::string& s) { assign(std::string_view(s)); }  // NOLINT
  template <int M>
  Str(const Str<M>& s) {  // NOLINT
    assign(s.view());
  }

  static constexpr int capacity() { return N; }
  int size() const { return std::min<int>(len, N); }
  bool empty() const { return size() == 0; }
  const char* data() const { return ch; }
  char* data() { return ch; }
  std::string_view view() const { return std::string_view(ch, size()); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT

  // Character i, counted from 0; a position past the end reads as 0.
  char operator[](int i) const { return i >= 0 && i < size() ? ch[i] : '\0'; }
  char& at(int i) { return ch[i]; }

  void assign(std::string_view s) {
    len = static_cast<uint8_t>(std::min<size_t>(s.size(), N));
    if (len) std::memcpy(ch, s.data(), len);
  }
  void clear() { len = 0; }
  // Cuts the text to at most n characters.
  void truncate(int n) {
    if (n < 0) n = 0;
    if (n < size()) len = static_cast<uint8_t>(n);
  }
  // Removes the last n characters (all of them when n exceeds the length).
  void drop_back(int n) { truncate(size() - n); }

  Str& operator+=(std::string_view s) {
    size_t room = N - size();
    size_t n = std::min(room, s.size());
    if (n) std::memcpy(ch + size(), s.data(), n);
    len = static_cast<uint8_t>(size() + n);
    return *this;
  }
  Str& operator+=(char c) {
    if (size() < N) ch[len++] = c;
    return *this;
  }
  template <int M>
  Str& operator+=(const Str<M>& s) {
    return *this += s.view();
  }
  Str& operator+=(const char* s) { return *this += std::string_view(s); }

  friend bool operator==(const Str& a, std::string_view b) { return a.view() == b; }
  template <int M>
  friend bool operator==(const Str& a, const Str<M>& b) {
    return a.view() == b.view();
  }
};

using Text = Str<255>;

// Concatenation gives a Text, cut at 255 characters.
template <int N>
Text operator+(const Str<N>& a, std::string_view b) {
  Text t(a.view());
  t += b;
  return t;
}
template <int N>
Text operator+(const Str<N>& a, char b) {
  Text t(a.view());
  t += b;
  return t;
}
template <int N, int M>
Text operator+(const Str<N>& a, const Str<M>& b) {
  Text t(a.view());
  t += b.view();
  return t;
}
template <int N>
Text operator+(std::string_view a, const Str<N>& b) {
  Text t(a);
  t += b.view();
  return t;
}
template <int N>
Text operator+(const char* a, const Str<N>& b) {
  Text t(a);
  t += b.view();
  return t;
}

static_assert(sizeof(Str<30>) == 31, "a text field is its length byte and its characters");
static_assert(sizeof(Text) == 256);

}  // namespace molvan
