/*
 * Carries either a value or an error from a call back to its caller. A function returns the value
 * itself or wraps an error with unexpected(), and both convert to Expected implicitly; the caller
 * tests has_value() or the bool conversion before it reads value() or error(). The void form has
 * no value to hold, so an empty error means success.
 */
#pragma once
// A small result type: a value or an error. Our own rather than std::expected so that the code also builds with
// clang 14 over libstdc++ 12 (the fuzzing build), where <expected> is not available.
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tolv {

template <class E>
struct Unexpected {
  E error;
};

// decay_t drops references and const, so an error passed as an lvalue is copied and the result
// owns it.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
 public:
  using value_type = T;
  using error_type = E;

  Expected()
    requires std::is_default_constructible_v<T>
      : state_(std::in_place_index<0>) {}
  Expected(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  // Lets a string literal be returned where T is std::string. Expected itself and T are ruled out,
  // so that the copy and move constructors and the constructor above take those.
  template <class U>
    requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, Expected> &&
             !std::is_same_v<std::decay_t<U>, T>)
  Expected(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}
  template <class G>
  Expected(Unexpected<G> u) : state_(std::in_place_index<1>, E(std::move(u.error))) {}

  bool has_value() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  // With NDEBUG the assert is gone, and std::get throws std::bad_variant_access when the other
  // state is held.
  T& value() & { assert(has_value()); return std::get<0>(state_); }
  T const& value() const& { assert(has_value()); return std::get<0>(state_); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  T const& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  T const* operator->() const { return &value(); }

  E& error() & { assert(!has_value()); return std::get<1>(state_); }
  E const& error() const& { assert(!has_value()); return std::get<1>(state_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(state_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : T(std::forward<U>(fallback));
  }

 private:
  // Index 0 is the value, 1 the error; access by index keeps them apart even when T and E are the
  // same type.
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
 public:
  Expected() = default;
  template <class G>
  Expected(Unexpected<G> u) : error_(E(std::move(u.error))) {}

  bool has_value() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const { assert(has_value()); }
  E& error() & { assert(!has_value()); return *error_; }
  E const& error() const& { assert(!has_value()); return *error_; }
  E&& error() && { assert(!has_value()); return std::move(*error_); }

 private:
  // optional, so that error types without a default constructor (AppError) work too.
  std::optional<E> error_;
};

}  // namespace tolv
