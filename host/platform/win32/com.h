// COM ownership, written once for the Windows program, its dialogs and the engine stand-in of its
// tests: `Ref`, the owner of one reference to an object; `Object`, the base of the objects this
// code makes, which answers IUnknown for every interface it lists; `callback`, a handler object
// around a function; and `subscribe`, an event handler registered for as long as its owner lives.
#pragma once

#include <windows.h>
#include <unknwn.h>  // IUnknown, IID_IUnknown

#include <atomic>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace sarvex::com {

// An interface of COM: IUnknown or one derived from it.
template <typename T>
concept Interface = std::is_base_of_v<IUnknown, T>;

// The interface's identifier: the `iid` its declaration gives (the engine's interfaces, declared
// by this program), else the one the system's headers attach to it.
template <Interface T>
const IID& iid_of() {
  if constexpr (requires { T::iid; }) {
    return T::iid;
  } else {
    return __uuidof(T);
  }
}

// One reference to a COM object, released when the owner goes. Copies hold references of their
// own; a moved-from owner holds none.
template <Interface T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}

  // Takes over a reference the caller was given: a new object's first, an out parameter's.
  static Ref take(T* owned) {
    Ref ref;
    ref.pointer_ = owned;
    return ref;
  }
  // Adds a reference of its own to an object the caller only borrows (a method's parameter).
  static Ref keep(T* borrowed) {
    if (borrowed) borrowed->AddRef();
    return take(borrowed);
  }

  Ref(const Ref& other) : pointer_(other.pointer_) {
    if (pointer_) pointer_->AddRef();
  }
  Ref(Ref&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  // An owner of a derived interface, or of an object of this program, is one of its bases.
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : pointer_(other.get()) {
    if (pointer_) pointer_->AddRef();
  }
  template <typename U>
    requires std::is_convertible_v<U*, T*>
  Ref(Ref<U>&& other) noexcept : pointer_(other.detach()) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(pointer_, other.pointer_);
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (T* held = std::exchange(pointer_, nullptr)) held->Release();
  }
  // For a method's out parameter, which hands over a reference: what was held goes first.
  T** receive() {
    reset();
    return &pointer_;
  }
  // Gives the reference to the caller, who releases it.
  [[nodiscard]] T* detach() { return std::exchange(pointer_, nullptr); }
  // Fills a method's out parameter with a reference of its own, as a getter hands one out.
  template <typename U>
    requires std::is_convertible_v<T*, U*>
  void copy_to(U** out) const {
    if (pointer_) pointer_->AddRef();
    *out = pointer_;
  }

  // Another interface of the same object, with a reference of its own; empty when the object does
  // not have it (or this holds none). A failed answer's pointer is never used.
  template <Interface U>
  Ref<U> query() const {
    void* found = nullptr;
    if (!pointer_ || FAILED(pointer_->QueryInterface(iid_of<U>(), &found)) || !found) return {};
    return Ref<U>::take(static_cast<U*>(found));
  }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  T& operator*() const { return *pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};

// Another interface of `object`, which the caller borrows: `Ref::query`.
template <Interface U, Interface T>
Ref<U> query(T* object) {
  return Ref<T>::keep(object).template query<U>();
}

namespace detail {

template <typename... Types>
struct List {};

// Whether no other interface of the list derives from `I`: an object derives from those, and
// answers for the others through them.
template <typename I, typename... All>
inline constexpr bool is_leaf = !(... || (!std::is_same_v<I, All> && std::is_base_of_v<I, All>));

template <typename Kept, typename Rest, typename All>
struct Leaves;
template <typename... Kept, typename... All>
struct Leaves<List<Kept...>, List<>, List<All...>> {
  using type = List<Kept...>;
};
template <typename... Kept, typename Head, typename... Tail, typename... All>
struct Leaves<List<Kept...>, List<Head, Tail...>, List<All...>>
    : Leaves<std::conditional_t<is_leaf<Head, All...>, List<Kept..., Head>, List<Kept...>>, List<Tail...>,
             List<All...>> {};

template <typename... Interfaces>
using LeavesOf = typename Leaves<List<>, List<Interfaces...>, List<Interfaces...>>::type;

template <typename Leaves>
struct DerivesFrom;
template <typename... Leaves>
struct DerivesFrom<List<Leaves...>> : Leaves... {};

// `I` reached from `self` through the first leaf that derives from it.
template <typename I, typename Self, typename Leaf, typename... More>
I* through_first(Self* self, List<Leaf, More...>) {
  if constexpr (std::is_base_of_v<I, Leaf>) {
    return static_cast<I*>(static_cast<Leaf*>(self));
  } else {
    return through_first<I>(self, List<More...>{});
  }
}

}  // namespace detail

// The base of a COM object this code makes, for any list of interfaces (each interface an object
// answers for is listed, its bases too: `Object<ICoreWebView2_4, ICoreWebView2_3, ...>`). It
// derives from those of the list that no other one extends, implements IUnknown once for all of
// them, and deletes itself when its last reference goes. It starts with one reference: `make`'s.
template <Interface... Interfaces>
class Object : public detail::DerivesFrom<detail::LeavesOf<Interfaces...>> {
  using Leaves = detail::LeavesOf<Interfaces...>;

 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown is always the same pointer, the object's identity.
    if (IsEqualIID(id, IID_IUnknown)) *out = detail::through_first<IUnknown>(this, Leaves{});
    (void)(... || (IsEqualIID(id, iid_of<Interfaces>()) &&
                   (*out = detail::through_first<Interfaces>(this, Leaves{}), true)));
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  Object() = default;
  virtual ~Object() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// A new object of this code, with its first reference.
template <typename T, typename... Args>
Ref<T> make(Args&&... args) {
  return Ref<T>::take(new T(std::forward<Args>(args)...));
}

namespace detail {

template <typename Handler, typename Invoke>
class Callback;
// A handler's one method, Invoke, calls the function.
template <typename Handler, typename... Args>
class Callback<Handler, HRESULT (STDMETHODCALLTYPE Handler::*)(Args...)> final : public Object<Handler> {
 public:
  explicit Callback(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // The function may make its caller let go of this handler (an unsubscription in its own
    // event): it still runs to its end.
    const Ref<Callback> running = Ref<Callback>::keep(this);
    return function_(args...);
  }

 private:
  std::function<HRESULT(Args...)> function_;
};

}  // namespace detail

// A handler object (an interface whose one method is Invoke: a completion or an event handler)
// that calls `function` with Invoke's arguments.
template <Interface Handler, typename Function>
Ref<Handler> callback(Function&& function) {
  return make<detail::Callback<Handler, decltype(&Handler::Invoke)>>(std::forward<Function>(function));
}

// An event handler registered with an object: removed from it when this goes or is cancelled. The
// registration holds a reference to the object, so that it can always be removed; a handler must
// not hold its own subscription, which would keep the object and itself alive.
class Subscription {
 public:
  Subscription() = default;
  Subscription(Subscription&& other) noexcept
      : added_(other.added_), remove_(std::exchange(other.remove_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      added_ = other.added_;
      remove_ = std::exchange(other.remove_, nullptr);
    }
    return *this;
  }
  ~Subscription() { cancel(); }

  // What the object answered when asked to add the handler; nothing is registered on a failure.
  HRESULT added() const { return added_; }
  explicit operator bool() const { return static_cast<bool>(remove_); }

  // Removes the handler now.
  void cancel() {
    if (remove_) std::exchange(remove_, nullptr)();
  }

 private:
  template <Interface Source, Interface Handler, typename Token, typename Function>
  friend Subscription subscribe(std::type_identity_t<Source>* source,
                                HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, Token*),
                                HRESULT (STDMETHODCALLTYPE Source::*remove)(Token), Function&& function);

  HRESULT added_ = E_UNEXPECTED;  // nothing asked yet
  std::function<void()> remove_;
};

// Registers a handler calling `function` for the event that `add` and `remove` register and remove
// on `source` (`subscribe(webview, &ICoreWebView2::add_X, &ICoreWebView2::remove_X, ...)`).
template <Interface Source, Interface Handler, typename Token, typename Function>
[[nodiscard]] Subscription subscribe(std::type_identity_t<Source>* source,
                                     HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, Token*),
                                     HRESULT (STDMETHODCALLTYPE Source::*remove)(Token), Function&& function) {
  Subscription subscription;
  const Ref<Handler> handler = callback<Handler>(std::forward<Function>(function));
  Token token{};
  subscription.added_ = (source->*add)(handler.get(), &token);
  if (SUCCEEDED(subscription.added_)) {
    subscription.remove_ = [held = Ref<Source>::keep(source), remove, token] { (held.get()->*remove)(token); };
  }
  return subscription;
}

template <Interface Source, Interface Handler, typename Token, typename Function, typename Held>
[[nodiscard]] Subscription subscribe(const Ref<Held>& source,
                                     HRESULT (STDMETHODCALLTYPE Source::*add)(Handler*, Token*),
                                     HRESULT (STDMETHODCALLTYPE Source::*remove)(Token), Function&& function) {
  return subscribe<Source>(source.get(), add, remove, std::forward<Function>(function));
}

// The subscriptions of one owner, removed together when it goes.
class Subscriptions {
 public:
  // Keeps `subscription` when its handler was registered; what registering it answered.
  HRESULT keep(Subscription subscription) {
    const HRESULT added = subscription.added();
    if (subscription) held_.push_back(std::move(subscription));
    return added;
  }
  void clear() { held_.clear(); }

 private:
  std::vector<Subscription> held_;
};

}  // namespace sarvex::com
