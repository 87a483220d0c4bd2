#pragma once

#include <atomic>
#include <cstdint>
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

// Owning reference to an IUnknown-style object (AddRef/Release).
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Adopts a reference the caller already owns.
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.m_p = p;
    return c;
  }
  ComPtr(const ComPtr& o) : m_p(o.m_p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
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
  T* m_p = nullptr;
};

// Base of entries held through CSmartPtr: a count that starts at 1; the decrement that reaches
// 0 destroys the object. Thread-safe: the count is atomic.
class CSmartPtrTarget {
 public:
  CSmartPtrTarget() = default;
  CSmartPtrTarget(const CSmartPtrTarget&) = delete;
  CSmartPtrTarget& operator=(const CSmartPtrTarget&) = delete;
  virtual ~CSmartPtrTarget() = default;

  std::uint32_t AddRefTarget() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  std::uint32_t ReleaseTarget() {
    const std::uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }
  std::uint32_t RefCount() const { return m_refs.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint32_t> m_refs{1};
};

// Smart pointer to a CSmartPtrTarget.
template <class T>
class CSmartPtr {
 public:
  CSmartPtr() = default;
  // Takes over the initial reference of a freshly created object.
  static CSmartPtr Adopt(T* p) {
    CSmartPtr s;
    s.m_p = p;
    return s;
  }
  template <class... Args>
  static CSmartPtr Make(Args&&... args) {
    return Adopt(new T(std::forward<Args>(args)...));
  }
  CSmartPtr(const CSmartPtr& o) : m_p(o.m_p) {
    if (m_p) m_p->AddRefTarget();
  }
  CSmartPtr(CSmartPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  CSmartPtr& operator=(CSmartPtr o) noexcept {
    std::swap(m_p, o.m_p);
    return *this;
  }
  ~CSmartPtr() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->ReleaseTarget();
  }
  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};

}  // namespace orlaquin
