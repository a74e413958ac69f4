#pragma once
// Fallible operations return a value or the text of their failure; commands hand that text
// to the page unchanged.
#include <string>
#include <utility>
#include <variant>

namespace zelvoft {

struct Failure {
    std::string text;
};

template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Failure failure) : state_(std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const std::string& error() const { return std::get<1>(state_).text; }

private:
    std::variant<T, Failure> state_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const std::string& error() const { return failure_.text; }

private:
    Failure failure_;
    bool ok_ = true;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

}  // namespace zelvoft
