// An engine event answered later, outside the engine's handler (a dialog must not run inside it):
// the event's arguments and its deferral, held together. The deferral is completed when the last
// holder lets go, on every path (answered, the task dropped with the window, a failure on the
// way), so that the engine never waits for an answer that will not come.
#pragma once

#include <memory>

#include "win32host/webview2_api.h"

namespace sarvex::win32host {

template <typename Args>
class Deferred {
 public:
  // The deferral of `args`, held with them; none when the engine gives no deferral.
  static std::shared_ptr<Deferred> take(Args* args) {
    webview2::ICoreWebView2Deferral* deferral = nullptr;
    if (FAILED(args->GetDeferral(&deferral)) || !deferral) return nullptr;
    return std::shared_ptr<Deferred>(new Deferred(args, deferral));
  }
  ~Deferred() {
    complete();
    deferral_->Release();
    args_->Release();
  }
  Deferred(const Deferred&) = delete;
  Deferred& operator=(const Deferred&) = delete;

  Args* args() const { return args_; }

  // Hands the answer set on the arguments to the engine now, when what follows must come after it.
  void complete() {
    if (!completed_) deferral_->Complete();
    completed_ = true;
  }

 private:
  Deferred(Args* args, webview2::ICoreWebView2Deferral* deferral) : args_(args), deferral_(deferral) {
    args_->AddRef();
  }
  Args* args_;
  webview2::ICoreWebView2Deferral* deferral_;
  bool completed_ = false;
};

}  // namespace sarvex::win32host
