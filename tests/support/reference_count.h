// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one check of what every component answers through IUnknown.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "base/guid.h"
#include "base/status.h"

namespace orlaquin::testing {

// No interface query succeeds (the out pointer is cleared), and AddRef and Release count from
// the `held` references the caller has, leaving them as they were.
template <class Component>
void ExpectCountedWithoutInterfaces(Component& component, std::uint32_t held = 1,
                                    std::initializer_list<GUID> iids = {GUID_NULL}) {
  for (const GUID& iid : iids) {
    void* out = &component;
    EXPECT_EQ(component.QueryInterface(iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_EQ(component.AddRef(), held + 1);
  EXPECT_EQ(component.Release(), held);
}

}  // namespace orlaquin::testing
