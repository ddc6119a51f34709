// The component ownership tree: owners free what they own, and components
// know when they are being loaded.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum TComponentStateFlag : unsigned { csLoading = 1, csDesigning = 2 };

enum TOperation { opInsert, opRemove };

// Ownership tree of components: an owner frees the components it owns, newest
// first, when it is destroyed. A component being streamed in carries csLoading
// until Loaded() runs; setters use it to ignore errors against closed ports.
class TComponent {
public:
  explicit TComponent(TComponent *owner = nullptr);
  virtual ~TComponent();
  TComponent(const TComponent &) = delete;
  TComponent &operator=(const TComponent &) = delete;

  TComponent *Owner() const { return owner_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent *Components(int index) const { return components_.at(index); }

  unsigned ComponentState() const { return state_; }
  bool IsLoading() const { return (state_ & csLoading) != 0; }
  bool IsDesigning() const { return (state_ & csDesigning) != 0; }
  void SetLoading(bool on) { state_ = on ? (state_ | csLoading) : (state_ & ~csLoading); }
  void SetDesigning(bool on) { state_ = on ? (state_ | csDesigning) : (state_ & ~csDesigning); }

  const std::string &Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Ends loading: clears csLoading, then lets the component act on its
  // streamed-in properties.
  void FinishLoading();

  // Frees an owned component now (it is removed from the owner's list).
  void RemoveComponent(TComponent *component);

  // Tells this component that component joined or left its ownership tree (the
  // notice starts at the tree's top owner). The default passes it on to every
  // component this one owns (except the one it is about). A removal notice comes while that
  // component is being destroyed: compare the pointer, never use it.
  virtual void Notification(TComponent *component, TOperation operation);

protected:
  virtual void Loaded() {}
  // Called at the end of the most derived constructor of a component that
  // others look for: the owner's components hear of it.
  void NotifyInserted();

private:
  TComponent *owner_;
  std::vector<TComponent *> components_;
  unsigned state_ = 0;
  std::string name_;
};

} // namespace platform
