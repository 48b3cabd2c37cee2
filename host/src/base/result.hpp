#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace tavuro {

// The error side of a fallible host operation: the text the page receives,
// normally "origin|category|message".
struct Error {
    std::string text;
};

inline Error make_error(std::string text) {
    return Error{std::move(text)};
}

// A value or an error text. Host operations return this instead of throwing;
// no exception crosses the command bridge.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & {
        assert(ok());
        return std::get<0>(v_);
    }
    const T& value() const& {
        assert(ok());
        return std::get<0>(v_);
    }
    T&& value() && {
        assert(ok());
        return std::get<0>(std::move(v_));
    }
    const std::string& error() const {
        assert(!ok());
        return std::get<1>(v_).text;
    }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error.text)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const {
        assert(failed_);
        return error_;
    }

private:
    std::string error_;
    bool failed_ = false;
};

inline Result<void> success() {
    return {};
}

}  // namespace tavuro
