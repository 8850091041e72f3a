/*
 * Holds one GObject reference. The constructor adopts a reference without adding one and retain
 * adds one to a borrowed pointer; copying adds a reference and moving transfers it. Assignment
 * takes its argument by value and swaps, so the old object is released when that copy is
 * destroyed.
 */
#pragma once

#include <glib-object.h>

#include <utility>

namespace shell {

// Owns one reference to a GObject and drops it exactly once.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  explicit GObjectPtr(T* adopted) : object_(adopted) {}
  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  static GObjectPtr retain(T* borrowed) {
    if (borrowed != nullptr) g_object_ref(borrowed);
    return GObjectPtr(borrowed);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace shell
