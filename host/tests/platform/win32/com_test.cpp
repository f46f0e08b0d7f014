// COM ownership: every reference an owner takes is released once, an object answers for each
// interface it lists with one identity and goes with its last reference, and an event handler is
// removed from its source, with what it holds, when its subscription goes.
#include "platform/win32/com.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace sarvex {
namespace {

// Interfaces of the tests' own: a base, one that extends it, and one beside them.
struct IBase : IUnknown {
  static constexpr GUID iid{0x1b5e7c10, 0x2a41, 0x4d8e, {0x9f, 0x01, 0x6c, 0x3d, 0x55, 0x0a, 0x71, 0x01}};
  virtual int STDMETHODCALLTYPE base_value() = 0;
};
struct IExtended : IBase {
  static constexpr GUID iid{0x1b5e7c10, 0x2a41, 0x4d8e, {0x9f, 0x01, 0x6c, 0x3d, 0x55, 0x0a, 0x71, 0x02}};
  virtual int STDMETHODCALLTYPE extended_value() = 0;
};
struct IBeside : IUnknown {
  static constexpr GUID iid{0x1b5e7c10, 0x2a41, 0x4d8e, {0x9f, 0x01, 0x6c, 0x3d, 0x55, 0x0a, 0x71, 0x03}};
  virtual int STDMETHODCALLTYPE beside_value() = 0;
};
struct INotListed : IUnknown {
  static constexpr GUID iid{0x1b5e7c10, 0x2a41, 0x4d8e, {0x9f, 0x01, 0x6c, 0x3d, 0x55, 0x0a, 0x71, 0x04}};
};

// An object that counts how many of its kind live.
class Probe final : public com::Object<IExtended, IBase, IBeside> {
 public:
  explicit Probe(int* alive) : alive_(alive) { ++*alive_; }
  ~Probe() override { --*alive_; }
  int STDMETHODCALLTYPE base_value() override { return 1; }
  int STDMETHODCALLTYPE extended_value() override { return 2; }
  int STDMETHODCALLTYPE beside_value() override { return 3; }

 private:
  int* alive_;
};

// The references an object has now, read without changing them.
template <typename T>
ULONG references(T* object) {
  object->AddRef();
  return object->Release();
}

TEST(ComRef, EveryReferenceTakenIsReleasedOnce) {
  int alive = 0;
  {
    const com::Ref<Probe> made = com::make<Probe>(&alive);
    EXPECT_EQ(references(made.get()), 1u) << "make hands over the object's one reference";
    com::Ref<IBase> copy = made;  // an owner of the object's base
    EXPECT_EQ(references(made.get()), 2u);
    com::Ref<IBase> moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(references(made.get()), 2u) << "a move takes no reference";
    copy = moved;
    EXPECT_EQ(references(made.get()), 3u);
    copy = moved;  // assigning over a held reference releases it
    EXPECT_EQ(references(made.get()), 3u);
    moved.reset();
    EXPECT_EQ(references(made.get()), 2u);
    const auto kept = com::Ref<IBase>::keep(made.get());
    EXPECT_EQ(references(made.get()), 3u) << "keep adds a reference of its own";
    IBase* out = nullptr;
    kept.copy_to(&out);
    EXPECT_EQ(out, static_cast<IBase*>(made.get()));
    const auto given = com::Ref<IBase>::take(out);  // an out parameter's reference, taken over
    EXPECT_EQ(references(made.get()), 4u);
    com::Ref<IBase> filled = made;
    *filled.receive() = com::Ref<IBase>(made).detach();  // what it held goes first
    EXPECT_EQ(references(made.get()), 5u);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0) << "the object goes with its last reference";
}

TEST(ComObject, AnswersForEveryListedInterfaceWithOneIdentity) {
  int alive = 0;
  const com::Ref<Probe> probe = com::make<Probe>(&alive);
  const com::Ref<IUnknown> identity = probe.query<IUnknown>();
  ASSERT_TRUE(identity);
  const struct {
    const char* name;
    com::Ref<IUnknown> (*ask)(const com::Ref<Probe>&);
  } cases[] = {
      {"IBase", [](const com::Ref<Probe>& p) -> com::Ref<IUnknown> { return p.query<IBase>(); }},
      {"IExtended", [](const com::Ref<Probe>& p) -> com::Ref<IUnknown> { return p.query<IExtended>(); }},
      {"IBeside", [](const com::Ref<Probe>& p) -> com::Ref<IUnknown> { return p.query<IBeside>(); }},
  };
  for (const auto& c : cases) {
    const com::Ref<IUnknown> answered = c.ask(probe);
    ASSERT_TRUE(answered) << c.name;
    EXPECT_EQ(answered.query<IUnknown>().get(), identity.get()) << c.name << ": IUnknown is the object's identity";
  }
  // Each pointer answered is its interface's own: its methods reach the object's.
  EXPECT_EQ(probe.query<IBase>()->base_value(), 1);
  EXPECT_EQ(probe.query<IExtended>()->extended_value(), 2);
  EXPECT_EQ(probe.query<IBeside>()->beside_value(), 3);
  EXPECT_EQ(identity.query<IBeside>()->beside_value(), 3);

  void* out = &alive;
  EXPECT_EQ(probe->QueryInterface(INotListed::iid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(probe.query<INotListed>());
  EXPECT_FALSE(com::Ref<IBase>().query<IBase>()) << "an empty owner has no interface";
  EXPECT_EQ(references(probe.get()), 2u) << "every answer's reference was released: the probe's and identity's remain";
}

// An object that answers a query it refuses with a pointer anyway, as a careless one might.
class CarelessRefusal final : public com::Object<IBase> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, IBeside::iid)) {
      *out = static_cast<IBase*>(this);
      return E_NOINTERFACE;
    }
    return Object::QueryInterface(id, out);
  }
  int STDMETHODCALLTYPE base_value() override { return 1; }
};

TEST(ComRef, AQueryRefusedKeepsNothingOfTheAnswer) {
  const auto careless = com::make<CarelessRefusal>();
  EXPECT_FALSE(careless.query<IBeside>());
  EXPECT_EQ(references(careless.get()), 1u) << "the refused answer's pointer was neither kept nor released";
}

// An event source as the engine's are: handlers added with a token, removed by it, and raised with
// a reference held while they run only when `hold_while_raising` says so.
struct IRaisedHandler : IUnknown {
  static constexpr GUID iid{0x1b5e7c10, 0x2a41, 0x4d8e, {0x9f, 0x01, 0x6c, 0x3d, 0x55, 0x0a, 0x71, 0x05}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(IUnknown* sender, int value) = 0;
};
struct ISource : IUnknown {
  static constexpr GUID iid{0x1b5e7c10, 0x2a41, 0x4d8e, {0x9f, 0x01, 0x6c, 0x3d, 0x55, 0x0a, 0x71, 0x06}};
  virtual HRESULT STDMETHODCALLTYPE add_Raised(IRaisedHandler* handler, std::int64_t* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Raised(std::int64_t token) = 0;
};

class Source final : public com::Object<ISource> {
 public:
  HRESULT add_answer = S_OK;
  std::vector<std::int64_t> removed;

  HRESULT STDMETHODCALLTYPE add_Raised(IRaisedHandler* handler, std::int64_t* token) override {
    if (FAILED(add_answer)) return add_answer;
    *token = ++last_token_;
    handlers_[*token] = com::Ref<IRaisedHandler>::keep(handler);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_Raised(std::int64_t token) override {
    removed.push_back(token);
    return handlers_.erase(token) ? S_OK : E_INVALIDARG;
  }
  // Raises the event with the handlers' own references alone: one that is removed while it runs
  // loses its last reference outside it.
  void raise(int value) {
    std::vector<IRaisedHandler*> now;
    for (const auto& [token, handler] : handlers_) now.push_back(handler.get());
    for (IRaisedHandler* handler : now) handler->Invoke(this, value);
  }
  std::size_t handlers() const { return handlers_.size(); }

 private:
  std::int64_t last_token_ = 0;
  std::map<std::int64_t, com::Ref<IRaisedHandler>> handlers_;
};

TEST(ComSubscription, TheHandlerIsRemovedWithWhatItHoldsWhenItsOwnerGoes) {
  const auto source = com::make<Source>();
  const auto held = std::make_shared<std::vector<int>>();
  {
    com::Subscriptions owner;
    EXPECT_EQ(owner.keep(com::subscribe(source, &ISource::add_Raised, &ISource::remove_Raised,
                                        [held](IUnknown*, int value) {
                                          held->push_back(value);
                                          return S_OK;
                                        })),
              S_OK);
    com::Subscription second = com::subscribe(source, &ISource::add_Raised, &ISource::remove_Raised,
                                              [held](IUnknown*, int value) {
                                                held->push_back(-value);
                                                return S_OK;
                                              });
    ASSERT_TRUE(second);
    source->raise(7);
    EXPECT_EQ(*held, (std::vector<int>{7, -7}));
    com::Subscription moved = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(held.use_count(), 3);
    moved.cancel();
    EXPECT_EQ(source->removed, (std::vector<std::int64_t>{2}));
    moved.cancel();
    EXPECT_EQ(source->removed.size(), 1u) << "removed once, and the move left nothing to remove";
    EXPECT_EQ(held.use_count(), 2) << "the removed handler freed what it held";
    source->raise(8);
    EXPECT_EQ(*held, (std::vector<int>{7, -7, 8}));
  }
  EXPECT_EQ(source->removed, (std::vector<std::int64_t>{2, 1})) << "removed by the token it was added with";
  EXPECT_EQ(source->handlers(), 0u);
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(references(source.get()), 1u) << "the subscriptions gave their references to the source back";
}

TEST(ComSubscription, AHandlerTheSourceRefusedLeavesNothingToRemove) {
  const auto source = com::make<Source>();
  source->add_answer = E_OUTOFMEMORY;
  const auto held = std::make_shared<int>(0);
  com::Subscriptions owner;
  EXPECT_EQ(owner.keep(com::subscribe(source, &ISource::add_Raised, &ISource::remove_Raised,
                                      [held](IUnknown*, int) { return S_OK; })),
            E_OUTOFMEMORY);
  EXPECT_EQ(held.use_count(), 1) << "the refused handler is gone";
  owner.clear();
  EXPECT_TRUE(source->removed.empty());
  EXPECT_EQ(references(source.get()), 1u);
}

// A handler whose event ends its own subscription (a frame's end forgets the frame) runs to its end,
// even when its source holds no reference while raising.
TEST(ComSubscription, AHandlerEndingItsOwnSubscriptionRunsToItsEnd) {
  const auto source = com::make<Source>();
  struct Flag {
    bool* gone;
    ~Flag() { *gone = true; }
  };
  bool gone = false;
  bool seen_gone_while_running = true;
  com::Subscription subscription;
  subscription = com::subscribe(source, &ISource::add_Raised, &ISource::remove_Raised,
                                [flag = std::shared_ptr<Flag>(new Flag{&gone}), &subscription, &gone,
                                 &seen_gone_while_running](IUnknown*, int) {
                                  subscription.cancel();
                                  seen_gone_while_running = gone;  // what it holds is still there
                                  return flag ? S_OK : E_FAIL;
                                });
  source->raise(1);
  EXPECT_FALSE(seen_gone_while_running);
  EXPECT_TRUE(gone) << "and freed once it returned";
  EXPECT_EQ(source->handlers(), 0u);
}

}  // namespace
}  // namespace sarvex
