// An engine event answered later, outside the engine's handler (a dialog must not run inside it):
// the event's arguments and its deferral, held together. The deferral is completed when the last
// holder lets go, on every path (answered, the task dropped with the window, a failure on the
// way), so that the engine never waits for an answer that will not come.
#pragma once

#include <memory>

#include "platform/win32/com.h"
#include "win32host/webview2_api.h"

namespace sarvex::win32host {

template <typename Args>
class Deferred {
 public:
  // The deferral of `args`, held with them; none when the engine gives no deferral.
  static std::shared_ptr<Deferred> take(Args* args) {
    com::Ref<webview2::ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.receive())) || !deferral) return nullptr;
    return std::shared_ptr<Deferred>(new Deferred(com::Ref<Args>::keep(args), std::move(deferral)));
  }
  ~Deferred() { complete(); }
  Deferred(const Deferred&) = delete;
  Deferred& operator=(const Deferred&) = delete;

  Args* args() const { return args_.get(); }

  // Hands the answer set on the arguments to the engine now, when what follows must come after it.
  void complete() {
    if (!completed_) deferral_->Complete();
    completed_ = true;
  }

 private:
  Deferred(com::Ref<Args> args, com::Ref<webview2::ICoreWebView2Deferral> deferral)
      : args_(std::move(args)), deferral_(std::move(deferral)) {}
  com::Ref<Args> args_;
  com::Ref<webview2::ICoreWebView2Deferral> deferral_;
  bool completed_ = false;
};

}  // namespace sarvex::win32host
