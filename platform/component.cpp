#include "platform/component.h"

#include <algorithm>

namespace platform {

TComponent::TComponent(TComponent *owner) : owner_(owner) {
  if (owner_)
    owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  while (!components_.empty()) {
    TComponent *child = components_.back();
    child->owner_ = nullptr; // keep the child's destructor away from our list
    components_.pop_back();
    delete child;
  }
  if (owner_) {
    auto &list = owner_->components_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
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
  delete component;
}

} // namespace platform
