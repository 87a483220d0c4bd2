// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/guid.h"
#include "base/status.h"

namespace orlaquin {

// The reference-counting interface every component interface starts with. Objects are
// destroyed through Release, never through a pointer to the interface.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Reference-counting base of component objects: the count starts at 1, an optional outer
// object answers interface queries that the object itself does not. No object in this system
// has an outer object, so QueryInterface always fails. Thread-safe: the count is atomic.
class CUnknownStandAlone {
 public:
  explicit CUnknownStandAlone(IUnknown* outer = nullptr) : m_outer(outer) {}
  CUnknownStandAlone(const CUnknownStandAlone&) = delete;
  CUnknownStandAlone& operator=(const CUnknownStandAlone&) = delete;
  virtual ~CUnknownStandAlone() = default;

  // The internal interface hook; this system's objects expose nothing through it.
  virtual HRESULT InternalQueryInterface(const GUID& iid, void** out);

  HRESULT UnknownQueryInterface(const GUID& iid, void** out);
  std::uint32_t UnknownAddRef();
  std::uint32_t UnknownRelease();  // destroys the object when the count reaches 0

  std::uint32_t RefCount() const { return m_refs.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint32_t> m_refs{1};
  IUnknown* m_outer;
};

// Forwards IUnknown's three operations of a class that derives from both an interface and
// CUnknownStandAlone.
#define ORLAQUIN_FORWARD_IUNKNOWN                                            \
  HRESULT QueryInterface(const ::orlaquin::GUID& iid, void** out) override { \
    return UnknownQueryInterface(iid, out);                                  \
  }                                                                          \
  std::uint32_t AddRef() override { return UnknownAddRef(); }                \
  std::uint32_t Release() override { return UnknownRelease(); }

// Base of entries held through ComPtr (device-list entries): a count that starts at 1; the
// decrement that reaches 0 destroys the object. Thread-safe: the count is atomic.
class CSmartPtrTarget {
 public:
  CSmartPtrTarget() = default;
  CSmartPtrTarget(const CSmartPtrTarget&) = delete;
  CSmartPtrTarget& operator=(const CSmartPtrTarget&) = delete;
  virtual ~CSmartPtrTarget() = default;

  std::uint32_t AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t Release() {
    const std::uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  std::uint32_t RefCount() const { return m_refs.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint32_t> m_refs{1};
};

// Owning reference to a reference-counted object: a component (IUnknown, CUnknownStandAlone) or
// an entry (CSmartPtrTarget), both counted through AddRef and Release. A copy adds a reference,
// the destructor drops one; a pointer to a derived class converts to one to its base or
// interface. Nothing outside this class counts references by hand.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): an empty reference

  // Takes over a reference the caller owns: a new object's first one.
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.m_p = p;
    return c;
  }
  // A new object of type T, held by its first reference.
  template <class... Args>
  static ComPtr Make(Args&&... args) {
    return Adopt(new T(std::forward<Args>(args)...));
  }
  // A further reference to an object that is alive and held elsewhere (`this`, say).
  static ComPtr Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }

  ComPtr(const ComPtr& o) : ComPtr(Share(o.m_p)) {}
  ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& o) : ComPtr(ComPtr<U>::Share(o.Get())) {}  // NOLINT: like T* from U*
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(ComPtr<U>&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}  // NOLINT: as above
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  template <class U>
  friend class ComPtr;

  T* m_p = nullptr;
};

}  // namespace orlaquin
