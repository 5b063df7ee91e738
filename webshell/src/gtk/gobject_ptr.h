#pragma once

#include <glib-object.h>
#include <glib.h>

#include <utility>

namespace webshell::gtk {

// Owns one reference to a GObject; move-only.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (e.g. from a *_new function).
  static GObjectPtr adopt(T* ptr) { return GObjectPtr(ptr); }
  // Adds a reference of its own, sinking a floating one.
  static GObjectPtr ref(T* ptr) {
    if (ptr) g_object_ref_sink(ptr);
    return GObjectPtr(ptr);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  void reset() {
    if (ptr_) g_object_unref(std::exchange(ptr_, nullptr));
  }
  T* get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  explicit GObjectPtr(T* ptr) : ptr_(ptr) {}
  T* ptr_ = nullptr;
};

// Deleters for GLib's C types, for std::unique_ptr.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};

}  // namespace webshell::gtk
