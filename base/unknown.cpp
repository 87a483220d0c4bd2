// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/unknown.h"

namespace orlaquin {

HRESULT CUnknownStandAlone::InternalQueryInterface(const GUID&, void** out) {
  if (out) *out = nullptr;
  return E_FAIL;
}

// out is cleared first, so every failure leaves it null; the internal hook is tried before the
// outer object.
HRESULT CUnknownStandAlone::UnknownQueryInterface(const GUID& iid, void** out) {
  if (out) *out = nullptr;
  if (Succeeded(InternalQueryInterface(iid, out))) return S_OK;
  if (m_outer) return m_outer->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

// A relaxed increment is enough, because the caller already holds a reference.
std::uint32_t CUnknownStandAlone::UnknownAddRef() {
  return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint32_t CUnknownStandAlone::UnknownRelease() {
  // acq_rel makes other holders' writes visible before the delete; after it, only the local `left`
  // is used.
  const std::uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

}  // namespace orlaquin
