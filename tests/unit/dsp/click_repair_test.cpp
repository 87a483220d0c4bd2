// SPDX-License-Identifier: GPL-3.0-or-later
// The click repairer on known signals: clicks on a tone and on noise-like music are removed,
// decaying bursts in loud music are repaired to their tails, noise bursts that no one sample
// gives away are found, a clean signal comes out with its bytes, a run longer than the longest
// repaired is left alone, clicks at the ends of the recording and across the detector's blocks
// are found, and a channel of silence, a constant or full scale beside music is no trouble. The
// detector on its own says where each click is and nowhere else.

#include "dsp/click_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/click_detect.h"

namespace orlaquin {
namespace {

constexpr std::size_t kFrames = 3 * 44100;

using Pcm = std::vector<std::int16_t>;

// Two tones, the right channel a weaker copy.
Pcm Tones(std::size_t frames = kFrames) {
  Pcm pcm(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const double v = 7000 * std::sin(2 * std::numbers::pi * 440 * t) +
                     2500 * std::sin(2 * std::numbers::pi * 1230 * t);
    pcm[2 * i] = static_cast<std::int16_t>(std::lround(v));
    pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(0.6 * v));
  }
  return pcm;
}

// Noise through resonances that drift slowly: no two stretches alike, as with music, and about
// -20 dBFS.
Pcm NoiseMusic(std::size_t frames = kFrames, unsigned seed = 5) {
  Pcm pcm(2 * frames);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (int c = 0; c < 2; ++c) {
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / 44100.0;
      const double f1 = 300 + 120 * std::sin(2 * std::numbers::pi * 0.3 * t);
      const double f2 = 2100 + 400 * std::sin(2 * std::numbers::pi * 0.7 * t + c);
      const double a1 = 2 * 0.998 * std::cos(2 * std::numbers::pi * f1 / 44100.0);
      const double a2 = 2 * 0.99 * std::cos(2 * std::numbers::pi * f2 / 44100.0);
      const double e = noise(random);
      const double y = a1 * y1 - 0.998 * 0.998 * y2 + e;
      const double z = a2 * z1 - 0.99 * 0.99 * z2 + e;
      y2 = y1, y1 = y, z2 = z1, z1 = z;
      pcm[2 * i + c] =
          static_cast<std::int16_t>(std::clamp(std::lround(15 * y + 60 * z), -32768L, 32767L));
    }
  }
  return pcm;
}

struct ClickPlace {
  std::size_t frame;
  std::size_t length;
  int channel;  // 0, 1, or 2 for both
  double peak;
};

// A decaying burst of alternating signs (an impulse when it is one or two samples long).
Pcm WithClicks(const Pcm& clean, const std::vector<ClickPlace>& clicks) {
  Pcm pcm = clean;
  for (const ClickPlace& click : clicks) {
    for (std::size_t k = 0; k < click.length; ++k) {
      const double v = click.peak *
                       std::exp(-3.0 * static_cast<double>(k) / static_cast<double>(click.length)) *
                       ((k % 3 == 1) ? -0.8 : 1.0);
      for (int c = 0; c < 2; ++c) {
        if (click.channel != 2 && click.channel != c) continue;
        std::int16_t& s = pcm[2 * (click.frame + k) + static_cast<std::size_t>(c)];
        s = static_cast<std::int16_t>(std::clamp(std::lround(s + v), -32768L, 32767L));
      }
    }
  }
  return pcm;
}

// The energy of `pcm` - `clean` over the clicks' samples, and how many samples differ elsewhere.
struct Difference {
  double inside = 0;
  std::size_t outsideChanged = 0;
};

Difference Compare(const Pcm& pcm, const Pcm& clean, const std::vector<ClickPlace>& clicks) {
  std::vector<bool> inClick(pcm.size(), false);
  for (const ClickPlace& click : clicks) {
    for (std::size_t k = 0; k < click.length; ++k) {
      for (int c = 0; c < 2; ++c) {
        if (click.channel == 2 || click.channel == c) {
          inClick[2 * (click.frame + k) + static_cast<std::size_t>(c)] = true;
        }
      }
    }
  }
  Difference d;
  for (std::size_t s = 0; s < pcm.size(); ++s) {
    const double e = static_cast<double>(pcm[s]) - clean[s];
    if (inClick[s]) {
      d.inside += e * e;
    } else if (e != 0) {
      ++d.outsideChanged;
    }
  }
  return d;
}

Pcm Repaired(Pcm pcm, ClickRepairStats* stats = nullptr) {
  const ClickRepairStats s = RepairClicks(pcm.data(), pcm.size() / 2);
  if (stats) *stats = s;
  return pcm;
}

TEST(ClickRepair, ClicksOnATonesAndOnNoiseLikeMusicAreRemoved) {
  const std::vector<ClickPlace> clicks = {
      {20000, 1, 0, 9000},  {31000, 3, 1, -6000}, {45000, 12, 2, 8000},
      {61000, 30, 0, 5000}, {80003, 2, 2, 12000}, {99999, 50, 1, 7000},
  };
  const struct {
    const char* name;
    Pcm clean;
    double reduction;  // at least, in dB
  } cases[] = {{"tones", Tones(), 40.0}, {"noise-like music", NoiseMusic(), 12.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Pcm clicked = WithClicks(c.clean, clicks);
    ClickRepairStats stats;
    const Pcm repaired = Repaired(clicked, &stats);
    const Difference before = Compare(clicked, c.clean, clicks);
    const Difference after = Compare(repaired, c.clean, clicks);
    EXPECT_LT(10 * std::log10(after.inside / before.inside), -c.reduction);
    // Only the samples next to a click may change besides the click's own.
    EXPECT_LE(after.outsideChanged, 2 * 2 * clicks.size());
    EXPECT_GE(stats.runsRepaired, clicks.size());
    EXPECT_EQ(stats.frames, kFrames);
  }
}

// Long bursts that decay into loud music: where the click has faded below what the interpolation
// can know of the music, the samples keep nearly their values, so the repair comes out closer
// to the music than the click was, on its tail too.
TEST(ClickRepair, DecayingBurstsInLoudMusicAreRepairedToTheirTails) {
  const Pcm clean = NoiseMusic(kFrames, 11);
  std::vector<ClickPlace> clicks;
  for (std::size_t k = 0; k < 8; ++k) {
    clicks.push_back({15000 + 14000 * k, 40 + 2 * k, static_cast<int>(k % 3), 6000.0});
  }
  const Pcm clicked = WithClicks(clean, clicks);
  const Pcm repaired = Repaired(clicked);
  double before = 0, after = 0, tailBefore = 0, tailAfter = 0;
  for (const ClickPlace& click : clicks) {
    const std::vector<ClickPlace> one = {click};
    before += Compare(clicked, clean, one).inside;
    after += Compare(repaired, clean, one).inside;
    const std::vector<ClickPlace> tail = {
        {click.frame + click.length / 2, click.length - click.length / 2, click.channel, 0}};
    tailBefore += Compare(clicked, clean, tail).inside;
    tailAfter += Compare(repaired, clean, tail).inside;
  }
  EXPECT_LT(10 * std::log10(after / before), -6.0);
  // The interpolation alone leaves the tails worse than the clicks made them.
  EXPECT_LT(10 * std::log10(tailAfter / tailBefore), -1.0);
}

// Noise bursts that ring out smoothly, to 1 % of their peak: their last samples sink under the
// errors of the music, so the run found ends early. Following the decay that the interpolation
// takes away past that end repairs the tails too.
TEST(ClickRepair, TheTailsOfBurstsThatRingOutAreRepairedPastTheirErrors) {
  const Pcm clean = NoiseMusic(kFrames, 17);
  Pcm clicked = clean;
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<ClickPlace> clicks, tails;
  for (std::size_t k = 0; k < 8; ++k) {
    const ClickPlace click{15000 + 14000 * k, 40 + 2 * k, static_cast<int>(k % 2), 3000.0};
    clicks.push_back(click);
    tails.push_back(
        {click.frame + click.length / 2, click.length - click.length / 2, click.channel, 0});
    for (std::size_t i = 0; i < click.length; ++i) {
      std::int16_t& s = clicked[2 * (click.frame + i) + static_cast<std::size_t>(click.channel)];
      const double decay =
          std::exp(-4.6 * static_cast<double>(i) / static_cast<double>(click.length));
      s = static_cast<std::int16_t>(std::lround(s + click.peak * noise(random) * decay));
    }
  }
  ClickRepairSettings without;
  without.tailGrow = 0;
  double tailDb[2], clickDb[2];
  for (int grow = 0; grow < 2; ++grow) {
    Pcm repaired = clicked;
    RepairClicks(repaired.data(), repaired.size() / 2, grow ? ClickRepairSettings{} : without);
    tailDb[grow] = 10 * std::log10(Compare(repaired, clean, tails).inside /
                                   Compare(clicked, clean, tails).inside);
    clickDb[grow] = 10 * std::log10(Compare(repaired, clean, clicks).inside /
                                    Compare(clicked, clean, clicks).inside);
  }
  // Without following the decay: tails -0.5 dB, the clicks -11.7 dB.
  EXPECT_LT(tailDb[1], tailDb[0] - 1.5);
  EXPECT_LT(clickDb[1], -13.0);
}

// A run repaired at a known place (the benchmark's measure of what finding clicks costs): each
// way takes a decaying burst in loud music down, and a place outside the recording or a click
// power of the wrong length gives nothing.
TEST(ClickRepair, ARunAtAKnownPlaceIsRepairedEachWay) {
  const Pcm clean = NoiseMusic(kFrames, 11);
  const ClickPlace click{40000, 40, 0, 6000.0};
  const Pcm clicked = WithClicks(clean, {click});
  std::vector<double> power(click.length);
  for (std::size_t k = 0; k < click.length; ++k) {
    const double level = click.peak * std::exp(-3.0 * static_cast<double>(k) / 40.0);
    power[k] = level * level;
  }
  const auto first = static_cast<std::int64_t>(click.frame);
  const std::int64_t last = first + 39;
  const auto energy = [&](const std::vector<std::int16_t>& run) {
    double sum = 0;
    for (std::size_t k = 0; k < run.size(); ++k) {
      const double e = static_cast<double>(run[k]) - clean[2 * (click.frame + k)];
      sum += e * e;
    }
    return sum;
  };
  const double before = Compare(clicked, clean, {click}).inside;
  const KnownRunRepair hows[3] = {KnownRunRepair::Interpolated, KnownRunRepair::Refined,
                                  KnownRunRepair::KnownPower};
  for (int h = 0; h < 3; ++h) {
    SCOPED_TRACE(h);
    const auto run = RepairKnownRun(clicked.data(), kFrames, 0, first, last, hows[h], power);
    ASSERT_EQ(run.size(), click.length);
    EXPECT_LT(10 * std::log10(energy(run) / before), -3.0);
  }
  EXPECT_TRUE(RepairKnownRun(clicked.data(), kFrames, 0, first, first + kFrames,
                             KnownRunRepair::Interpolated)
                  .empty());
  EXPECT_TRUE(
      RepairKnownRun(clicked.data(), kFrames, 0, first, last, KnownRunRepair::KnownPower).empty());
}

// Bursts of noise in loud music: few of their samples stand out alone, so only the errors'
// energy over a few samples finds every one.
TEST(ClickRepair, NoiseBurstsThatNoOneSampleGivesAwayAreFound) {
  const Pcm clean = NoiseMusic(kFrames, 13);
  Pcm clicked = clean;
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<ClickPlace> clicks;
  for (std::size_t k = 0; k < 8; ++k) {
    const ClickPlace click{15000 + 14000 * k, 30 + 3 * k, 0, 2000.0};
    clicks.push_back(click);
    for (std::size_t i = 0; i < click.length; ++i) {
      std::int16_t& s = clicked[2 * (click.frame + i)];
      const double decay =
          std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(click.length));
      s = static_cast<std::int16_t>(std::lround(s + click.peak * noise(random) * decay));
    }
  }
  ClickRepairStats stats;
  const Pcm repaired = Repaired(clicked, &stats);
  EXPECT_GE(stats.runsRepaired, clicks.size());
  const double before = Compare(clicked, clean, clicks).inside;
  EXPECT_LT(10 * std::log10(Compare(repaired, clean, clicks).inside / before), -8.0);
}

TEST(ClickRepair, ACleanSignalComesOutWithItsBytes) {
  for (const Pcm& clean : {Tones(), NoiseMusic(kFrames, 9), Pcm(2 * 10000, 0)}) {
    ClickRepairStats stats;
    EXPECT_TRUE(Repaired(clean, &stats) == clean);
    EXPECT_EQ(stats.runsRepaired, 0u);
  }
}

TEST(ClickRepair, TheLongestRunIsRepairedALongerOneIsLeftAlone) {
  const ClickRepairSettings settings;
  const Pcm clean = Tones();
  // A burst that keeps its strength to the end, so that its length is the run's.
  const auto burst = [&](std::size_t length) {
    Pcm pcm = clean;
    for (std::size_t k = 0; k < length; ++k) {
      pcm[2 * (50000 + k)] =
          static_cast<std::int16_t>(pcm[2 * (50000 + k)] + (k % 2 ? -6000 : 6000));
    }
    return pcm;
  };
  const std::size_t longest = static_cast<std::size_t>(settings.maxRun - 2 * settings.pad);
  const std::vector<ClickPlace> place = {{50000, longest, 0, 0}};
  const Pcm fits = burst(longest);
  const Pcm repaired = Repaired(fits);
  EXPECT_LT(Compare(repaired, clean, place).inside, 0.01 * Compare(fits, clean, place).inside);

  const Pcm tooLong = burst(static_cast<std::size_t>(settings.maxRun) + 20);
  ClickRepairStats stats;
  EXPECT_TRUE(Repaired(tooLong, &stats) == tooLong);
  EXPECT_GE(stats.runsTooLong, 1u);
}

TEST(ClickRepair, ClicksAtTheEndsOfTheRecordingAndAcrossBlocksAreFound) {
  const ClickRepairSettings settings;
  const Pcm clean = NoiseMusic(44100, 3);
  const auto hop = static_cast<std::size_t>(settings.hop);
  const std::vector<ClickPlace> clicks = {
      {0, 2, 2, 9000},              // the first samples
      {10 * hop - 2, 4, 0, 8000},   // across a block's border
      {40 * hop - 1, 1, 1, -9000},  // the last sample of a block
      {44100 - 3, 3, 2, 9000},      // the last samples
  };
  const Pcm clicked = WithClicks(clean, clicks);
  const Pcm repaired = Repaired(clicked);
  for (const ClickPlace& click : clicks) {
    SCOPED_TRACE(click.frame);
    const std::vector<ClickPlace> one = {click};
    EXPECT_LT(Compare(repaired, clean, one).inside, 0.01 * Compare(clicked, clean, one).inside);
  }
}

TEST(ClickRepair, AChannelOfSilenceConstantOrFullScaleBesideMusic) {
  // A turntable with one dead channel, a mono cartridge on one side, a channel stuck at a level:
  // the channel that has no music to model comes out as it was, the other is repaired.
  const Pcm music = NoiseMusic(30000, 6);
  const std::vector<ClickPlace> clicks = {{9000, 3, 0, 9000}, {24000, 8, 0, -8000}};
  const struct {
    const char* name;
    std::int16_t (*value)(std::size_t frame);
    bool unchanged;  // the channel keeps every byte
  } others[] = {
      {"silent", [](std::size_t) -> std::int16_t { return 0; }, true},
      {"silent for a third of a second",
       [](std::size_t i) -> std::int16_t {
         return i < 15000 ? 0 : static_cast<std::int16_t>(3000 * std::sin(0.06 * i));
       },
       false},
      {"constant", [](std::size_t) -> std::int16_t { return 1234; }, true},
      {"full scale", [](std::size_t) -> std::int16_t { return 32767; }, true},
      {"full scale negative", [](std::size_t) -> std::int16_t { return -32768; }, true},
      {"full-scale square",
       [](std::size_t i) -> std::int16_t { return (i / 50) % 2 ? 32767 : -32768; }, false},
      {"one full-scale step", [](std::size_t i) -> std::int16_t { return i == 20000 ? 32767 : 0; },
       false},
  };
  for (const auto& other : others) {
    for (int dead = 0; dead < 2; ++dead) {
      SCOPED_TRACE(std::string(other.name) + (dead == 0 ? " left" : " right"));
      std::vector<ClickPlace> placed = clicks;
      for (ClickPlace& click : placed) click.channel = 1 - dead;
      Pcm clean = music;
      for (std::size_t i = 0; i < clean.size() / 2; ++i) {
        clean[2 * i + static_cast<std::size_t>(dead)] = other.value(i);
      }
      const Pcm clicked = WithClicks(clean, placed);
      const Pcm repaired = Repaired(clicked);
      ASSERT_EQ(repaired.size(), clicked.size());
      EXPECT_LT(Compare(repaired, clean, placed).inside,
                0.01 * Compare(clicked, clean, placed).inside);
      if (other.unchanged) {
        std::size_t changed = 0;
        for (std::size_t i = 0; i < clean.size() / 2; ++i) {
          changed += repaired[2 * i + static_cast<std::size_t>(dead)] !=
                     clean[2 * i + static_cast<std::size_t>(dead)];
        }
        EXPECT_EQ(changed, 0u);
      }
    }
  }
}

TEST(ClickRepair, TheResultDoesNotDependOnHowTheInputIsFed) {
  const Pcm clicked = WithClicks(NoiseMusic(100000, 4),
                                 {{3000, 5, 2, 8000}, {65535, 20, 0, 6000}, {99990, 4, 1, 7000}});
  const Pcm whole = Repaired(clicked);
  EXPECT_FALSE(whole == clicked);
  CClickRepairer repairer;
  Pcm pieces;
  std::mt19937 random(1);
  for (std::size_t at = 0; at < clicked.size() / 2;) {
    const std::size_t count = std::min<std::size_t>(1 + random() % 9000, clicked.size() / 2 - at);
    repairer.Push(clicked.data() + 2 * at, count, &pieces);
    at += count;
  }
  repairer.Finish(&pieces);
  EXPECT_TRUE(pieces == whole);
}

// The detector alone, block after block as the repairer drives it: clean music gives no run, and
// each click at least one run on each channel it is on and none on the other, whatever its
// length, across a block's border too. A run lies within the model's order of its click (the
// errors see a click that far on either side; the repair grows a run over what it missed). The
// blocks overlap, but a click one block found is not found again by the next: the runs of a
// channel follow one another apart.
TEST(ClickDetector, SaysWhereEachClickIsAndNowhereElse) {
  const ClickRepairSettings settings;
  const Pcm clean = NoiseMusic(44100, 8);
  const std::vector<ClickPlace> clicks = {
      {3000, 1, 0, 9000},
      {9000, 3, 1, -6000},
      {15000, 12, 2, 8000},
      {20470, 30, 0, 5000},
      {27000, 2, 2, 12000},
      {33000, 50, 1, 7000},
      {40000, 4, 2, 3000},
      // Across the borders of blocks (every 512 frames), long and strong ones too.
      {10237, 12, 2, 8000},
      {25597, 6, 0, 9000},
      {36861, 20, 1, 6000},
      {5115, 40, 2, 20000},
      {30717, 60, 0, 15000},
      {38395, 25, 1, 12000},
  };
  const auto detect = [&](const Pcm& pcm) {
    const auto frames = static_cast<std::int64_t>(pcm.size() / 2);
    std::vector<float> channel[2];
    for (int c = 0; c < 2; ++c) {
      for (std::int64_t i = 0; i < frames; ++i) channel[c].push_back(pcm[2 * i + c]);
    }
    const float* x[2] = {channel[0].data(), channel[1].data()};
    CClickDetector detector(settings);
    std::array<std::vector<ClickSpan>, 2> runs;
    for (std::int64_t at = 0; at < frames; at += settings.hop) {
      const auto found =
          detector.Find(x, at, std::min<std::int64_t>(at + settings.hop, frames), frames, 0);
      for (int c = 0; c < 2; ++c) runs[c].insert(runs[c].end(), found[c].begin(), found[c].end());
    }
    return runs;
  };
  const auto none = detect(clean);
  EXPECT_TRUE(none[0].empty() && none[1].empty());

  const auto runs = detect(WithClicks(clean, clicks));
  for (int c = 0; c < 2; ++c) {
    std::vector<std::size_t> found(clicks.size(), 0);
    for (std::size_t k = 0; k < runs[c].size(); ++k) {
      const ClickSpan& run = runs[c][k];
      SCOPED_TRACE(testing::Message()
                   << "run " << run.first << ".." << run.last << " channel " << c);
      if (k > 0) {
        EXPECT_GT(run.first, runs[c][k - 1].last);
      }
      const auto click = std::find_if(clicks.begin(), clicks.end(), [&](const ClickPlace& place) {
        const auto first = static_cast<std::int64_t>(place.frame);
        const auto last = first + static_cast<std::int64_t>(place.length) - 1;
        const auto reach = settings.detectOrder + settings.pad;
        return (place.channel == 2 || place.channel == c) && run.first >= first - reach &&
               run.last <= last + reach && run.first <= run.last;
      });
      ASSERT_NE(click, clicks.end());
      ++found[static_cast<std::size_t>(click - clicks.begin())];
    }
    for (std::size_t k = 0; k < clicks.size(); ++k) {
      if (clicks[k].channel != 2 && clicks[k].channel != c) continue;
      SCOPED_TRACE(testing::Message() << "click at " << clicks[k].frame << " channel " << c);
      EXPECT_GE(found[k], 1u);
    }
  }
}

}  // namespace
}  // namespace orlaquin
