// Component ownership: freeing owned components, insert and remove notices
// sent from the top of the tree, and the end of loading.
#include "platform/component.h"

#include <algorithm>

namespace platform {

namespace {

// Notices start at the top of the ownership tree so that every component in it
// hears them, also one that found the component among its owner's descendants.
TComponent *Root(TComponent *c) {
  while (c->Owner())
    c = c->Owner();
  return c;
}

} // namespace

TComponent::TComponent(TComponent *owner) : owner_(owner) {
  if (owner_)
    owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  while (!components_.empty()) {
    TComponent *child = components_.back();
    child->owner_ = nullptr; // keep the child's destructor away from our list
    components_.pop_back();
    TComponent::Notification(child, opRemove); // the siblings drop references to it
    delete child;
  }
  if (owner_) {
    auto &list = owner_->components_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    Root(owner_)->Notification(this, opRemove);
  }
}

void TComponent::Notification(TComponent *component, TOperation operation) {
  // A copy: a component may act on the notice by freeing another one.
  const std::vector<TComponent *> children = components_;
  for (TComponent *child : children)
    if (child != component &&
        std::find(components_.begin(), components_.end(), child) != components_.end())
      child->Notification(component, operation);
}

void TComponent::NotifyInserted() {
  if (owner_)
    Root(owner_)->Notification(this, opInsert);
}

void TComponent::FinishLoading() {
  SetLoading(false);
  Loaded();
}

void TComponent::RemoveComponent(TComponent *component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it == components_.end())
    return;
  components_.erase(it);
  component->owner_ = nullptr;
  Root(this)->Notification(component, opRemove);
  delete component;
}

} // namespace platform
