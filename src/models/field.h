#pragma once

#include <optional>
#include <utility>

namespace orv {

// Marks an optional field as set to none in a copyWith call.
struct NoneValue {
    explicit constexpr NoneValue(int) {}
};
inline constexpr NoneValue none{0};

// One input of copyWith for an optional field: left out (the default), set to a value, or set
// to none. std::optional alone cannot tell "left out" from "set to none".
template <typename T> class Field {
public:
    Field() = default;
    Field(NoneValue) : m_named(true) {}
    Field(T value) : m_named(true), m_value(std::move(value)) {}
    Field(std::optional<T> value) : m_named(true), m_value(std::move(value)) {}
    template <typename U>
        requires std::is_constructible_v<T, U &&> && (!std::is_same_v<std::decay_t<U>, T>) &&
                     (!std::is_same_v<std::decay_t<U>, NoneValue>) &&
                     (!std::is_same_v<std::decay_t<U>, std::optional<T>>)
    Field(U &&value) : m_named(true), m_value(T(std::forward<U>(value)))
    {
    }

    bool named() const { return m_named; }
    // The given value when named, else `current`.
    std::optional<T> or_(const std::optional<T> &current) const { return m_named ? m_value : current; }

private:
    bool m_named = false;
    std::optional<T> m_value;
};

// copyWith input for a field that always has a value.
template <typename T> using Keep = std::optional<T>;

} // namespace orv
