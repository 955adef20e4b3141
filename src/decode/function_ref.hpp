// FunctionRef: a non-owning reference to something callable, two pointers wide, for the callbacks
// through which the decoders read bytes and hand on blocks.
//
// Assumes: the referenced callable outlives every call made through the reference. A lambda
// written inline in a function call lives until that call returns, which is enough; a FunctionRef
// (or a struct of them) declared as a variable and initialised from a temporary lambda dangles,
// so keep such lambdas in named variables first.
// Guarantees: no allocation; a call costs one indirect call; exceptions thrown by the callable
// pass through unchanged.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace oku {

template <class Sig>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> && std::is_invocable_r_v<R, F&, Args...> &&
                 !std::is_function_v<std::remove_reference_t<F>>)
    FunctionRef(F&& f) noexcept  // NOLINT: converting on purpose, like a function parameter
        : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
          call_([](void* object, Args... args) -> R {
              return std::invoke(*static_cast<std::remove_reference_t<F>*>(object), std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace oku
