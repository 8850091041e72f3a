#pragma once

#include <glib-object.h>

#include <functional>
#include <utility>

namespace shell {

// Runs `task` on the main loop: at once when called there, otherwise as soon as the loop gets
// to it. GTK and WebKit objects may only be touched this way from other threads.
void on_main_thread(std::function<void()> task);

// Drops one reference to `object` on the main loop, wherever it is called from.
void unref_on_main_thread(gpointer object);

// One reference to a GObject that may travel to other threads and be copied there, but is only
// ever dropped on the main loop: an object's last reference can go from anywhere, and finalizing
// a GTK or WebKit object off the main thread breaks it.
template <typename T>
class MainThreadRef {
 public:
  MainThreadRef() = default;
  static MainThreadRef retain(T* borrowed) {
    MainThreadRef ref;
    ref.object_ = borrowed;
    if (borrowed != nullptr) g_object_ref(borrowed);
    return ref;
  }
  MainThreadRef(const MainThreadRef& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  MainThreadRef(MainThreadRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  MainThreadRef& operator=(MainThreadRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~MainThreadRef() {
    if (object_ != nullptr) unref_on_main_thread(object_);
  }

  // Only on the main thread: elsewhere the object may be used by it at the same time.
  T* get() const { return object_; }

 private:
  T* object_ = nullptr;
};

}  // namespace shell
