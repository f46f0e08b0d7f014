// A COM handler object around a function: what the engine calls back when an asynchronous step
// completes or an event is raised.
#pragma once

#include <windows.h>
#include <unknwn.h>  // IUnknown, IID_IUnknown

#include <atomic>
#include <functional>
#include <utility>

namespace sarvex::win32host {

template <typename Interface, typename... Args>
class ComCallback final : public Interface {
 public:
  explicit ComCallback(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, Interface::iid) || IsEqualIID(id, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  ~ComCallback() = default;
  std::function<HRESULT(Args...)> function_;
  std::atomic<ULONG> references_{1};
};

// A reference to a COM object, released when it goes.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() { reset(); }
  void reset() {
    if (pointer_) pointer_->Release();
    pointer_ = nullptr;
  }
  // Keeps an object given by a caller, which keeps its own reference.
  void keep(T* pointer) {
    if (pointer) pointer->AddRef();
    reset();
    pointer_ = pointer;
  }
  // For an out parameter that hands over a reference.
  T** receive() {
    reset();
    return &pointer_;
  }
  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;
};

}  // namespace sarvex::win32host
