// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/guid.h"
#include "base/single_thread.h"
#include "base/status.h"
#include "base/unknown.h"

namespace orlaquin {
namespace {

TEST(StatusCodes, HaveTheComponentModelValues) {
  EXPECT_EQ(S_OK, 0);
  EXPECT_EQ(S_FALSE, 1);
  EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_NOINTERFACE), 0x80004002u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_NOTIMPL), 0x80004001u);
  EXPECT_TRUE(Succeeded(S_FALSE));
  EXPECT_TRUE(Failed(E_FAIL));
}

// Parse accepts the braced, uppercase form, while ToString writes lowercase without braces, so the
// round trip is checked through the fields and bytes rather than by comparing the two strings.
TEST(Guid, BytesAndTextRoundTrip) {
  // Parse returns an optional; dereferencing it here assumes the literal always parses.
  const GUID g = *GUID::Parse("{A5DCBF10-6530-11D2-901F-00C04FB951ED}");
  EXPECT_EQ(g.Data1, 0xA5DCBF10u);
  EXPECT_EQ(g.Data2, 0x6530);
  EXPECT_EQ(g.Data3, 0x11D2);
  EXPECT_EQ(g.Data4[0], 0x90);
  EXPECT_EQ(g.ToString(), "a5dcbf10-6530-11d2-901f-00c04fb951ed");
  // ToBytes stores Data1 low byte first, so 0xA5DCBF10 begins with 0x10, while Data4 is copied
  // unchanged from byte 8 onward.
  const auto bytes = g.ToBytes();
  EXPECT_EQ(bytes[0], 0x10);  // Data1 is little-endian in memory
  EXPECT_EQ(bytes[8], 0x90);
  EXPECT_EQ(GUID::FromBytes(bytes), g);
  EXPECT_TRUE(GUID_NULL.IsNull());
  EXPECT_FALSE(g.IsNull());
  // Each rejected input is wrong in one way: empty, one hex digit short, a non-dash separator, or
  // a non-hex letter.
  for (const char* bad :
       {"", "a5dcbf10-6530-11d2-901f-00c04fb951e", "a5dcbf10x6530-11d2-901f-00c04fb951ed",
        "g5dcbf10-6530-11d2-901f-00c04fb951ed"}) {
    EXPECT_FALSE(GUID::Parse(bad).has_value()) << bad;
  }
}

// Counted bumps the caller's counter when deleted, so the test can see exactly which release
// destroys it.
struct Counted : CUnknownStandAlone {
  explicit Counted(int* counter) : destroyed(counter) {}
  ~Counted() override { ++*destroyed; }
  int* destroyed;
};

TEST(CUnknownStandAlone, CountsFromOneAndDestroysAtZero) {
  int destroyed = 0;
  auto* o = new Counted(&destroyed);
  // A new object already holds one reference, so the first AddRef returns 2, not 1.
  EXPECT_EQ(o->UnknownAddRef(), 2u);
  EXPECT_EQ(o->UnknownRelease(), 1u);
  // out is preset to a non-null value so the check below proves that a failed query clears it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(o->UnknownQueryInterface(GUID_NULL, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(destroyed, 0);
  // The release that takes the count from 1 to 0 deletes the object, which raises destroyed to 1.
  EXPECT_EQ(o->UnknownRelease(), 0u);
  EXPECT_EQ(destroyed, 1);
}

struct Entry : CSmartPtrTarget {
  explicit Entry(int* counter) : destroyed(counter) {}
  ~Entry() override { ++*destroyed; }
  int* destroyed;
};

TEST(ComPtr, SharedEntryLivesUntilLastHolderLetsGo) {
  int destroyed = 0;
  {
    auto a = ComPtr<Entry>::Make(&destroyed);
    // Make holds one reference and the 100 copies add one each, giving 101.
    std::vector<ComPtr<Entry>> list(100, a);
    EXPECT_EQ(a->RefCount(), 101u);
    std::vector<std::thread> threads;
    // Each thread resets every fourth slot starting at its own index, so every slot is reset
    // exactly once while the decrements race on one count; ending at 1 shows that no decrement was
    // lost.
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&list, t] {
        for (int i = t; i < 100; i += 4) list[i].Reset();
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(a->RefCount(), 1u);
    EXPECT_EQ(destroyed, 0);
  }
  // Leaving the scope drops a, the last holder, so the entry is destroyed here and not before.
  EXPECT_EQ(destroyed, 1);
}

// A component held as itself and as its interface: every holder counts, the last one destroys.
struct ICountedThing : IUnknown {};
struct CountedThing : ICountedThing, CUnknownStandAlone {
  explicit CountedThing(int* counter) : destroyed(counter) {}
  ~CountedThing() override { ++*destroyed; }
  ORLAQUIN_FORWARD_IUNKNOWN
  int* destroyed;
};

TEST(ComPtr, ComponentHeldAsItsInterfaceCountsEveryHolder) {
  int destroyed = 0;
  ComPtr<CountedThing> thing = ComPtr<CountedThing>::Make(&destroyed);
  // Converting to the interface pointer adds a holder, so the component counts 2.
  ComPtr<ICountedThing> shared = thing;
  EXPECT_EQ(thing->RefCount(), 2u);
  // Share adds a reference for the temporary, which is released at the end of the statement; the
  // count is back to 2 before the move.
  EXPECT_EQ(ComPtr<CountedThing>::Share(thing.Get())->RefCount(), 3u);
  // A move hands over the reference without counting, so the total stays 2.
  ComPtr<ICountedThing> moved = std::move(shared);
  EXPECT_FALSE(shared);  // NOLINT(bugprone-use-after-move): a moved-from reference is empty
  EXPECT_EQ(thing->RefCount(), 2u);
  // moved still holds a reference, so dropping thing destroys nothing yet.
  thing = nullptr;
  EXPECT_EQ(destroyed, 0);
  moved.Reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(CSingleThreadLock, ExcludesOtherThreads) {
  // All threads share the one token; each lock holds it for a single increment.
  CSingleThreadToken token;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CSingleThreadLock lock(token);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 4 threads times 10000 increments reach 40000 only if no two increments ever overlap.
  EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace orlaquin
